#include "qv/qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <poll.h>

#include <chrono>

namespace qv {

namespace {

// A timer may be cancelled from its own timeout signal: it goes once
// control is back in the event loop.
void deleteLaterTimer(QTimer* t) {
    t->stop();
    t->deleteLater();
}

int toMilliseconds(Clock::duration d) {
    if (d <= Clock::duration::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

}  // namespace

QtRunLoop::QtRunLoop() = default;

QtRunLoop::~QtRunLoop() {
    watches_.clear();
    timers_.clear();
}

RunLoop::Id QtRunLoop::watchFd(int fd, unsigned events, FdCallback callback) {
    const Id id = nextId_++;
    Watch w{fd, events, std::make_shared<FdCallback>(std::move(callback)), nullptr, nullptr};
    if (events & Read) {
        w.read = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(w.read.get(), &QSocketNotifier::activated, &context_, [this, id] { dispatch(id, Read); });
    }
    if (events & Write) {
        w.write = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(w.write.get(), &QSocketNotifier::activated, &context_, [this, id] { dispatch(id, Write); });
    }
    watches_.emplace(id, std::move(w));
    return id;
}

void QtRunLoop::dispatch(Id id, unsigned which) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    const int fd = it->second.fd;
    // The notifier says only "ready": poll tells a hang-up or a closed
    // descriptor apart, as the interface reports them.
    pollfd p{
        fd, static_cast<short>((it->second.events & Read ? POLLIN : 0) | (it->second.events & Write ? POLLOUT : 0)), 0};
    ::poll(&p, 1, 0);
    unsigned events = which;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) events |= Hangup | (it->second.events & (Read | Write));
    auto callback = it->second.callback;
    if (p.revents & POLLNVAL) watches_.erase(it);
    (*callback)(fd, events);
}

void QtRunLoop::unwatch(Id id) {
    auto it = watches_.find(id);
    if (it == watches_.end()) return;
    // A notifier may be the one whose signal is being delivered; disabled
    // now, it no longer looks at a descriptor its owner may close.
    for (auto* n : {&it->second.read, &it->second.write})
        if (*n) {
            (*n)->setEnabled(false);
            n->release()->deleteLater();
        }
    watches_.erase(it);
}

RunLoop::Id QtRunLoop::addTimer(Clock::duration delay, std::optional<Clock::duration> interval, Callback callback) {
    const Id id = nextId_++;
    const bool repeats = interval && *interval > Clock::duration::zero();
    Timer t{std::unique_ptr<QTimer, void (*)(QTimer*)>(new QTimer, deleteLaterTimer),
            std::make_shared<Callback>(std::move(callback)), repeats};
    QTimer* timer = t.timer.get();
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    const int every = repeats ? toMilliseconds(*interval) : 0;
    QObject::connect(timer, &QTimer::timeout, &context_, [this, id, every] {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        auto cb = it->second.callback;
        if (it->second.repeats)
            it->second.timer->start(every);
        else
            timers_.erase(it);
        (*cb)();
    });
    timer->start(toMilliseconds(delay));
    timers_.emplace(id, std::move(t));
    return id;
}

void QtRunLoop::cancelTimer(Id id) { timers_.erase(id); }

void QtRunLoop::post(Callback callback) {
    QMetaObject::invokeMethod(
        &context_, [cb = std::move(callback)] { cb(); }, Qt::QueuedConnection);
}

QtRunLoop::Outcome QtRunLoop::loop(const std::function<bool()>* done, std::optional<Clock::time_point> deadline) {
    ++depth_;
    struct Leave {
        int& depth;
        ~Leave() { --depth; }
    } leave{depth_};
    QTimer wake;
    wake.setSingleShot(true);
    wake.setTimerType(Qt::PreciseTimer);
    bool first = true;
    for (;;) {
        if (done && (*done)()) return Outcome::Done;
        if (stopRequested_.exchange(false)) return Outcome::Stopped;
        const auto now = Clock::system().now();
        if (deadline && now >= *deadline && !first) return Outcome::Deadline;
        first = false;
        if (deadline) wake.start(toMilliseconds(*deadline - now));
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (deadline && Clock::system().now() >= *deadline) {
            if (done && (*done)()) return Outcome::Done;
            if (stopRequested_.exchange(false)) return Outcome::Stopped;
            return Outcome::Deadline;
        }
    }
}

void QtRunLoop::run() { loop(nullptr, std::nullopt); }

bool QtRunLoop::runUntil(Clock::time_point deadline) { return loop(nullptr, deadline) == Outcome::Stopped; }

bool QtRunLoop::runUntil(std::function<bool()> done, std::optional<Clock::time_point> deadline) {
    return loop(&done, deadline) == Outcome::Done;
}

void QtRunLoop::stop() {
    if (QThread::currentThread() == context_.thread()) {
        if (depth_ > 0) stopRequested_ = true;
        return;
    }
    // From another thread: decided on the loop's thread, which also wakes it.
    QMetaObject::invokeMethod(
        &context_,
        [this] {
            if (depth_ > 0) stopRequested_ = true;
        },
        Qt::QueuedConnection);
}

}  // namespace qv
