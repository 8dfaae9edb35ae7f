#pragma once
// The discovery aggregator: one service browser per service type, their
// reports turned into device records for its observers.

#include "qv/Value.h"
#include "qv/discovery/QVBonjour.h"
#include "qv/discovery/QVDevice.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class QVDeviceObserver {
public:
    virtual ~QVDeviceObserver() = default;
    virtual void addQVDevice(const Value& device) = 0;
    virtual void updateQVDevice(const Value& device) = 0;
    virtual void removeQVDevice(const Value& device) = 0;
};

class QVBonjourSearch : public QVBonjourObserver {
public:
    // Turns a resolved or removed service and its browsers' types into the
    // record the observers get.
    using DeviceRecord = Value (*)(const QVNetServiceRef& service, const Value& types);

    explicit QVBonjourSearch(DeviceRecord record = &QVDevice::initWithService);
    ~QVBonjourSearch() override;
    QVBonjourSearch(const QVBonjourSearch&) = delete;
    QVBonjourSearch& operator=(const QVBonjourSearch&) = delete;

    // A machine is reported only once it is resolved.
    void addBonjourService(const QVNetServiceRef& service) override;
    void removeBonjourService(const QVNetServiceRef& service) override;
    void resolvedBonjourService(const QVNetServiceRef& service) override;

    void addQVDeviceObserver(std::shared_ptr<QVDeviceObserver> observer);
    void removeQVDeviceObserver(const std::shared_ptr<QVDeviceObserver>& observer);

    // The setup wizard's form: the type is the media's common "BonjourNetwork".
    void startBrowsing();
    // The launcher's and the wireless wizard's form: one browser per type,
    // in this order.
    void startBrowsing(const std::vector<std::string>& types);
    void stopBrowsing();

    // The types of the browsers that list a service of this name and domain
    // under their own type, in browser order.
    Value supportTypes(std::optional<std::string_view> name, std::optional<std::string_view> domain) const;

private:
    class Forwarder;

    void notifyUpdateToQVDeviceObserver(const Value& device);
    void notifyRemoveToQVDeviceObserver(const Value& device);
    void notifyAddToQVDeviceObserver(const Value& device);

    std::vector<std::shared_ptr<QVDeviceObserver>> observers_;
    std::vector<std::unique_ptr<QVBonjour>> browsers_;
    std::shared_ptr<Forwarder> forwarder_;
    DeviceRecord record_;
};

}  // namespace qv
