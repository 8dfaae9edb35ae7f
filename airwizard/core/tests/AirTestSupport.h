#pragma once
// Clocks for the wizard's tests: waits of seconds that pass in
// milliseconds, with virtual time kept and every sleep recorded.

#include "qv/Clock.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qvawtest {

using namespace std::chrono_literals;

// sleep(d) takes d / scale of real time and moves virtual time on by d, so
// that threads really wait for each other, only faster.
class ScaledClock final : public qv::Clock {
public:
    explicit ScaledClock(int scale) : scale_(scale) {}
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return start_ + offset_ + (std::chrono::steady_clock::now() - realStart_) * scale_;
    }
    void sleep(duration d) override {
        if (d <= duration::zero()) return;
        {
            std::lock_guard lock(mutex_);
            sleeps_.push_back(d);
        }
        std::this_thread::sleep_for(d / scale_);
    }
    std::vector<duration> sleeps() const {
        std::lock_guard lock(mutex_);
        return sleeps_;
    }
    duration slept() const {
        duration total{};
        for (auto d : sleeps()) total += d;
        return total;
    }

private:
    int scale_;
    mutable std::mutex mutex_;
    time_point start_{std::chrono::hours(24)};
    duration offset_{};
    std::chrono::steady_clock::time_point realStart_ = std::chrono::steady_clock::now();
    std::vector<duration> sleeps_;
};

}  // namespace qvawtest
