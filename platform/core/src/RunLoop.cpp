#include "qv/RunLoop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

namespace qv {

PollRunLoop::PollRunLoop(Clock& clock) : clock_(clock) { wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

PollRunLoop::~PollRunLoop() {
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

RunLoop::Id PollRunLoop::watchFd(int fd, unsigned events, FdCallback callback) {
    Id id = nextId_++;
    watches_.emplace(id, Watch{fd, events & (Read | Write), std::make_shared<FdCallback>(std::move(callback))});
    return id;
}

void PollRunLoop::unwatch(Id id) { watches_.erase(id); }

RunLoop::Id PollRunLoop::addTimer(Clock::duration delay, std::optional<Clock::duration> interval, Callback callback) {
    if (interval && *interval <= Clock::duration::zero()) interval.reset();
    Id id = nextId_++;
    timers_.emplace(id, Timer{clock_.now() + std::max(delay, Clock::duration::zero()), interval,
                              std::make_shared<Callback>(std::move(callback))});
    return id;
}

void PollRunLoop::cancelTimer(Id id) { timers_.erase(id); }

void PollRunLoop::post(Callback callback) {
    {
        std::lock_guard lock(postMutex_);
        posted_.push_back(std::move(callback));
    }
    wake();
}

void PollRunLoop::wake() {
    if (wakeFd_ < 0) return;
    std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing to do on failure.
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void PollRunLoop::stop() {
    if (depth_ == 0) return;
    stopRequested_ = true;
    wake();
}

void PollRunLoop::run() { loop(nullptr, std::nullopt); }

bool PollRunLoop::runUntil(Clock::time_point deadline) { return loop(nullptr, deadline) == Outcome::Stopped; }

bool PollRunLoop::runUntil(std::function<bool()> done, std::optional<Clock::time_point> deadline) {
    return loop(done ? &done : nullptr, deadline) == Outcome::Done;
}

PollRunLoop::Outcome PollRunLoop::loop(const std::function<bool()>* done, std::optional<Clock::time_point> deadline) {
    ++depth_;
    stopRequested_ = false;
    Outcome outcome;
    // One round always runs, so a deadline already passed still dispatches
    // what is ready or due.
    for (bool first = true;; first = false) {
        if (done && (*done)()) {
            outcome = Outcome::Done;
            break;
        }
        if (stopRequested_.exchange(false)) {
            outcome = Outcome::Stopped;
            break;
        }
        if (deadline && !first && clock_.now() >= *deadline) {
            outcome = Outcome::Deadline;
            break;
        }
        std::optional<Clock::time_point> until = deadline;
        for (const auto& [id, t] : timers_)
            if (!until || t.due < *until) until = t.due;
        wait(until);

        dispatchPosted();
        // A nested run inside a callback overwrites ready_, so work on a copy.
        auto ready = std::move(ready_);
        ready_.clear();
        for (const Ready& r : ready) {
            if (stopRequested_) break;
            auto it = watches_.find(r.id);
            if (it == watches_.end()) continue;  // removed by an earlier callback
            auto callback = it->second.callback;
            int fd = it->second.fd;
            // A closed descriptor would be reported on every round; once is enough.
            if (r.closed) watches_.erase(it);
            (*callback)(fd, r.events);
        }
        if (!stopRequested_) dispatchTimers();
    }
    --depth_;
    return outcome;
}

void PollRunLoop::wait(std::optional<Clock::time_point> until) {
    std::vector<pollfd> fds;
    std::vector<Id> ids;
    if (wakeFd_ >= 0) fds.push_back(pollfd{wakeFd_, POLLIN, 0});
    for (const auto& [id, w] : watches_) {
        short ev = 0;
        if (w.events & Read) ev |= POLLIN;
        if (w.events & Write) ev |= POLLOUT;
        fds.push_back(pollfd{w.fd, ev, 0});
        ids.push_back(id);
    }

    int timeout = -1;
    if (until) {
        if (clock_.isVirtual()) {
            timeout = 0;
        } else {
            auto left = *until - clock_.now();
            auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            timeout = left <= Clock::duration::zero() ? 0 : static_cast<int>(std::min<long long>(ms, INT_MAX));
        }
    }

    int n = ::poll(fds.data(), fds.size(), timeout);
    if (n < 0) return;  // EINTR: the caller goes round again
    if (n == 0 && until && clock_.isVirtual()) {
        auto left = *until - clock_.now();
        if (left > Clock::duration::zero()) clock_.sleep(left);
    }

    std::size_t first = 0;
    if (wakeFd_ >= 0) {
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &count, sizeof count);
        }
        first = 1;
    }
    for (std::size_t i = first; i < fds.size(); ++i) {
        short r = fds[i].revents;
        if (r == 0) continue;
        Id id = ids[i - first];
        const Watch& w = watches_.at(id);
        unsigned events = 0;
        if (r & (POLLIN | POLLPRI)) events |= Read;
        if (r & POLLOUT) events |= Write;
        if (r & (POLLERR | POLLHUP | POLLNVAL)) events |= Hangup | w.events;
        ready_.push_back(Ready{id, events, (r & POLLNVAL) != 0});
    }
}

void PollRunLoop::dispatchPosted() {
    std::vector<Callback> batch;
    {
        std::lock_guard lock(postMutex_);
        batch.swap(posted_);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (stopRequested_) {
            // Keep the rest, in order, for the next run.
            std::lock_guard lock(postMutex_);
            posted_.insert(posted_.begin(), std::make_move_iterator(batch.begin() + static_cast<long>(i)),
                           std::make_move_iterator(batch.end()));
            wake();
            return;
        }
        batch[i]();
    }
}

void PollRunLoop::dispatchTimers() {
    Clock::time_point now = clock_.now();
    std::vector<std::pair<Clock::time_point, Id>> due;
    for (const auto& [id, t] : timers_)
        if (t.due <= now) due.emplace_back(t.due, id);
    // Earliest first; ids break ties in the order the timers were added.
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        if (stopRequested_) break;
        auto it = timers_.find(id);
        // Cancelled, or already fired and moved on by a nested run.
        if (it == timers_.end() || it->second.due != when) continue;
        auto callback = it->second.callback;
        if (auto interval = it->second.interval) {
            auto next = when + *interval;
            it->second.due = next > now ? next : now + *interval;  // no burst after a long callback
        } else {
            timers_.erase(it);
        }
        (*callback)();
    }
}

}  // namespace qv
