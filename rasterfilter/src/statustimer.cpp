// The poll timer. No signal handler polls: the timer is a timerfd that the
// output writer and the raster reader wait on, so a poll falls due even while
// the machine has stopped taking data. QV_STATUS_TIME_SCALE (a number in
// (0, 1], tests only) shortens every wait and time-out of monitoring; unset,
// the times are the machine's own.
#include <sys/timerfd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

namespace {

constexpr double kFirstPoll = 3.0;
constexpr double kNextPoll = 30.0;

void ArmTimer(double seconds) {
    StatusState& monitor = gFilter.status;
    if (gProcess.timerFd < 0) return;
    double scaled = Scaled(seconds);
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(scaled);
    spec.it_value.tv_nsec = static_cast<long>((scaled - std::floor(scaled)) * 1e9);
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
    // Cannot fail for a valid timer and time; the deadline below is kept either way.
    (void)timerfd_settime(gProcess.timerFd, 0, &spec, nullptr);
    monitor.timerArmed = true;
    monitor.timerDeadline =
        std::chrono::steady_clock::now() +
        std::chrono::nanoseconds(static_cast<int64_t>(spec.it_value.tv_sec) * 1000000000 + spec.it_value.tv_nsec);
}

}  // namespace

double StatusTimeScale() {
    static const double scale = [] {
        const char* text = getenv("QV_STATUS_TIME_SCALE");
        if (text == nullptr || *text == '\0') return 1.0;
        char* end = nullptr;
        double value = strtod(text, &end);
        if (end == text || *end != '\0' || !(value > 0) || value > 1) return 1.0;
        return value;
    }();
    return scale;
}

double Scaled(double seconds) { return seconds * StatusTimeScale(); }

double ScaledTimeout(double seconds) {
    if (seconds <= 0) return 0;
    return std::max(std::min(seconds, 0.5), Scaled(seconds));
}

void startDeviceStatusTimer() { ArmTimer(kFirstPoll); }

void resetDeviceStatusTimer() {
    if (gProcess.timerFd >= 0) {
        itimerspec off{};
        (void)timerfd_settime(gProcess.timerFd, 0, &off, nullptr);  // as in ArmTimer
    }
    gFilter.status.timerArmed = false;
}

void StartStatusTimer() { startDeviceStatusTimer(); }

void StopStatusTimer() { resetDeviceStatusTimer(); }

int StatusTimerFd() {
    const StatusState& monitor = gFilter.status;
    return monitor.timerArmed && !monitor.pollRunning && !gFilter.loop.cancelRunning ? gProcess.timerFd : -1;
}

bool StatusPollDue() {
    StatusState& monitor = gFilter.status;
    return monitor.timerArmed && !monitor.pollRunning && !gFilter.loop.cancelRunning && monitor.gGetStatusMode > 0 &&
           std::chrono::steady_clock::now() >= monitor.timerDeadline;
}

void RunDueStatusPoll(bool flushFirst) {
    StatusState& monitor = gFilter.status;
    if (monitor.pollRunning || !monitor.timerArmed || gFilter.loop.cancelRunning) return;
    resetDeviceStatusTimer();
    if (monitor.gGetStatusMode <= 0) return;
    monitor.pollRunning = true;
    // A poll reports in status lines only; a failed flush is the writer's to report.
    if (flushFirst) (void)FlushOut();
    (void)getDeviceStatus(0);
    monitor.pollRunning = false;
    if (monitor.gGetStatusMode > 0) ArmTimer(kNextPoll);
}

void PollDeviceStatus() {
    StatusState& monitor = gFilter.status;
    monitor.pollRunning = true;
    // A poll reports in status lines only.
    (void)getDeviceStatus(0);
    // The marker levels once per job, after the first page; a second at most
    // for the machine to answer.
    if (!monitor.suppliesReported && monitor.gGetStatusMode > 0) {
        monitor.suppliesReported = true;
        (void)getDeviceSupplyLevels(1.0);
    }
    monitor.pollRunning = false;
}

}  // namespace rasterfilter
