#pragma once
// The result codes the USB code hands on, in the platform's numbering that
// callers already test against.

#include <cstdint>

namespace qv {

using QVIOReturn = std::int32_t;

inline constexpr QVIOReturn kQVIOReturnSuccess = 0;
inline constexpr QVIOReturn kQVIOReturnBadArgument = static_cast<QVIOReturn>(0xE00002C2u);      // also: timed out
inline constexpr QVIOReturn kQVIOReturnExclusiveAccess = static_cast<QVIOReturn>(0xE00002C5u);  // busy
inline constexpr QVIOReturn kQVIOReturnDeviceError = static_cast<QVIOReturn>(0xE00002E9u);
inline constexpr QVIOReturn kQVIOReturnUnderrun = static_cast<QVIOReturn>(0xE00002E7u);
inline constexpr QVIOReturn kQVIOReturnOverrun = static_cast<QVIOReturn>(0xE00002E8u);
inline constexpr QVIOReturn kQVIOReturnAborted = static_cast<QVIOReturn>(0xE00002EBu);
inline constexpr QVIOReturn kQVIOUSBPipeStalled = static_cast<QVIOReturn>(0xE000404Fu);

}  // namespace qv
