#pragma once
// The real bus: libusb-1.0 over the kernel's usbfs and udev.

#include "qv/usb/Usb.h"

#include <memory>

namespace qv::usb {

// A bus on its own libusb context. Fails (with `result` set) when libusb
// cannot start. Hot-plug events are handled on the run loop given to
// startWatching(): libusb's descriptors are watched there, and no thread of
// libusb's calls our callbacks.
std::unique_ptr<UsbBus> openLibusbBus(UsbResult* result = nullptr);

// The libusb error code as our result (exposed for tests).
UsbResult fromLibusb(int libusbError);

}  // namespace qv::usb
