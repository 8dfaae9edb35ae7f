#include "qv/discovery/QVDevice.h"

#include "qv/netconf/NetConf.h"

namespace qv {

using namespace device_key;

Value QVDevice::initWithService(const QVNetServiceRef& service, const Value& types) {
    Value addresses = QVNetServiceCopyAddressList(service);
    return Value::dict({
        {kDisplayName, service ? service->name() : std::string()},
        {kBonjourServiceType, types.isArray() ? types : Value::array()},
        {kUsbMFG, QVNetServiceCopyManufacturer(service).value_or("")},
        {kUsbMDL, QVNetServiceCopyModelName(service).value_or("")},
        {kLocation, QVNetServiceCopyNote(service).value_or("")},
        {kIsUSB, false},
        {kIsNetwork, true},
        {kDeviceURI, QVNetServiceCopyDeviceURI(service).value_or("")},
        {kIPAddressList, addresses.isArray() ? addresses : Value::array()},
    });
}

Value QVDevice::initWithUsbMFG(std::optional<std::string_view> manufacturer, std::optional<std::string_view> model,
                               std::optional<std::string_view> deviceURI) {
    const bool complete = manufacturer && model && deviceURI;
    std::string mfg, mdl, name, location, uri;
    if (complete) {
        mfg = *manufacturer;
        mdl = *model;
        name = mfg + " " + mdl;
        location = netconf::copyComputerName().value_or("");
        uri = *deviceURI;
    }
    return Value::dict({
        {kDisplayName, name},
        {kBonjourServiceType, Value::array()},
        {kUsbMFG, mfg},
        {kUsbMDL, mdl},
        {kLocation, location},
        {kIsUSB, true},
        {kIsNetwork, false},
        {kDeviceURI, uri},
        {kIPAddressList, Value::array()},
    });
}

}  // namespace qv
