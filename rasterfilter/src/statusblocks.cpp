// The job-language status blocks written to the machine over the printer
// data stream: status on and off, the label-data and maintenance requests.
#include <string>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

int WriteBlock(const std::string& lines) {
    std::string block = "\033%-12345X@PJL\n" + lines + "\033%-12345X";
    if (WriteBytes(block.data(), block.size()) != 0) return 1;
    return FlushOut();
}

int setDeviceOn() {
    StatusState& monitor = gFilter.status;
    std::string lines;
    if (monitor.gModelInfo.modelClass != kClassColorInk) {
        if (monitor.gModelInfo.modelClass != kClassMonoInk && isMessageAvailable(kGenericMsg)) {
            lines += "@PJL DINQUIRE STRINGCODESET\r\n@PJL INQUIRE LANG\r\n";
        }
        if (monitor.gModelInfo.modelClass == kClassMonoLaser) lines += "@PJL INFO STATUS\n";
    }
    lines += "@PJL USTATUS DEVICE=ON \n";
    return WriteBlock(lines);
}

int setDeviceOff() { return WriteBlock("@PJL USTATUS DEVICE=OFF \n"); }

int setDevice2On() { return WriteBlock("@PJL USTATUS DEVICE2=ON \n"); }

int setDevice2Off() { return WriteBlock("@PJL USTATUS DEVICE2=OFF \n"); }

int sendLabelPrint() { return WriteBlock("@PJL INFO SENDLABELDATA\n"); }

int setMaintenance(bool on) {
    return WriteBlock(on ? "@PJL SET NOTIFYQVMAINTENANCE=ON\n" : "@PJL SET NOTIFYQVMAINTENANCE=OFF\n");
}

int sendPJLCommand(const char* line) {
    if (line == nullptr) return 1;
    // One line only: the text cannot end the block or start another.
    return WriteBlock(InfoText(line) + "\n");
}

}  // namespace rasterfilter
