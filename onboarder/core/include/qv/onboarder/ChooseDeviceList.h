#pragma once
// The device list page's model (`ChooseDeviceView`): the USB machines of the
// media's models that the hot-plug watcher reports, one row per machine,
// sorted by "device". Notices that arrive while the flow holds the list (a
// modal wait or sheet runs) are queued and applied, in order, on release.

#include "qv/NotificationCenter.h"
#include "qv/Value.h"
#include "qv/onboarder/Ports.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::onboarder {

inline constexpr const char* kAddNotificationInternal = "addNotificationInternal";
inline constexpr const char* kRemoveNotificationInternal = "removeNotificationInternal";
// The user-information key of the device record in those notices.
inline constexpr const char* kDeviceRecordKey = "QVDevice";

class ChooseDeviceList {
public:
    ChooseDeviceList(UsbWatcherPort& watcher, Value containedModels,
                     NotificationCenter& center = NotificationCenter::defaultCenter());
    ~ChooseDeviceList();
    ChooseDeviceList(const ChooseDeviceList&) = delete;
    ChooseDeviceList& operator=(const ChooseDeviceList&) = delete;

    void setModelName(std::optional<std::string> name) { mCurrentModel = std::move(name); }
    const std::optional<std::string>& modelName() const { return mCurrentModel; }
    void startBrowsing();
    void stopBrowsing();
    // Stop, empty, start again; the caller then runs its timed search.
    void refreshBrowsing();
    bool browsing() const { return browsing_; }

    bool doesMatchedModel(const Value& device) const;
    void addQVDevice(const Value& device);
    void removeQVDevice(const Value& device);

    void hold() { held_ = true; }
    void release();

    std::size_t deviceArrayControllerCnt() const { return rows_.size(); }
    const std::vector<DeviceRow>& rows() const { return rows_; }
    int selectedIndex() const { return rows_.empty() ? -1 : selected_; }
    void select(int index);
    // The selected row, none when the list is empty.
    std::optional<DeviceRow> choosedDevice() const;
    // {"Installer.Onbdr.DeviceName": the selected record's "model name"};
    // USB records carry none, so their display name stands in. None when
    // nothing is selected.
    std::optional<Value> usageEvent() const;

    // Called after every change of the rows.
    std::function<void()> onChange;

    static DeviceRow rowFor(const Value& device);

private:
    void setServiceToList(const Value& device);
    void removeServiceFromList(const Value& device);
    void changed();

    UsbWatcherPort& watcher_;
    Value containedModels_;
    NotificationCenter& center_;
    std::optional<std::string> mCurrentModel;
    std::vector<DeviceRow> rows_;
    int selected_ = 0;
    bool browsing_ = false;
    bool held_ = false;
    std::deque<std::pair<bool, Value>> queued_;  // true: added
    NotificationCenter::Token addToken_ = 0, removeToken_ = 0;
};

}  // namespace qv::onboarder
