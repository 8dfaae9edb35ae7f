#include "qv/airwizard/WizardDiscovery.h"

#include "qv/discovery/QVDevice.h"
#include "qv/netconf/NetConf.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace qv::airwizard {

namespace {

constexpr std::size_t kMaxHostName = 1024;

bool isIPv4(const std::string& text) {
    in_addr a{};
    return ::inet_pton(AF_INET, text.c_str(), &a) == 1;
}

Value ipv4Only(const Value& list) {
    Value out = Value::array();
    for (const auto& a : list.asArray())
        if (a.isString() && isIPv4(a.asString())) out.append(a);
    return out.size() == 0 ? Value() : out;
}

bool complete(const QVNetServiceRef& s) {
    return s && !s->name().empty() && !s->type().empty() && !s->domain().empty();
}

// The host of "scheme://[user@]host[:port][/...]".
std::optional<std::string> hostOf(std::string_view uri) {
    const auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = uri.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    const std::string_view host = rest.substr(0, rest.find(':'));
    if (host.empty() || host.size() > kMaxHostName) return std::nullopt;
    if (!std::all_of(host.begin(), host.end(), [](char c) { return c > 0x20 && c < 0x7f; })) return std::nullopt;
    return std::string(host);
}

}  // namespace

Value QVNetServiceCopyAddressList(const QVNetServiceRef& service) {
    return ipv4Only(qv::QVNetServiceCopyAddressList(service));
}

int QVDeviceURICopyAddressList(std::string_view uri, Value* list, double timeoutSeconds) {
    if (list) *list = Value();
    if (uri.starts_with("usb://")) return 1;
    if (uri.starts_with("dnssd://") || uri.starts_with("mdns://")) {
        Value all;
        const int r = qv::QVDeviceURICopyAddressList(uri, &all, timeoutSeconds);
        if (r == 0 && list) *list = ipv4Only(all);
        return r;
    }
    const auto host = hostOf(uri);
    if (!host) return 1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host->c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 1;
    char text[INET_ADDRSTRLEN] = {};
    const bool ok = found->ai_family == AF_INET &&
                    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    ::freeaddrinfo(found);
    if (!ok) return 1;
    if (list) *list = Value::array({Value(std::string(text))});
    return 0;
}

std::string QVNetServiceCreateDeviceURIWith(std::string_view name, std::string_view type, std::string_view domain) {
    return qv::QVNetServiceCreateDeviceURIWith(name, type, domain);
}

std::optional<std::string> QVNetServiceCopyDeviceURI(const QVNetServiceRef& service) {
    if (!service) return std::nullopt;
    return QVNetServiceCreateDeviceURIWith(service->name(), service->type(), service->domain());
}

Value QVDevice::initWithService(const QVNetServiceRef& service, const Value& types) {
    using namespace qv::device_key;
    Value record = qv::QVDevice::initWithService(service, types);
    const Value addresses = QVNetServiceCopyAddressList(service);
    record.set(kIPAddressList, addresses.isArray() ? addresses : Value::array());
    record.set(kDeviceURI, QVNetServiceCopyDeviceURI(service).value_or(""));
    record.set(device_key::kLocationID, 0);
    record.set(device_key::kIsEnableAirPrint, qv::QVNetServiceSupportsURF(service));
    return record;
}

Value QVDevice::initWithUsbMFG(std::optional<std::string_view> manufacturer, std::optional<std::string_view> model,
                               std::optional<std::string_view> deviceURI, std::optional<std::int64_t> locationID,
                               const Value& deviceTypeByUSB) {
    using namespace qv::device_key;
    const bool whole = manufacturer && model && deviceURI && locationID;
    std::string mfg, mdl, name, location, uri;
    if (whole) {
        mfg = *manufacturer;
        mdl = *model;
        name = mfg + " " + mdl;
        location = netconf::copyComputerName().value_or("");
        uri = *deviceURI;
    }
    Value record = Value::dict({
        {kDisplayName, name},
        {kBonjourServiceType, Value::array()},
        {kUsbMFG, mfg},
        {kUsbMDL, mdl},
        {kLocation, location},
        {device_key::kLocationID, whole ? *locationID : 0},
        {kIsUSB, true},
        {kIsNetwork, false},
        {kDeviceURI, uri},
        {kIPAddressList, Value::array()},
        {device_key::kIsEnableAirPrint, false},
    });
    if (!deviceTypeByUSB.isNone()) record.set(device_key::kConnectedDeviceTypeByUSB, deviceTypeByUSB);
    return record;
}

// What the browsers hold instead of the aggregator, so that they do not
// keep it alive in turn; cleared when it goes.
class QVBonjourSearch::Forwarder final : public QVBonjourObserver {
public:
    explicit Forwarder(QVBonjourSearch* search) : search_(search) {}
    void clear() { search_ = nullptr; }
    void addBonjourService(const QVNetServiceRef& s) override {
        if (search_) search_->addBonjourService(s);
    }
    void removeBonjourService(const QVNetServiceRef& s) override {
        if (search_) search_->removeBonjourService(s);
    }
    void resolvedBonjourService(const QVNetServiceRef& s) override {
        if (search_) search_->resolvedBonjourService(s);
    }

private:
    QVBonjourSearch* search_;
};

QVBonjourSearch::QVBonjourSearch() : forwarder_(std::make_shared<Forwarder>(this)) {}

QVBonjourSearch::~QVBonjourSearch() {
    stopBrowsing();
    forwarder_->clear();
    observers_.clear();
}

void QVBonjourSearch::addBonjourService(const QVNetServiceRef&) {}

void QVBonjourSearch::removeBonjourService(const QVNetServiceRef& service) {
    if (!complete(service)) return;
    const Value device = QVDevice::initWithService(service, supportTypes(service->name(), service->domain()));
    const bool listed = std::any_of(browsers_.begin(), browsers_.end(), [&](const auto& b) {
        return b->isServiceContained(service->name(), service->type(), service->domain());
    });
    auto observers = observers_;
    for (auto& o : observers) {
        if (listed)
            o->updateQVDevice(device);
        else
            o->removeQVDevice(device);
    }
}

void QVBonjourSearch::resolvedBonjourService(const QVNetServiceRef& service) {
    if (!complete(service)) return;
    const Value device = QVDevice::initWithService(service, supportTypes(service->name(), service->domain()));
    const bool resolvedBefore = std::any_of(browsers_.begin(), browsers_.end(), [&](const auto& b) {
        return b->didServiceResolved(service->name(), service->type(), service->domain());
    });
    auto observers = observers_;
    for (auto& o : observers) {
        if (resolvedBefore)
            o->updateQVDevice(device);
        else
            o->addQVDevice(device);
    }
}

void QVBonjourSearch::addQVDeviceObserver(std::shared_ptr<QVDeviceObserver> observer) {
    if (observer) observers_.push_back(std::move(observer));
}

void QVBonjourSearch::removeQVDeviceObserver(const std::shared_ptr<QVDeviceObserver>& observer) {
    std::erase(observers_, observer);
}

void QVBonjourSearch::startBrowsing() {
    stopBrowsing();
    for (const auto& type : wizardBrowseTypes()) {
        auto browser = std::make_unique<QVBonjour>(type);
        browser->addQVBonjourObserver(forwarder_);
        browser->startBrowsing();
        browsers_.push_back(std::move(browser));
    }
}

void QVBonjourSearch::stopBrowsing() {
    auto browsers = std::move(browsers_);
    browsers_.clear();
    for (auto& b : browsers) {
        b->stopBrowsing();
        b->removeQVBonjourObserver(forwarder_);
    }
}

Value QVBonjourSearch::supportTypes(std::optional<std::string_view> name,
                                    std::optional<std::string_view> domain) const {
    Value types = Value::array();
    if (!name) return types;
    for (const auto& b : browsers_)
        if (b->type() && b->isServiceContained(name, *b->type(), domain)) types.append(*b->type());
    return types;
}

}  // namespace qv::airwizard
