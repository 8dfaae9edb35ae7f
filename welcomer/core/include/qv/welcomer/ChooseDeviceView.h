#pragma once
// The launcher's network device list: the machines the Bonjour search
// reports that are of a chosen model and, asked over SNMP, say that their
// active interface is of the page's kind (wired or wireless). Two pages
// live for the whole run; this is the page's logic, which its view shows.
//
// Everything here runs on the main thread except the interface tests: those
// run on one worker thread of the page, in the order the records were
// reported, and their results come back to the main thread's run loop.

#include "qv/Clock.h"
#include "qv/RunLoop.h"
#include "qv/UserDefaults.h"
#include "qv/Value.h"
#include "qv/discovery/QVBonjourSearch.h"
#include "qv/snmp/Community.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::welcomer {

// Row keys.
inline constexpr const char* kRowDevice = "device";
inline constexpr const char* kRowLocation = "location";
inline constexpr const char* kRowInterface = "interface";
inline constexpr const char* kRowQVDevice = "qvdevice";

// The launcher's extra key of the device record.
inline constexpr const char* kDeviceModelName = "model name";

// Notifications the page posts on the default center.
inline constexpr const char* kLaunchWLANToolNotification = "addNotificationLaunchWLANTool";
inline constexpr const char* kDeviceWaitNotification = "notificationDeviceWait";
inline constexpr const char* kNextButtonEnableNotification = "notificationNextButtonEnable";
inline constexpr const char* kNextButtonDisableNotification = "notificationNextButtonDisable";

// User defaults the page reads.
inline constexpr const char* kIsFirstFlagDefault = "IsFirstFlag";
inline constexpr const char* kIsFromWifiDefault = "IsFromWifi";

// The object identifier a machine reports its active interface under:
// 1 wired LAN, 2 or 3 wireless.
inline constexpr const char* kActiveIFObjectID = "1.3.6.1.4.1.32473.2.4.4.1240.1.2.0";

// The launcher's form of the device record: the network record plus
// "model name" ("<USB_MFG> <USB_MDL>" when the service gives both).
class LauncherDevice {
public:
    LauncherDevice() = delete;
    static Value initWithService(const QVNetServiceRef& service, const Value& types);
};

// One ActiveIF GET (the table GET, at most two attempts): the value, or none
// when no result came; `connectionError` when an exchange failed.
struct ActiveIFAnswer {
    std::optional<std::int64_t> value;
    bool connectionError = false;
};
using ActiveIFRequest = std::function<ActiveIFAnswer(const std::string& host, QVSNMPCommunityKind community)>;
// The library's: a one-entry request table over UDP, carrying `community`.
ActiveIFAnswer requestActiveIF(const std::string& host, QVSNMPCommunityKind community);

// The interface test of one record on the calling thread: every address in
// order, up to three tries 20 ms apart each; a try that comes before any
// failed exchange for its address decides, else the last try's value does.
// `stop` (when given) ends it early with false.
bool testActiveInterface(const Value& record, bool wireless, QVSNMPCommunityKind community,
                         const ActiveIFRequest& request, Clock& clock, const std::atomic<bool>* stop = nullptr);

// The OEM edition's machines are asked with its own community.
QVSNMPCommunityKind communityFor(const Value& record);

// What the page needs from the launcher.
struct ChooseDevicePorts {
    RunLoop* mainLoop = nullptr;  // the main thread's run loop
    Clock* clock = nullptr;       // for the pauses between tries
    UserDefaults* defaults = nullptr;
    // The launcher CD summary's "bonjour service type for browsing", read
    // at every start of browsing.
    std::function<std::string()> browsingType;
    // The wireless LAN wizard's display name (its bundle's
    // "CFBundleDisplayName"), for the wireless page's menu.
    std::function<std::string()> wirelessWizardName;
    // Defaults to requestActiveIF.
    ActiveIFRequest activeIF;
};

class ChooseDeviceView {
public:
    enum class MenuAction { Airwizard, Refresh };
    struct MenuItem {
        std::string title;
        MenuAction action;
    };

    explicit ChooseDeviceView(ChooseDevicePorts ports);
    ~ChooseDeviceView();  // stops browsing and its worker
    ChooseDeviceView(const ChooseDeviceView&) = delete;
    ChooseDeviceView& operator=(const ChooseDeviceView&) = delete;

    // Page set-up: texts, menu (by "IsFirstFlag"), first row selected,
    // progress off.
    void awakeFromNib();

    void setSearchModelList(const Value& models);
    const Value& searchModelList() const { return searchModelList_; }

    void startBrowsing();
    void stopBrowsing();
    bool isBrowsing() const { return search_ != nullptr; }
    void refreshBrowsing();
    void airwizardMenu();
    void perform(MenuAction action);

    // Device observer reports.
    void addQVDevice(const Value& device);
    void updateQVDevice(const Value& device);
    void removeQVDevice(const Value& device);

    void setServiceToList(const Value& device);
    void removeServiceFromList(const Value& device);
    bool doesMatchedModel(const Value& device) const;

    // Safe from any thread (the launcher's search wait reads it from its
    // worker).
    std::size_t deviceArrayControllerCnt() const { return rowCount_.load(); }
    // The first selected row, or none.
    Value choosedDevice() const;
    void checkSelectDeviceState();
    void deviceListPopupButtonEnable(bool enable);
    void progressON(bool on);
    void sendLog();

    // For the view.
    const std::vector<Value>& rows() const { return rows_; }
    std::optional<std::size_t> selectedRow() const { return selected_; }
    void selectRow(std::optional<std::size_t> row);
    const std::vector<MenuItem>& menuItems() const { return menu_; }
    bool popupEnabled() const { return popupEnabled_; }
    bool progressShown() const { return progressShown_; }
    const std::string& titleText() const { return title_; }
    const std::string& progressText() const { return progressText_; }
    const std::vector<std::string>& columnTitles() const { return columnTitles_; }
    // Called on the main thread after every change the view shows.
    void setChangeHandler(std::function<void()> handler) { changed_ = std::move(handler); }

    // Interface tests queued or running whose results are still wanted;
    // safe from any thread. Stopping browsing drops them, so a wait that
    // wants their rows lets this reach 0 first.
    std::size_t interfaceTestsPending() const { return pendingCount_.load(); }

    // The row a record makes.
    static Value rowFor(const Value& device);

private:
    class Observer;
    struct Request {
        std::uint64_t id;
        Value device;
        bool wireless;
        QVSNMPCommunityKind community;
    };

    void queueInterfaceTest(const Value& device);
    void interfaceTestDone(std::uint64_t id, const Value& device, bool passed);
    void cancelTests(const std::string& deviceURI);
    void cancelAllTests();
    void workerLoop();
    void sortRows();
    void rowsChanged(const Value* keepSelected);
    void countsChanged();
    void notifyChanged();

    ChooseDevicePorts ports_;
    std::shared_ptr<Observer> observer_;
    std::unique_ptr<QVBonjourSearch> search_;
    Value searchModelList_ = Value::array();

    std::vector<Value> rows_;
    std::optional<std::size_t> selected_;
    std::vector<MenuItem> menu_;
    bool popupEnabled_ = true;
    bool progressShown_ = false;
    std::string title_, progressText_;
    std::vector<std::string> columnTitles_;
    std::function<void()> changed_;

    // Main thread: the tests whose results are wanted, by id, with their
    // device URIs.
    std::map<std::uint64_t, std::string> pending_;
    std::atomic<std::size_t> pendingCount_{0}, rowCount_{0};
    std::uint64_t nextId_ = 1;
    // The page as the worker's posts see it: cleared when it goes.
    std::shared_ptr<ChooseDeviceView*> self_;

    // Worker.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    std::atomic<bool> stopping_{false};
    std::thread worker_;
};

}  // namespace qv::welcomer
