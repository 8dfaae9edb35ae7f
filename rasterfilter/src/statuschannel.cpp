// Which channel asks the machine: the model class from the PPD, the back
// channel for USB queues, SNMP through the side channel for network queues,
// none for files, faxes and old print systems; and the start and end of
// monitoring.
#include <sys/timerfd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include <cups/sidechannel.h>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

namespace {

bool SideChannelIsBidirectional(double timeout, bool wantBidi) {
    char data[8];
    int length = sizeof data;
    cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_BIDI, data, &length, ScaledTimeout(timeout));
    if (status != CUPS_SC_STATUS_OK || length != 1) return false;
    return !wantBidi || data[0] == CUPS_SC_BIDI_SUPPORTED;
}

}  // namespace

// ---- model and mode ----

int determineModel() {
    StatusState& monitor = gFilter.status;
    const char* path = getenv("PPD");
    ppd_file_t* ppd = path != nullptr ? ppdOpenFile(path) : nullptr;
    if (ppd == nullptr) return -1;
    const char* manufacturer = FindPPDAttrValue(ppd, "Manufacturer");
    if (manufacturer == nullptr) manufacturer = ppd->manufacturer;
    if (manufacturer != nullptr && strncmp(manufacturer, "Quorvel", 7) == 0) {
        const char* icon = FindPPDAttrValue(ppd, "APPrinterIconPath");
        if (icon != nullptr) {
            if (strstr(icon, "Ink") != nullptr) {
                monitor.gModelInfo.modelClass = strstr(icon, "SInk") != nullptr ? kClassMonoInk : kClassColorInk;
            } else if (strstr(icon, "CL") != nullptr) {
                monitor.gModelInfo.modelClass = kClassColorLaser;
            } else {
                monitor.gModelInfo.modelClass = kClassMonoLaser;
            }
        }
    } else {
        monitor.gModelInfo.modelClass = ppd->color_device ? kClassColorLaser : kClassMonoLaser;
    }
    monitor.gModelInfo.modelNumber = ppd->model_number;
    int wanted = ppdFindAttr(ppd, "cupsCommands", nullptr) != nullptr ? 1 : -1;
    ppdClose(ppd);
    return wanted;
}

int isSNMPAvailable() {
    const char* software = getenv("SOFTWARE");
    return software != nullptr && strncmp(software, "CUPS/1.4.2", 10) == 0 ? 0 : 1;
}

int isIPPPrinting() {
    const char* uri = getenv("DEVICE_URI");
    return uri != nullptr && (strncmp(uri, "ipp://", 6) == 0 || strstr(uri, "._ipp") != nullptr) ? 1 : 0;
}

int isCalledFromRasterFiler() {
    std::shared_ptr<qv::Bundle> bundle = qv::Bundle::mainBundle();
    if (bundle == nullptr) return 0;
    std::string identifier = bundle->identifier();
    std::transform(identifier.begin(), identifier.end(), identifier.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return identifier.find("raster") != std::string::npos ? 1 : 0;
}

int CheckBackChannel() {
    if (determineModel() != 1) return kStatusModeNone;
    const char* software = getenv("SOFTWARE");
    if (software == nullptr || strncmp(software, "CUPS/1.3", 8) < 0) return kStatusModeNone;
    const char* uri = getenv("DEVICE_URI");
    // A file device has no machine to ask, and no backend answers the side
    // channel: asking would only cost every job the 10 s time-out.
    if (uri != nullptr && strncmp(uri, "file:", 5) == 0) return kStatusModeNone;
    if (uri != nullptr && (strncmp(uri, "usb://", 6) == 0 || strstr(uri, "._riousbprint._tcp.") != nullptr)) {
        if (!SideChannelIsBidirectional(5.0, true)) return kStatusModeNone;
        fputs("DEBUG:  Use Back Channel (PJL)\n", stderr);
        return kStatusModeBackChannel;
    }
    bool inRasterBundle = isCalledFromRasterFiler() != 0;
    if (isIPPPrinting() && inRasterBundle) return kStatusModeNone;
    return SideChannelIsBidirectional(inRasterBundle ? 5.0 : 10.0, false) ? kStatusModeSNMP : kStatusModeNone;
}

// ---- start and end ----

int BeginBackChannel() {
    if (gFilter.job.model_language == kLanguageFax) return kStatusModeNone;
    int mode = CheckBackChannel();
    if (mode <= 0) return mode;
    gFilter.status.gGetStatusMode = mode;
    if (gProcess.timerFd < 0) gProcess.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    // A dead output shows in the job's own writes, which fail the job.
    if (mode == kStatusModeBackChannel) (void)setDeviceOn();
    return mode;
}

void EndBackChannel(int mode) {
    resetDeviceStatusTimer();
    // As at the start: the job's own writes have told of a dead output.
    if (mode == kStatusModeBackChannel) (void)setDeviceOff();
    fputs("STATE: \n", stderr);
}

}  // namespace rasterfilter
