#pragma once
// Device records: immutable dictionaries describing one machine, with every
// key always present (missing texts are empty texts, missing lists empty
// arrays).

#include "qv/Value.h"
#include "qv/discovery/QVNetService.h"

#include <optional>
#include <string_view>

namespace qv {

namespace device_key {
inline constexpr const char* kDisplayName = "display name";
inline constexpr const char* kBonjourServiceType = "bonjour service type";
inline constexpr const char* kUsbMFG = "USB_MFG";
inline constexpr const char* kUsbMDL = "USB_MDL";
inline constexpr const char* kLocation = "location";
inline constexpr const char* kIsUSB = "is USB";
inline constexpr const char* kIsNetwork = "is Network";
inline constexpr const char* kDeviceURI = "device URI";
inline constexpr const char* kIPAddressList = "IP address list";
}  // namespace device_key

class QVDevice {
public:
    QVDevice() = delete;

    // The network form; `types` is an array of type texts or none.
    static Value initWithService(const QVNetServiceRef& service, const Value& types);
    // The USB form; with any of the three missing every text is empty.
    static Value initWithUsbMFG(std::optional<std::string_view> manufacturer, std::optional<std::string_view> model,
                                std::optional<std::string_view> deviceURI);
};

}  // namespace qv
