#pragma once
// The wizard's forms of the library's discovery: two fixed service types,
// device records with its extra keys and IPv4 addresses only, and the
// "dnssd://" device URI whatever the system version (the version rule's
// other scheme, "mdns", is unknown to CUPS).

#include "qv/Value.h"
#include "qv/discovery/QVBonjour.h"
#include "qv/discovery/QVBonjourSearch.h"
#include "qv/discovery/QVNetService.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::airwizard {

namespace device_key {
inline constexpr const char* kLocationID = "locationID";
inline constexpr const char* kIsEnableAirPrint = "is enable AirPrint";
inline constexpr const char* kConnectedDeviceTypeByUSB = "connected device type by USB";
}  // namespace device_key

// Browsed in this order; not taken from the installer media.
inline const std::vector<std::string>& wizardBrowseTypes();

// The service's IPv4 addresses as dotted texts, in the platform's order;
// none when it has none.
Value QVNetServiceCopyAddressList(const QVNetServiceRef& service);
// As the library's parser for "dnssd://" and "mdns://" URIs, keeping IPv4
// addresses only; another scheme's host (ASCII, at most 1024 bytes) is
// looked up for IPv4 and the list holds the first address. 0 or 1.
int QVDeviceURICopyAddressList(std::string_view deviceURI, Value* list, double timeoutSeconds);
std::string QVNetServiceCreateDeviceURIWith(std::string_view name, std::string_view type, std::string_view domain);
std::optional<std::string> QVNetServiceCopyDeviceURI(const QVNetServiceRef& service);

class QVDevice {
public:
    QVDevice() = delete;

    // The library's network record plus "locationID" 0 and "is enable
    // AirPrint", with IPv4 addresses only.
    static Value initWithService(const QVNetServiceRef& service, const Value& types);
    // The USB form; with any of the four missing every text is empty and
    // "locationID" is 0. "connected device type by USB" only when given.
    static Value initWithUsbMFG(std::optional<std::string_view> manufacturer, std::optional<std::string_view> model,
                                std::optional<std::string_view> deviceURI, std::optional<std::int64_t> locationID,
                                const Value& deviceTypeByUSB = {});
};

// The aggregator of the library with the wizard's types and records.
class QVBonjourSearch : public QVBonjourObserver {
public:
    QVBonjourSearch();
    ~QVBonjourSearch() override;
    QVBonjourSearch(const QVBonjourSearch&) = delete;
    QVBonjourSearch& operator=(const QVBonjourSearch&) = delete;

    void addBonjourService(const QVNetServiceRef& service) override;
    void removeBonjourService(const QVNetServiceRef& service) override;
    void resolvedBonjourService(const QVNetServiceRef& service) override;

    void addQVDeviceObserver(std::shared_ptr<QVDeviceObserver> observer);
    void removeQVDeviceObserver(const std::shared_ptr<QVDeviceObserver>& observer);

    // "_pdl-datastream._tcp." and then "_scanner._tcp.".
    void startBrowsing();
    void stopBrowsing();
    Value supportTypes(std::optional<std::string_view> name, std::optional<std::string_view> domain) const;

private:
    class Forwarder;

    std::vector<std::shared_ptr<QVDeviceObserver>> observers_;
    std::vector<std::unique_ptr<QVBonjour>> browsers_;
    std::shared_ptr<Forwarder> forwarder_;
};

inline const std::vector<std::string>& wizardBrowseTypes() {
    static const std::vector<std::string> types{"_pdl-datastream._tcp.", "_scanner._tcp."};
    return types;
}

}  // namespace qv::airwizard
