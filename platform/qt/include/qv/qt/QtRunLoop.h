#pragma once
// qv::RunLoop on the Qt main thread: descriptor watches are socket
// notifiers, timers are QTimers, posts are queued calls. Make it on the
// thread of the QCoreApplication once that exists; an application installs
// it as its main run loop, so browsing and resolving run among its events.

#include "qv/RunLoop.h"

#include <QObject>

#include <atomic>
#include <map>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace qv {

class QtRunLoop final : public RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;
    QtRunLoop(const QtRunLoop&) = delete;
    QtRunLoop& operator=(const QtRunLoop&) = delete;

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
    struct Watch {
        int fd;
        unsigned events;
        std::shared_ptr<FdCallback> callback;
        std::unique_ptr<QSocketNotifier> read, write;
    };
    struct Timer {
        std::unique_ptr<QTimer, void (*)(QTimer*)> timer;
        std::shared_ptr<Callback> callback;
        bool repeats;
    };
    enum class Outcome { Done, Stopped, Deadline };

    Outcome loop(const std::function<bool()>* done, std::optional<Clock::time_point> deadline);
    void dispatch(Id id, unsigned which);

    QObject context_;
    Id nextId_ = 1;
    std::map<Id, Watch> watches_;
    std::map<Id, Timer> timers_;
    int depth_ = 0;
    std::atomic<bool> stopRequested_{false};
};

}  // namespace qv
