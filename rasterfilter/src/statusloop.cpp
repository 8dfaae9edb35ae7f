// The reporting loop: a status code becomes printer-state reasons and panel
// texts on standard error, and an error state is polled until it clears.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

namespace {

constexpr double kErrorWait = 3.0;

// Waits that a cancel ends: the termination handler writes to the signal pipe.
void WaitSeconds(double seconds) {
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(Scaled(seconds) * 1e6));
    for (;;) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return;
        int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        int fd = gFilter.loop.cancelRunning ? -1 : SignalPipeReadFd();
        pollfd pfd{fd, POLLIN, 0};
        int ready = poll(&pfd, fd >= 0 ? 1 : 0, ms);
        if (ready < 0 && errno != EINTR) return;
        if (gCancelRequested && !gFilter.loop.cancelRunning) ExitIfCancelled();
    }
}

}  // namespace

std::string InfoText(std::string_view text) {
    // A machine's text never becomes a status line of its own.
    std::string safe(text);
    for (char& c : safe) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    }
    return safe;
}

void AddReason(const std::string& keyword) { fprintf(stderr, "STATE: +%s\n", InfoText(keyword).c_str()); }

void RemoveReason(const std::string& keyword) { fprintf(stderr, "STATE: -%s\n", InfoText(keyword).c_str()); }

void Info(const std::string& text) { fprintf(stderr, "INFO: %s\n", InfoText(text).c_str()); }

void ClearStatus() {
    StatusState& monitor = gFilter.status;
    monitor.gStatus = 0;
    monitor.gDeviceStatus.panelText.reset();
}

long getDeviceStatus(double timeout) {
    StatusState& monitor = gFilter.status;
    const int limit = timeout < 10 ? 500 : 200;
    const bool waits = timeout >= 10 || timeout == 0.1;
    const bool inRasterBundle = isCalledFromRasterFiler() != 0;
    const int modelClass = monitor.gModelInfo.modelClass;
    long result;
    if (monitor.gStatus == 0 || monitor.gStatus == 10001) {
        monitor.gStatus = 0;
        result = getDeviceStatusSub(timeout);
        if (monitor.gStatus <= 0) result = 0;
        RemoveReason(kWaitMsg);
        Info("");
        if (isMessageAvailable(kPrintBlackMsg)) {
            RemoveReason(kPrintBlackMsg);
            RemoveReason(kPrintNoBlackMsg);
        }
        if (modelClass != kClassColorInk && inRasterBundle) RemoveReason(kPaperOutMsg);
    } else {
        result = 1;
    }

    while (result > 0) {
        const int64_t code = monitor.gStatus;
        const char* found = determineStatus(code);
        if (found == nullptr || (strcmp(found, kDiscGuideMsg) == 0 && monitor.gDeviceStatus.label == 1)) {
            ClearStatus();
            return result;
        }
        std::string keyword = found;
        std::optional<std::string> standard = getStandardStatus(found);
        if (standard) AddReason(*standard);

        if (isMessageAvailable(kGenericMsg) && !(keyword == kTonerOutMsg && isMessageAvailable(kTonerOutMsg))) {
            if (keyword == kGenericMsg ||
                (isMessageAvailable(keyword.c_str()) && getStatusMessageFromResource(keyword.c_str()) == -1)) {
                keyword = kGenericMsg;
                // The machine's text, when it has one, is in the panel text shown below.
                if (modelClass != kClassColorInk) (void)getStatusMessageFromDevice(timeout);
            }
            const std::optional<std::string>& panelText = monitor.gDeviceStatus.panelText;
            if (panelText && !panelText->empty()) Info(*panelText);
        }

        if (keyword.find("-error") == std::string::npos && keyword.find("-warning") == std::string::npos) {
            if (isMessageAvailable(keyword.c_str())) {
                AddReason(keyword);
                if (waits) WaitSeconds(3.0);
            }
            ClearStatus();
            return result;
        }
        if (keyword == kGenericMsg) {
            AddReason(keyword);
            if (waits) {
                WaitSeconds(2.0);
                RemoveReason(keyword);
            }
            ClearStatus();
            return result;
        }

        if (isMessageAvailable(keyword.c_str())) AddReason(keyword);
        std::optional<std::string> shown = standard;
        const bool toner = keyword == kTonerOutMsg || keyword == kTonerMissingMsg;
        if (toner && modelClass == kClassColorInk && monitor.gModelInfo.modelNumber > 8) {
            Info("");
            if (monitor.gDeviceStatus.blackPrint == 1 || canBlackPrint() > 0) {
                monitor.gDeviceStatus.blackPrint = 1;
                ClearStatus();
                return result;
            }
            if (standard) {
                std::string twin = convertWarningErrorStatusMessage(standard->c_str());
                RemoveReason(*standard);
                AddReason(twin);
                shown = twin;
            }
        } else if (toner && modelClass == kClassColorLaser && monitor.gModelInfo.modelNumber > 1) {
            Info("");
            if (timeout == 0.1) {
                monitor.gDeviceStatus.blackPrint = 1;
                monitor.gStatus = 0;
                return result;
            }
            if (monitor.gDeviceStatus.blackPrint == 1) {
                monitor.gStatus = 0;
                return result;
            }
        } else if (!toner && modelClass != kClassColorInk && inRasterBundle && (keyword == kPaperOutMsg || standard)) {
            ClearStatus();
            return result;
        }

        int polls = 0;
        const double pollTimeout = timeout > 0 ? timeout : (modelClass == kClassColorInk ? 3.0 : timeout);
        while (result != 0 && (monitor.gStatus == code || monitor.gStatus == 0) && polls < limit) {
            WaitSeconds(kErrorWait);
            result = getDeviceStatusSub(pollTimeout);
            ++polls;
        }

        RemoveReason(keyword);
        if (shown && *shown != keyword) RemoveReason(*shown);
        Info("");
        if (keyword == kTonerOutMsg && isMessageAvailable(kPrintBlackMsg)) {
            RemoveReason(kPrintBlackMsg);
            RemoveReason(kPrintNoBlackMsg);
        }
        if (polls >= limit) {
            fputs("INFO:  Timeout\n", stderr);
            return result;
        }
        if (monitor.gStatus == 0) result = 0;
    }
    return result;
}

}  // namespace rasterfilter
