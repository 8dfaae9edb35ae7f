// Supply levels: the steps a level is reported in and the machine's supply
// records.
#include <cstddef>
#include <cstdint>

#include "filterstate.h"

namespace rasterfilter {

namespace {

bool ModelReadsRawLevels() {
    StatusState& monitor = gFilter.status;
    switch (monitor.gModelInfo.modelClass) {
    case kClassColorInk: return monitor.gModelInfo.modelNumber > 13;
    case kClassMonoLaser: return monitor.gModelInfo.modelNumber > 7;
    case kClassColorLaser: return monitor.gModelInfo.modelNumber > 4;
    case kClassMonoInk: return true;
    default: return false;
    }
}

}  // namespace

int64_t convertSupplyLevel(double percent) {
    if (!(percent > 0)) return 0;
    static const int kSteps[] = {10, 25, 40, 55, 70, 85};
    for (int step : kSteps) {
        if (step > percent) return step;
    }
    return 100;
}

void ParseSupplyRecords(const unsigned char* bytes, size_t length) {
    StatusState& monitor = gFilter.status;
    size_t at = 0;
    while (at < length) {
        unsigned type = bytes[at];
        if (type == 255 || length - at < 3) break;
        size_t dataLength = bytes[at + 2];
        if (dataLength > length - at - 3) break;
        const unsigned char* data = bytes + at + 3;
        if (type >= 161 && type <= 164) {
            if (dataLength == 2 && data[1] != 0) {
                monitor.gDeviceStatus.supply[type - 161] =
                    convertSupplyLevel(static_cast<double>(data[0]) / data[1] * 100.0);
            }
        } else if (type >= 129 && type <= 132) {
            if (dataLength >= 1 && ModelReadsRawLevels()) monitor.gDeviceStatus.supply[type - 129] = data[0];
        } else if (type >= 134 && type <= 137) {
            if (dataLength >= 1 && ModelReadsRawLevels()) monitor.gLowLevel[type - 134] = data[0];
        }
        at += 3 + dataLength;
    }
}

int isQVMaintenanceAvailable() { return ModelReadsRawLevels() ? 1 : 0; }

}  // namespace rasterfilter
