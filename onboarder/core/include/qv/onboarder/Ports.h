#pragma once
// What the setup wizard's flow talks to: its window (a view of pages and
// four buttons), the USB watcher, and the rest of the system (media
// summaries, the hand-off file, helper applications, SNMP, usage log).
// The flow never touches a widget; tests give it fakes.

#include "qv/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::onboarder {

enum class Page {
    None,
    ConnectionTypeView,
    ChooseDeviceView,
    PrinterAddView,
    SetupBTView,
    ScanToView,
    DiscTaggerView,
    AppStoreView,
    SupportStepView,
    FirmUpdateView,
    CustomSetupView,
    SetupCompleteView,
};

const char* pageName(Page page);

enum class Button { LeftMost, Left, Right, RightMost };

class SupportStepView;

// One row of the device list: "device", "interface", "location", "qvdevice".
struct DeviceRow {
    std::string device;
    std::string interface = "USB";
    std::string location;
    Value qvdevice;
    bool operator==(const DeviceRow& o) const {
        return device == o.device && interface == o.interface && location == o.location && qvdevice == o.qvdevice;
    }
};

// What a page shows; the flow fills what the page needs.
struct PageContent {
    Page page = Page::None;
    std::string title;
    std::string description;
    std::string imagePath;          // connection page picture; empty: hidden
    std::string buttonTitle;        // the page's own button (Add Printer, Download, Update, Printer Setup)
    std::string secondButtonTitle;  // the custom-setup page's Scanner Setup
    std::string progressText;
    std::string refreshTitle;                  // device list's Refresh command
    std::vector<std::string> columnTitles;     // device list: device, connection, address
    std::string value;                         // model code, URL, model name or record name the page was handed
    std::shared_ptr<SupportStepView> support;  // the support page's model, handed its record
};

class OnboarderView {
public:
    virtual ~OnboarderView() = default;
    virtual void setWindowTitle(const std::string& title) = 0;
    // Replaces the page in the page area.
    virtual void showPage(const PageContent& content) = 0;
    virtual void setButton(Button button, bool visible, const std::string& title) = 0;
    virtual void setButtonEnabled(Button button, bool enabled) = 0;
    // The current page's spinner and "Please wait" text.
    virtual void progressON(bool on) = 0;
    virtual void deviceListPopupButtonEnable(bool enabled) = 0;
    virtual void setDeviceRows(const std::vector<DeviceRow>& rows, int selected) = 0;
    // A sheet with one button; the view calls sheetEnded() on the flow
    // when the user closes it.
    virtual void showSheet(const std::string& title, const std::string& message, const std::string& button) = 0;
    virtual void moveAppToFront() = 0;
    // The firmware page's Update button and its download progress.
    virtual void setPageButtonEnabled(bool enabled) { (void)enabled; }
    virtual void setDownloadProgress(bool visible, double percent) {
        (void)visible;
        (void)percent;
    }
    // Ends the application.
    virtual void terminate() = 0;
};

// The hot-plug watcher as the device list uses it: added first, removed
// second; machines already connected are reported during start().
class UsbWatcherPort {
public:
    using Callback = std::function<void(const Value& device)>;
    virtual ~UsbWatcherPort() = default;
    virtual bool start(Callback added, Callback removed) = 0;
    virtual void stop() = 0;
};

class OnboarderSystem {
public:
    virtual ~OnboarderSystem() = default;
    virtual Value cdInfo() = 0;
    virtual Value modelInfo(std::string_view name) = 0;
    // None when there is no readable hand-off file.
    virtual std::optional<Value> readHandOff() = 0;
    virtual Value handOffToDevice(const Value& handOff) = 0;
    virtual bool handOffExists() = 0;
    virtual void deleteHandOff() = 0;
    virtual std::string vendorName() = 0;
    virtual bool isTesting() = 0;
    virtual std::string bundleName() = 0;
    virtual std::string text(std::string_view key, std::string_view fallback) = 0;
    virtual std::string mediaImagePath(std::string_view fileName) = 0;
    virtual bool doseExistSupportAPP() = 0;
    virtual bool doesExistScannerSetupTool() = 0;
    virtual void customSetupPrinter() = 0;
    virtual void customSetupScanner() = 0;
    virtual void launchDoorkeep() = 0;
    virtual void launchPrinterBrowser() = 0;
    // `sendScanKey` of the scan-to page: 0 registered or nothing to do.
    virtual int sendScanKey(bool setName, const std::string& name, const Value& device) = 0;
    virtual void addToDock() = 0;
    // Blocking work done off the main thread; `done` runs on the main
    // thread afterwards.
    virtual void sendQOCServerSetting(const Value& device, bool check, std::function<void()> done) = 0;
    virtual void checkFirmUpdate(const Value& device, std::function<void(std::optional<std::string>)> done) = 0;
    // The machine's serial number for the support page (seconds over USB
    // or SNMP); `done` runs on the main thread.
    virtual void getSerialNumber(const Value& device, std::function<void(std::optional<std::string>)> done) = 0;
    virtual bool logAgreement() = 0;
    virtual bool isTrackingAllowed() = 0;
    virtual void setTracking(bool baseURLDeployment, bool allowed) = 0;
    virtual void setupLog(std::string_view appName, std::string_view page) = 0;
    virtual void usageEvent(const Value& event) = 0;
    virtual void openURL(const std::string& url) = 0;
    // The support site's FAQ addresses: a parameter from the media's common
    // list, and the address for a parameter and a model code.
    virtual std::optional<std::string> FAQParamator(std::string_view key) = 0;
    virtual std::string makeFAQ_URL(const std::optional<std::string>& param,
                                    const std::optional<std::string>& modelCode) = 0;
};

}  // namespace qv::onboarder
