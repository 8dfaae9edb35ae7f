#include "qv/usb/LibusbBus.h"

namespace qv::usb {

std::unique_ptr<UsbBus> openLibusbBus(UsbResult* result) {
    if (result) *result = UsbResult::Unsupported;
    return nullptr;
}

UsbResult fromLibusb(int) { return UsbResult::Error; }

}  // namespace qv::usb
