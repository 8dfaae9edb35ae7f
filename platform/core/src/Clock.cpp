#include "qv/Clock.h"

#include <thread>

namespace qv {

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

void SystemClock::sleep(duration d) {
    if (d > duration::zero()) std::this_thread::sleep_for(d);
}

ManualClock::ManualClock(time_point start) : now_(start) {}

Clock::time_point ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::sleep(duration d) {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(d);
    if (d > duration::zero()) now_ += d;
}

void ManualClock::advance(duration d) {
    std::lock_guard lock(mutex_);
    if (d > duration::zero()) now_ += d;
}

std::vector<Clock::duration> ManualClock::sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
}

}  // namespace qv
