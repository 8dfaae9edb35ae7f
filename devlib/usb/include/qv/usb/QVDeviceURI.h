#pragma once
// The "usb://" device URI: its escaping, its builder and the parser that
// takes a device URI ("usb://" or "dnssd://") apart again into the
// device-URI dictionary.

#include "qv/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

namespace device_uri_key {
inline constexpr const char* kVendorName = "VendorName";
inline constexpr const char* kModelName = "ModelName";
inline constexpr const char* kLocation = "Location";
inline constexpr const char* kSerialNumber = "SerialNumber";
}  // namespace device_uri_key

// Percent escapes (UTF-8) for every byte a URL may not hold as it is, and for
// "/", "?" and "#", which would split a name; "%" is left as it is and "~"
// becomes "%7E".
std::string QVURICreateEscapedString(std::string_view text);

// "usb://" + manufacturer + "/" + model + "?serial=" + serial, each escaped;
// with an empty serial, "?location=" + the location ID in lower-case
// hexadecimal.
std::string QVUSBCreateDeviceURIWith(std::string_view manufacturer, std::string_view model, std::string_view serial,
                                     std::uint32_t locationID);

// The device-URI dictionary ("VendorName", "ModelName", "Location",
// "SerialNumber"; a key without a value is left out) of a "usb://" or
// "dnssd://" URI; none for any other scheme, a usb URI without a model part,
// a broken escape, or when nothing was found. The URI is split first and its
// parts unescaped afterwards, so escaped separators stay in the names.
// `vendorName` cuts a network service name into vendor and model.
Value QVDeviceURICopyDict(std::string_view uri, std::string_view vendorName);

}  // namespace qv
