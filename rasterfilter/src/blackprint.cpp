// Black-only printing and the machine's other capabilities.
#include <string>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

int canBlackPrint() {
    StatusState& monitor = gFilter.status;
    long result = 0;
    if (monitor.gGetStatusMode == kStatusModeBackChannel) {
        if (!isCalledFromRasterFiler()) {
            // A write that fails brings no reply, and no reply is a no.
            (void)setDeviceOff();
            (void)WriteBlock("@PJL INFO BLACKPRINT\n");
            const char formFeed = 12;
            (void)WriteBytes(&formFeed, 1);
            (void)setDeviceOn();
            monitor.statusReply = -1;
            // The answer is the reply's "STATUS=" line, kept in statusReply.
            (void)getBackChannelData(5.0);
            result = monitor.statusReply == 1 ? 1 : 0;
        }
    } else if (monitor.gGetStatusMode == kStatusModeSNMP) {
        result = getSideChannelSNMPData(kBlackPrintID, 5.0);
        monitor.gDeviceStatus.panelText.reset();
        monitor.gStatus = 0;
    }
    if (result <= 0) {
        if (isMessageAvailable(kPrintNoBlackMsg)) AddReason(kPrintNoBlackMsg);
        return 0;
    }
    if (isMessageAvailable(kPrintBlackMsg)) {
        Info("");
        AddReason(kPrintBlackMsg);
    }
    return static_cast<int>(result & 0xFF);
}

int canPrintFromAnotherTray() {
    return gFilter.status.gModelInfo.modelClass != kClassColorInk && isCalledFromRasterFiler() ? 1 : 0;
}

int isWirelessInterface() {
    return gFilter.status.gGetStatusMode != kStatusModeBackChannel && getSideChannelSNMPData(kInterfaceID, 10.0) == 2
               ? 1
               : 0;
}

}  // namespace rasterfilter
