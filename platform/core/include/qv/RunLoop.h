#pragma once
// An event loop: file-descriptor watches, timers and callbacks posted from
// other threads, all dispatched on the thread that runs the loop.

#include "qv/Clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class RunLoop {
public:
    using Id = std::uint64_t;  // never 0
    using Callback = std::function<void()>;
    // Called with the descriptor and the events that are ready.
    using FdCallback = std::function<void(int fd, unsigned events)>;

    // Events to watch for, and reported ready.
    enum : unsigned {
        Read = 1u << 0,
        Write = 1u << 1,
        // Reported only: error or hang-up on the descriptor, with the
        // watched events too, so a reader reads the end of the stream. A
        // descriptor closed while watched is reported so once and unwatched.
        Hangup = 1u << 2,
    };

    virtual ~RunLoop() = default;

    // Except for post() and stop(), call these on the loop's own thread;
    // callbacks may call them freely, also for the watch or timer that is
    // being dispatched.
    virtual Id watchFd(int fd, unsigned events, FdCallback callback) = 0;
    virtual void unwatch(Id id) = 0;
    // Fires after `delay`, then every `interval` when given (a non-positive
    // interval counts as none).
    virtual Id addTimer(Clock::duration delay, std::optional<Clock::duration> interval, Callback callback) = 0;
    virtual void cancelTimer(Id id) = 0;

    // Thread-safe: runs `callback` on the loop's thread soon, in the order
    // posted, and wakes the loop.
    virtual void post(Callback callback) = 0;

    // Runs until stop().
    virtual void run() = 0;
    // Runs until the loop's clock reaches `deadline` (false) or stop() (true).
    // A deadline already passed still gives one round of dispatch.
    virtual bool runUntil(Clock::time_point deadline) = 0;
    // Runs until `done` is true (true), checked before each wait and after
    // each round of callbacks, or until the deadline or stop() (false).
    virtual bool runUntil(std::function<bool()> done, std::optional<Clock::time_point> deadline = std::nullopt) = 0;
    // Thread-safe: ends the innermost run as soon as the callback now
    // running returns. A stop while the loop is not running is dropped.
    virtual void stop() = 0;
};

// RunLoop over poll(2), with an eventfd to wake it for post() and stop().
//
// Timers follow the given clock. With the system clock the loop sleeps in
// poll until the next timer. With a virtual clock (a ManualClock) it never
// waits for a timer: when no descriptor or posted callback is ready, it
// sleep()s the clock up to the next timer or deadline, which a ManualClock
// does at once, so timers fire immediately in virtual time (and those jumps
// show among the clock's recorded sleeps). Time moved on by hand is seen at
// the next round. Without pending timers it waits in poll for descriptors
// and posts either way.
class PollRunLoop final : public RunLoop {
public:
    // `clock` must outlive the loop.
    explicit PollRunLoop(Clock& clock = Clock::system());
    ~PollRunLoop() override;
    PollRunLoop(const PollRunLoop&) = delete;
    PollRunLoop& operator=(const PollRunLoop&) = delete;

    Id watchFd(int fd, unsigned events, FdCallback callback) override;
    void unwatch(Id id) override;
    Id addTimer(Clock::duration delay, std::optional<Clock::duration> interval, Callback callback) override;
    void cancelTimer(Id id) override;
    void post(Callback callback) override;
    void run() override;
    bool runUntil(Clock::time_point deadline) override;
    bool runUntil(std::function<bool()> done, std::optional<Clock::time_point> deadline = std::nullopt) override;
    void stop() override;

private:
    enum class Outcome { Done, Stopped, Deadline };
    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<FdCallback> callback;
    };
    struct Timer {
        Clock::time_point due;
        std::optional<Clock::duration> interval;
        std::shared_ptr<Callback> callback;
    };

    Outcome loop(const std::function<bool()>* done, std::optional<Clock::time_point> deadline);
    void wait(std::optional<Clock::time_point> until);
    void dispatchPosted();
    void dispatchTimers();
    void wake();

    Clock& clock_;
    int wakeFd_ = -1;
    Id nextId_ = 1;
    std::map<Id, Watch> watches_;
    std::map<Id, Timer> timers_;
    struct Ready {
        Id id;
        unsigned events;
        bool closed;  // the descriptor is not open
    };
    // Ready descriptors found by the last wait.
    std::vector<Ready> ready_;
    std::atomic<int> depth_{0};  // nested runs

    std::mutex postMutex_;
    std::vector<Callback> posted_;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace qv
