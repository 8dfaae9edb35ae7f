#pragma once
// The launcher's page flow: the version check, the pages in their order,
// the timed network searches with their sheet, the hand-off file, the
// installer run, the start of the setup wizard and the wireless LAN wizard.
//
// Everything runs on the main thread. Waits (the search, the installer run,
// the wireless wizard) are states of the flow stepped by timers of the main
// run loop; nothing here reads the view from another thread.

#include "qv/Process.h"
#include "qv/RunLoop.h"
#include "qv/UserDefaults.h"
#include "qv/Value.h"
#include "qv/welcomer/ConnectionDeviceView.h"
#include "qv/welcomer/ConnectionTypeView.h"
#include "qv/welcomer/LauncherPage.h"
#include "qv/welcomer/LogAgreementView.h"
#include "qv/welcomer/ModelListView.h"
#include "qv/welcomer/QVInstallerInfo.h"
#include "qv/welcomer/SystemVersionCheck.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {
class NotificationCenter;
class QVLogController;
}  // namespace qv

namespace qv::welcomer {

// The four buttons, left to right.
enum class Button { LeftMost = 0, Left = 1, Right = 2, RightMost = 3 };

struct ButtonState {
    bool shown = false;
    std::string title;
    bool enabled = true;
    bool operator==(const ButtonState&) const = default;
};

enum class PageKind { None, LogAgreement, ModelList, ConnectionType, ConnectionDevice, ChooseDevice };

// A device list page as the flow drives it (one for wireless, one for wired
// LAN, both kept for the whole run).
class DeviceListPage : public LauncherPage {
public:
    std::string_view pageName() const override { return "ChooseDeviceView"; }
    virtual void setSearchModelList(const Value& models) = 0;
    virtual void startBrowsing() = 0;
    virtual void stopBrowsing() = 0;
    virtual std::size_t deviceArrayControllerCnt() const = 0;
    // The selected row ({"device", "location", "interface", "qvdevice"}), or none.
    virtual Value choosedDevice() const = 0;
    // Re-posts the Next enable state for the current selection.
    virtual void checkSelectDeviceState() = 0;
    virtual void deviceListPopupButtonEnable(bool enable) = 0;
    virtual void progressON(bool on) = 0;
};

// The launcher's window and application as the flow sees them.
class WelcomerViewPort : public AlertPort {
public:
    virtual void setWindowTitle(const std::string& title) = 0;
    // Shown scaled to fill both axes; a missing file shows nothing.
    virtual void setBackGroundView(const std::filesystem::path& image) = 0;
    // About, Hide, Hide Others, Show All, Quit.
    virtual void setAppMenuTitles(const std::vector<std::string>& titles) = 0;

    // Each loads a fresh page into the page area, replacing the one shown,
    // and returns its model (valid until the next page is shown).
    virtual LogAgreementView& showLogAgreementView() = 0;
    virtual ModelListView& showModelListView() = 0;
    virtual ConnectionTypeView& showConnectionTypeView() = 0;
    virtual ConnectionDeviceView& showConnectionDeviceView() = 0;
    // Shows the kept device page (0 wireless, 1 wired).
    virtual void showChooseDeviceView(std::size_t index) = 0;

    virtual void setButton(Button button, const ButtonState& state) = 0;
    virtual void setCanWindowClose(bool can) = 0;
    // A sheet on the window; `done` gets the index of the button pressed.
    // It does not block: the flow goes on when `done` runs.
    virtual void showSheet(const AlertText& sheet, std::function<void(int)> done) = 0;

    virtual void closeWindow() = 0;
    virtual void hideApplication() = 0;
    virtual void unhideApplication() = 0;
    // Unhide, activate, window to the front and key.
    virtual void moveAppToFront() = 0;
    virtual void quit() = 0;
};

// Child programs: started from an argument vector, their end asked for
// without blocking.
class ProcessRunnerPort {
public:
    using Handle = std::int64_t;
    virtual ~ProcessRunnerPort() = default;
    // A program the flow waits for; none when it could not be started.
    virtual std::optional<Handle> start(const std::vector<std::string>& argv) = 0;
    // Its status once it has ended, none while it runs.
    virtual std::optional<ExitStatus> poll(Handle handle) = 0;
    // A program nobody waits for; false when it could not be started.
    virtual bool launch(const std::vector<std::string>& argv) = 0;
};

// The real runner: posix_spawn, and waitpid without blocking. Programs
// started by launch() are reaped when they end, as long as the runner lives.
class SystemProcessRunner : public ProcessRunnerPort {
public:
    ~SystemProcessRunner() override;
    std::optional<Handle> start(const std::vector<std::string>& argv) override;
    std::optional<ExitStatus> poll(Handle handle) override;
    bool launch(const std::vector<std::string>& argv) override;

private:
    void reapLaunched();
    std::vector<pid_t> launched_;
};

// The hand-off and package-selection files of one vendor.
class HandOffStorePort {
public:
    virtual ~HandOffStorePort() = default;
    // Removes both files where they exist; creates nothing.
    virtual void removeStaleFiles() = 0;
    virtual bool writeInstmodel(const Value& contents) = 0;
    virtual bool writePackageInfo(const Value& contents) = 0;
};

class VendorHandOffStore : public HandOffStorePort {
public:
    explicit VendorHandOffStore(std::string vendor) : vendor_(std::move(vendor)) {}
    void removeStaleFiles() override;
    bool writeInstmodel(const Value& contents) override;
    bool writePackageInfo(const Value& contents) override;

private:
    std::string vendor_;
};

// Opening addresses and files with the desktop's handlers.
class URLOpenerPort {
public:
    virtual ~URLOpenerPort() = default;
    virtual bool openURL(const std::string& url) = 0;
    // The printer settings (system-config-printer, else CUPS's own pages).
    virtual bool openPrinterSettings() = 0;
};

class DesktopURLOpener : public URLOpenerPort {
public:
    bool openURL(const std::string& url) override;
    bool openPrinterSettings() override;
};

// What the flow reads from the media and the system, once at start.
struct LauncherMediaInfo {
    std::shared_ptr<QVInstallerInfo> installerInfo;
    Value cdSummary;  // launcher CD summary with "CD Model Type"
    // Launcher model summary of a name.
    std::function<Value(const std::string&)> modelSummary;
    std::string vendorName;  // blanks removed
    std::vector<std::string> systemVersion;
    bool testing = false;
    std::string bundleName;  // "CFBundleName"
    std::filesystem::path backgroundImage;
    // The installer command without the package path, which is appended.
    std::vector<std::string> installerCommand;
    // The language and country codes of the current locale, lower case.
    std::string languageCode, countryCode;

    // From the running launcher's bundle and the media.
    static LauncherMediaInfo fromMedia();
};

// The settings identifier and key of the installer command, and its default.
inline constexpr const char* kWelcomerSettingsIdentifier = "com.Quorvel.Welcomer";
inline constexpr const char* kInstallerCommandKey = "InstallerCommand";
std::vector<std::string> defaultInstallerCommand();
// The setting when it is a non-empty array of non-empty texts, else the default.
std::vector<std::string> installerCommandSetting();

// The media's "BonjourNetwork" as the browser needs it: "_pdl-datastream._tcp"
// and "_pdl-datastream._tcp." name the same type, and only the second form
// matches what the browser reports. Empty stays empty.
std::string fullyQualifiedServiceType(std::string_view type);

// The executable of an application bundle: Contents/MacOS/<CFBundleExecutable>,
// or the bundle's name without ".app"; none when it is no regular,
// executable file.
std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& bundle);

struct WelcomerPorts {
    WelcomerViewPort* view = nullptr;
    RunLoop* loop = nullptr;
    ProcessRunnerPort* processes = nullptr;
    HandOffStorePort* handOff = nullptr;
    URLOpenerPort* urls = nullptr;
    UserDefaults* defaults = nullptr;
    QVLogController* usage = nullptr;
    // Where the device pages post; the flow observes it while it lives.
    NotificationCenter* notifications = nullptr;
    // Makes one device page; called twice at creation ("IsFirstFlag" true
    // for the wireless page, then false for the wired one).
    std::function<std::unique_ptr<DeviceListPage>()> makeDeviceListPage;
    // Log lines ("! " first for errors); standard error when empty.
    std::function<void(std::string_view)> log;
};

class WelcomerAppDelegate {
public:
    // Steps of the timed waits, in seconds.
    static constexpr int kWirelessSearchStep = 2;
    static constexpr int kSheetSearchStep = 4;
    static constexpr int kMaxSearchSleeps = 5;
    static constexpr std::chrono::milliseconds kProcessPollInterval{100};

    WelcomerAppDelegate(WelcomerPorts ports, LauncherMediaInfo media);
    ~WelcomerAppDelegate();
    WelcomerAppDelegate(const WelcomerAppDelegate&) = delete;
    WelcomerAppDelegate& operator=(const WelcomerAppDelegate&) = delete;

    // Life cycle.
    void awakeFromNib();
    // False when the system is not supported: the alert was shown and the
    // launcher quits.
    bool applicationWillFinishLaunching();
    void applicationDidFinishLaunching();
    bool windowShouldClose() const { return canWindowClose; }
    static bool applicationShouldTerminateAfterLastWindowClosed() { return true; }

    // Buttons.
    void leftMostButtonClicked();
    void leftButtonClicked();
    void rightButtonClicked();
    void rightMostButtonClicked();

    // Notifications of the device pages.
    void launchWLANToolManually();
    void showProgressAtChooseDeviceViewByRefresh(int waitTime);
    void setButtonEnable();
    void setButtonDisable();

    // Interface code of a model: 16 - (8U + 4E + 2W + B).
    int isIFType(const std::string& model) const;
    int checkIF(const std::vector<std::string>& models) const;
    bool isSupportWirelessNetwork(const std::vector<std::string>& models) const;

    // Hand-off dictionaries.
    static Value instmodelPlistAsInterface(const std::optional<std::string>& model,
                                           const std::optional<std::string>& interface, const Value* device);
    static Value instmodelPlistBluetooth(const std::optional<std::string>& model);
    static Value instmodelPlistNotWiFi(const std::string& model);
    bool copyCDInfo();

    // The device-not-found sheet and the support FAQ address.
    AlertText deviceNotFoundSheet() const;
    std::string FAQ_URL() const;

    // What the flow shows and holds, for the views and tests.
    PageKind currentPage() const { return page_; }
    const ButtonState& button(Button b) const { return buttons_[static_cast<int>(b)]; }
    bool isWaiting() const { return wait_ != WaitKind::None; }
    bool isSearching() const { return wait_ == WaitKind::Search; }
    // The launcher has quit (or is quitting after the hand-over).
    bool isFinished() const { return finished_; }
    const std::optional<std::string>& choosedModel() const { return mChoosedModel; }
    bool isFromWifi() const { return mIsFromWifi; }
    bool isWLANTool() const { return mIsWLANTool; }
    DeviceListPage& deviceListPage(std::size_t index) { return *mArray.at(index); }
    ConnectionTypeView* connectionTypeView() const { return connectionType_; }
    ModelListView* modelListView() const { return modelList_; }

private:
    enum class WaitKind { None, Search, Installer, WLANTool };
    enum class SearchKind { Wireless, Sheet };

    void logLine(std::string_view line);
    void sendLog(std::string_view key, const Value& value);
    std::vector<std::string> containedModels() const;

    void nextViewOfLogAgreement();
    void showLogAgreementView();
    void showModelListView();
    void showConnectionTypeView(int interfaceCode);
    void showConnectionDeviceView();
    void showChooseDeviceView(bool fromConnectionPage);
    void showConnectionPageAgain();

    void setModelListViewButton();
    void setConnentionTypeViewButton();
    void setConnectDeviceViewButton();
    void setChooseDeviceViewButton();
    void setAllButtonDisable();
    void setAllButtonEnable();
    void setButtonState(Button b, bool shown, const char* key, const char* defaultTitle);
    void pushButton(Button b);

    // Waits.
    void showProgress(SearchKind kind, int step);
    void waitDeviceSearchTask();
    void endSearchWait();
    void showProgressAtChooseDeviceView(int step);
    void showListAlertSheet();

    void writeInstmodel(const Value& contents);
    void beginInstallDevice();
    void performInstallDevice();
    void installerPoll();
    void launchOnboarder();
    void performOnboarder();
    void launchWLANTool(bool automatic);
    void performLaunchWLANTool(bool automatic);
    void wlanToolPoll();
    void wlanToolEnded(int status);
    void customSetupPrinter();
    void moveAppToFront();
    void close();

    RunLoop::Id after(std::chrono::milliseconds delay, std::function<void()> fn);
    void cancelTimers();

    WelcomerPorts ports_;
    LauncherMediaInfo media_;

    bool canWindowClose = true;
    std::optional<std::string> mChoosedModel;
    std::size_t mContainedModelCount = 0;
    bool mIsFromWifi = false;
    bool mIsWLANTool = false;
    std::array<std::unique_ptr<DeviceListPage>, 2> mArray;
    DeviceListPage* mChooseDeviceViewController = nullptr;
    DeviceListPage* mChooseDeviceViewControllerForLan = nullptr;

    PageKind page_ = PageKind::None;
    LauncherPage* pageModel_ = nullptr;
    ModelListView* modelList_ = nullptr;
    ConnectionTypeView* connectionType_ = nullptr;
    std::array<ButtonState, 4> buttons_;
    std::array<ButtonState, 4> savedButtons_;

    WaitKind wait_ = WaitKind::None;
    SearchKind searchKind_ = SearchKind::Sheet;
    int searchStep_ = 0;
    int searchSleeps_ = 0;
    std::optional<ProcessRunnerPort::Handle> child_;
    bool wlanAutomatic_ = false;
    bool quitting_ = false;
    bool finished_ = false;
    std::vector<RunLoop::Id> timers_;
    std::vector<std::uint64_t> observers_;
    // Cleared when the flow goes, so a timer that still fires does nothing.
    std::shared_ptr<WelcomerAppDelegate*> self_;
};

}  // namespace qv::welcomer
