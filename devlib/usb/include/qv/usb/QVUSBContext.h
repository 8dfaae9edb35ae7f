#pragma once
// The bus and the clock the library's USB code uses: the real bus (libusb)
// and the system clock, unless a test puts others in their place.

#include "qv/Clock.h"
#include "qv/usb/Usb.h"

#include <memory>

namespace qv {

// The process's bus, opened on first use; null when it cannot be opened.
usb::UsbBus* QVUSBBus();
// The clock every USB wait follows.
Clock& QVUSBClock();

// Puts `bus` and `clock` in place of the real ones (null bus: the real one
// again; null clock: the system clock). Call it before any USB use.
void QVUSBSetBusForTesting(std::shared_ptr<usb::UsbBus> bus, Clock* clock = nullptr);

// The platform's result as the result code the library hands on.
inline std::int32_t QVUSBResult(usb::UsbResult r) { return static_cast<std::int32_t>(usb::ioReturn(r)); }

}  // namespace qv
