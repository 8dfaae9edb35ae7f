#pragma once
// Time as the code that waits sees it, so that tests can run in virtual time.

#include <chrono>
#include <mutex>
#include <vector>

namespace qv {

class Clock {
public:
    using duration = std::chrono::steady_clock::duration;
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    virtual void sleep(duration d) = 0;
    // True when time moves only by sleep() or by hand; a run loop then
    // jumps to its next timer instead of waiting for it.
    virtual bool isVirtual() const { return false; }

    // The process's real clock.
    static Clock& system();
};

class SystemClock final : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    void sleep(duration d) override;
};

// Virtual time for tests: sleep() returns at once after moving the time on,
// and every sleep is recorded. Thread-safe.
class ManualClock final : public Clock {
public:
    // Starts well after the steady clock's epoch so that "now - x" is valid.
    explicit ManualClock(time_point start = time_point(std::chrono::hours(24)));

    time_point now() const override;
    void sleep(duration d) override;  // records d, advances by d if positive
    bool isVirtual() const override { return true; }

    void advance(duration d);
    std::vector<duration> sleeps() const;

private:
    mutable std::mutex mutex_;
    time_point now_;
    std::vector<duration> sleeps_;
};

}  // namespace qv
