#pragma once
// A browser of one service type: a table of the services it has seen with a
// reference count each (a service is reported once per interface and
// address family), resolving every one, and telling its observers.

#include "qv/NotificationCenter.h"
#include "qv/discovery/QVNetService.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class QVBonjourObserver {
public:
    virtual ~QVBonjourObserver() = default;
    virtual void addBonjourService(const QVNetServiceRef& service) = 0;
    virtual void removeBonjourService(const QVNetServiceRef& service) = 0;
    virtual void resolvedBonjourService(const QVNetServiceRef& service) = 0;
};

class QVBonjour {
public:
    // initWithType: a browser of `type`, idle, without observers.
    explicit QVBonjour(std::optional<std::string> type);
    ~QVBonjour();
    QVBonjour(const QVBonjour&) = delete;
    QVBonjour& operator=(const QVBonjour&) = delete;

    void addQVBonjourObserver(std::shared_ptr<QVBonjourObserver> observer);
    void removeQVBonjourObserver(const std::shared_ptr<QVBonjourObserver>& observer);

    void startBrowsing();
    void stopBrowsing();
    bool isBrowsing() const { return services_.has_value(); }

    bool isServiceContained(std::optional<std::string_view> name, std::optional<std::string_view> type,
                            std::optional<std::string_view> domain) const;
    bool didServiceResolved(std::optional<std::string_view> name, std::optional<std::string_view> type,
                            std::optional<std::string_view> domain) const;
    QVNetServiceRef serviceWithName(std::string_view key) const;
    const std::optional<std::string>& type() const { return type_; }

    // "<name>.<type><domain>".
    static std::string keyForService(std::string_view name, std::string_view type, std::string_view domain);

private:
    struct Entry {
        QVNetServiceRef service;
        std::int64_t referenceCount = 0;
        bool didResolved = false;
        bool isValid = false;
    };

    void addQVNetService(const Notification& n);
    void removeQVNetService(const Notification& n);
    void resolvedQVNetService(const Notification& n);
    void notifyAddToQVBonjourObserver(const QVNetServiceRef& service);
    void notifyRemoveToQVBonjourObserver(const QVNetServiceRef& service);
    void notifyResolvedToQVBonjourObserver(const QVNetServiceRef& service);
    // The service's key when it has name, type and domain and is of our type.
    std::optional<std::string> ownKey(const QVNetServiceRef& service) const;

    std::optional<std::string> type_;
    std::vector<std::shared_ptr<QVBonjourObserver>> observers_;
    QVNetServiceBrowserRef browser_;
    std::optional<std::map<std::string, Entry, std::less<>>> services_;
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace qv
