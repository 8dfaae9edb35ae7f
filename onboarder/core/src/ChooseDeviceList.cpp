#include "qv/onboarder/ChooseDeviceList.h"

#include "qv/discovery/QVDevice.h"

#include <algorithm>

namespace qv::onboarder {

ChooseDeviceList::ChooseDeviceList(UsbWatcherPort& watcher, Value containedModels, NotificationCenter& center)
    : watcher_(watcher), containedModels_(std::move(containedModels)), center_(center) {}

ChooseDeviceList::~ChooseDeviceList() {
    if (addToken_ != 0) center_.removeObserver(addToken_);
    if (removeToken_ != 0) center_.removeObserver(removeToken_);
    if (browsing_) watcher_.stop();
}

void ChooseDeviceList::startBrowsing() {
    stopBrowsing();
    auto deliver = [this](bool added, const Notification& n) {
        const Value* device = n.get<Value>(kDeviceRecordKey);
        if (device == nullptr) return;  // a network browser's notice: not ours
        if (held_) {
            queued_.emplace_back(added, *device);
            return;
        }
        added ? addQVDevice(*device) : removeQVDevice(*device);
    };
    addToken_ = center_.addObserver(kAddNotificationInternal, [deliver](const Notification& n) { deliver(true, n); });
    removeToken_ =
        center_.addObserver(kRemoveNotificationInternal, [deliver](const Notification& n) { deliver(false, n); });
    browsing_ = true;
    NotificationCenter* center = &center_;
    auto post = [center](const char* name) {
        return [center, name](const Value& device) {
            center->post(name, {}, Notification::UserInfo{{kDeviceRecordKey, device}});
        };
    };
    watcher_.start(post(kAddNotificationInternal), post(kRemoveNotificationInternal));
}

void ChooseDeviceList::stopBrowsing() {
    if (addToken_ != 0) center_.removeObserver(addToken_);
    if (removeToken_ != 0) center_.removeObserver(removeToken_);
    addToken_ = removeToken_ = 0;
    if (browsing_) watcher_.stop();
    browsing_ = false;
}

void ChooseDeviceList::refreshBrowsing() {
    stopBrowsing();
    rows_.clear();
    queued_.clear();
    selected_ = 0;
    changed();
    startBrowsing();
}

void ChooseDeviceList::release() {
    held_ = false;
    while (!queued_.empty() && !held_) {
        auto [added, device] = std::move(queued_.front());
        queued_.pop_front();
        added ? addQVDevice(device) : removeQVDevice(device);
    }
}

bool ChooseDeviceList::doesMatchedModel(const Value& device) const {
    if (!device.isDict()) return false;
    const std::string name = device.getString(device_key::kUsbMFG) + " " + device.getString(device_key::kUsbMDL);
    if (mCurrentModel) return name == *mCurrentModel;
    for (const auto& model : containedModels_.asArray())
        if (model.isString() && model.asString() == name) return true;
    return false;
}

void ChooseDeviceList::addQVDevice(const Value& device) {
    if (doesMatchedModel(device)) setServiceToList(device);
}

void ChooseDeviceList::removeQVDevice(const Value& device) {
    if (doesMatchedModel(device)) removeServiceFromList(device);
}

DeviceRow ChooseDeviceList::rowFor(const Value& device) {
    DeviceRow row;
    row.device = device.getString(device_key::kDisplayName);
    row.qvdevice = device;
    return row;
}

void ChooseDeviceList::setServiceToList(const Value& device) {
    const DeviceRow row = rowFor(device);
    // Keep the selection on the same machine while rows move.
    std::optional<DeviceRow> keep = choosedDevice();
    std::erase(rows_, row);
    rows_.push_back(row);
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const DeviceRow& a, const DeviceRow& b) { return a.device < b.device; });
    selected_ = 0;
    if (keep)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] == *keep) selected_ = static_cast<int>(i);
    changed();
}

void ChooseDeviceList::removeServiceFromList(const Value& device) {
    const DeviceRow row = rowFor(device);
    std::optional<DeviceRow> keep = choosedDevice();
    if (std::erase(rows_, row) == 0) return;
    selected_ = 0;
    if (keep)
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i] == *keep) selected_ = static_cast<int>(i);
    changed();
}

void ChooseDeviceList::select(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < rows_.size()) selected_ = index;
}

std::optional<DeviceRow> ChooseDeviceList::choosedDevice() const {
    if (rows_.empty()) return std::nullopt;
    return rows_[static_cast<std::size_t>(std::clamp(selected_, 0, static_cast<int>(rows_.size()) - 1))];
}

std::optional<Value> ChooseDeviceList::usageEvent() const {
    auto row = choosedDevice();
    if (!row) return std::nullopt;
    std::string name = row->qvdevice.getString("model name");
    if (name.empty()) name = row->qvdevice.getString(device_key::kDisplayName);
    return Value::dict({{"Installer.Onbdr.DeviceName", name}});
}

void ChooseDeviceList::changed() {
    if (onChange) onChange();
}

}  // namespace qv::onboarder
