#include "qv/discovery/QVBonjourSearch.h"

#include "qv/Bundle.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/MediaPath.h"
#include "qv/media/QVCD.h"

#include <algorithm>

namespace qv {

// What the browsers hold instead of the aggregator itself, so that browsers
// kept by the aggregator do not keep it alive in turn; cleared when the
// aggregator stops.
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

namespace {

bool complete(const QVNetServiceRef& s) {
    return s && !s->name().empty() && !s->type().empty() && !s->domain().empty();
}

// The media's common "BonjourNetwork" type, read the setup wizard's way.
std::optional<std::string> commonBonjourType() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return std::nullopt;
    const Value* relative = bundle->infoDictionary().find("CommonResourcePath");
    if (!relative || !relative->isString() || !MediaPath::staysOnMedia(relative->asString())) return std::nullopt;
    const std::string path = QVCD::convertRelativePathToFullPath(relative->asString());
    if (path.empty()) return std::nullopt;
    auto common = Value::readPlistFile(path, MediaPath::kMaxListBytes);
    if (!common) return std::nullopt;
    const Value* type = common->find("BonjourNetwork");
    if (!type || !type->isString()) return std::nullopt;
    return type->asString();
}

}  // namespace

QVBonjourSearch::QVBonjourSearch(DeviceRecord record)
    : forwarder_(std::make_shared<Forwarder>(this)), record_(record) {}

QVBonjourSearch::~QVBonjourSearch() {
    stopBrowsing();
    forwarder_->clear();
    observers_.clear();
    browsers_.clear();
}

void QVBonjourSearch::notifyUpdateToQVDeviceObserver(const Value& device) {
    auto observers = observers_;
    for (auto& o : observers) o->updateQVDevice(device);
}

void QVBonjourSearch::notifyRemoveToQVDeviceObserver(const Value& device) {
    auto observers = observers_;
    for (auto& o : observers) o->removeQVDevice(device);
}

void QVBonjourSearch::notifyAddToQVDeviceObserver(const Value& device) {
    auto observers = observers_;
    for (auto& o : observers) o->addQVDevice(device);
}

void QVBonjourSearch::addBonjourService(const QVNetServiceRef&) {}

void QVBonjourSearch::removeBonjourService(const QVNetServiceRef& service) {
    if (!complete(service)) return;
    const Value device = record_(service, supportTypes(service->name(), service->domain()));
    const auto listing = std::count_if(browsers_.begin(), browsers_.end(), [&](const auto& b) {
        return b->isServiceContained(service->name(), service->type(), service->domain());
    });
    // Still listed: the machine is reachable on another interface.
    if (listing > 0)
        notifyUpdateToQVDeviceObserver(device);
    else
        notifyRemoveToQVDeviceObserver(device);
}

void QVBonjourSearch::resolvedBonjourService(const QVNetServiceRef& service) {
    if (!complete(service)) return;
    const Value device = record_(service, supportTypes(service->name(), service->domain()));
    const auto resolved = std::count_if(browsers_.begin(), browsers_.end(), [&](const auto& b) {
        return b->didServiceResolved(service->name(), service->type(), service->domain());
    });
    if (resolved == 0)
        notifyAddToQVDeviceObserver(device);
    else
        notifyUpdateToQVDeviceObserver(device);
}

void QVBonjourSearch::addQVDeviceObserver(std::shared_ptr<QVDeviceObserver> observer) {
    if (observer) observers_.push_back(std::move(observer));
}

void QVBonjourSearch::removeQVDeviceObserver(const std::shared_ptr<QVDeviceObserver>& observer) {
    std::erase(observers_, observer);
}

void QVBonjourSearch::startBrowsing() {
    auto type = commonBonjourType();
    stopBrowsing();
    auto browser = std::make_unique<QVBonjour>(type);
    browser->addQVBonjourObserver(forwarder_);
    browser->startBrowsing();
    browsers_.push_back(std::move(browser));
}

void QVBonjourSearch::startBrowsing(const std::vector<std::string>& types) {
    stopBrowsing();
    for (const auto& type : types) {
        auto browser = std::make_unique<QVBonjour>(type);
        browser->addQVBonjourObserver(forwarder_);
        browser->startBrowsing();
        browsers_.push_back(std::move(browser));
    }
}

void QVBonjourSearch::stopBrowsing() {
    // Stopped browsers list nothing and report nothing: they go too.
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

}  // namespace qv
