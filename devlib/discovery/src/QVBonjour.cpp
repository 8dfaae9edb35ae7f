#include "qv/discovery/QVBonjour.h"

#include <algorithm>

namespace qv {

namespace {

// "service" of a notification; none for a missing or other kind of value
// (the setup wizard's USB path posts device records under the same names).
QVNetServiceRef serviceOf(const Notification& n) {
    const auto* s = n.get<QVNetServiceRef>("service");
    return s ? *s : nullptr;
}

}  // namespace

QVBonjour::QVBonjour(std::optional<std::string> type) : type_(std::move(type)) {
    QVBonjourCallBacks& table = QVBonjourCallBackTable();
    table.add = QVBonjourBrowseAddCallBack;
    table.remove = QVBonjourBrowseRemoveCallBack;
    table.resolved = QVBonjourResolveCallBack;
}

QVBonjour::~QVBonjour() {
    stopBrowsing();
    observers_.clear();
    type_.reset();
}

void QVBonjour::addQVBonjourObserver(std::shared_ptr<QVBonjourObserver> observer) {
    if (observer) observers_.push_back(std::move(observer));
}

void QVBonjour::removeQVBonjourObserver(const std::shared_ptr<QVBonjourObserver>& observer) {
    std::erase(observers_, observer);
}

std::string QVBonjour::keyForService(std::string_view name, std::string_view type, std::string_view domain) {
    return std::string(name) + "." + std::string(type) + std::string(domain);
}

void QVBonjour::startBrowsing() {
    stopBrowsing();
    if (!type_) return;
    auto& center = NotificationCenter::defaultCenter();
    tokens_.push_back(center.addObserver(kQVAddNotification, [this](const Notification& n) { addQVNetService(n); }));
    tokens_.push_back(
        center.addObserver(kQVRemoveNotification, [this](const Notification& n) { removeQVNetService(n); }));
    tokens_.push_back(
        center.addObserver(kQVResolveNotification, [this](const Notification& n) { resolvedQVNetService(n); }));
    services_.emplace();
    QVNetServiceBrowserStart(&browser_, "", *type_, &QVBonjourCallBackTable());
}

void QVBonjour::stopBrowsing() {
    if (browser_) QVNetServiceBrowserStop(browser_);
    browser_.reset();
    if (services_) {
        for (auto& [key, entry] : *services_)
            if (!entry.didResolved) QVNetServiceCancelResolve(entry.service);
        services_.reset();
    }
    for (auto token : tokens_) NotificationCenter::defaultCenter().removeObserver(token);
    tokens_.clear();
}

bool QVBonjour::isServiceContained(std::optional<std::string_view> name, std::optional<std::string_view> type,
                                   std::optional<std::string_view> domain) const {
    if (!name || !type || !domain || !services_) return false;
    return services_->find(keyForService(*name, *type, *domain)) != services_->end();
}

bool QVBonjour::didServiceResolved(std::optional<std::string_view> name, std::optional<std::string_view> type,
                                   std::optional<std::string_view> domain) const {
    if (!name || !type || !domain || !services_) return false;
    auto it = services_->find(keyForService(*name, *type, *domain));
    return it != services_->end() && it->second.didResolved;
}

QVNetServiceRef QVBonjour::serviceWithName(std::string_view key) const {
    if (!services_) return nullptr;
    auto it = services_->find(key);
    return it == services_->end() ? nullptr : it->second.service;
}

std::optional<std::string> QVBonjour::ownKey(const QVNetServiceRef& service) const {
    if (!service || service->name().empty() || service->type().empty() || service->domain().empty())
        return std::nullopt;
    if (!type_ || service->type() != *type_) return std::nullopt;
    return keyForService(service->name(), service->type(), service->domain());
}

void QVBonjour::addQVNetService(const Notification& n) {
    QVNetServiceRef service = serviceOf(n);
    if (auto key = ownKey(service); key && services_) {
        Entry entry{service, 1, false, true};
        if (auto it = services_->find(*key); it != services_->end()) {
            entry.referenceCount = it->second.referenceCount + 1;
            if (it->second.isValid) {
                it->second.isValid = false;
                QVNetServiceCancelResolve(it->second.service);
            }
        }
        (*services_)[*key] = entry;
        QVNetServiceStartResolve(service, &QVBonjourCallBackTable());
    }
    notifyAddToQVBonjourObserver(service);
}

void QVBonjour::removeQVNetService(const Notification& n) {
    QVNetServiceRef service = serviceOf(n);
    QVNetServiceCancelResolve(service);
    QVNetServiceRef reported;
    if (auto key = ownKey(service); key && services_) {
        auto it = services_->find(*key);
        if (it != services_->end() && it->second.service) {
            Entry& entry = it->second;
            reported = entry.service;
            if (entry.isValid) {
                entry.isValid = false;
                QVNetServiceCancelResolve(entry.service);
            }
            if (entry.referenceCount < 2) {
                services_->erase(it);
            } else {
                // Still reachable on another interface: resolve again there.
                entry.referenceCount -= 1;
                QVNetServiceStartResolve(entry.service, &QVBonjourCallBackTable());
            }
        }
    }
    notifyRemoveToQVBonjourObserver(reported);
}

void QVBonjour::resolvedQVNetService(const Notification& n) {
    QVNetServiceRef service = serviceOf(n);
    if (auto key = ownKey(service); key && services_) {
        auto it = services_->find(*key);
        const std::int64_t count = it == services_->end() ? 0 : it->second.referenceCount;
        (*services_)[*key] = Entry{service, count, true, true};
    }
    notifyResolvedToQVBonjourObserver(service);
}

// Observers may add or remove observers, or stop this browser: each round
// works on a copy of the list.
void QVBonjour::notifyAddToQVBonjourObserver(const QVNetServiceRef& service) {
    auto observers = observers_;
    for (auto& o : observers) o->addBonjourService(service);
}

void QVBonjour::notifyRemoveToQVBonjourObserver(const QVNetServiceRef& service) {
    auto observers = observers_;
    for (auto& o : observers) o->removeBonjourService(service);
}

void QVBonjour::notifyResolvedToQVBonjourObserver(const QVNetServiceRef& service) {
    auto observers = observers_;
    for (auto& o : observers) o->resolvedBonjourService(service);
}

}  // namespace qv
