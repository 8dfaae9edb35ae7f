#pragma once
// The setup wizard's controller and the whole of its flow: the first page
// from the hand-off file or the media, page changes, the timed USB search
// (a 5 s timer on the main run loop, during which the list holds hot-plug
// notices), what follows once a machine is chosen, the four buttons, the
// firmware decision and quitting.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/onboarder/ChooseDeviceList.h"
#include "qv/onboarder/Pages.h"
#include "qv/onboarder/Ports.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::onboarder {

inline constexpr const char* kNotificationDeviceWait = "notificationDeviceWait";
inline constexpr const char* kNotificationNextButtonEnable = "notificationNextButtonEnable";
inline constexpr const char* kNotificationNextButtonDisable = "notificationNextButtonDisable";
inline constexpr const char* kNotificationPrinterAddButtonAction = "notificationPrinterAddButtonAction";

// The search wait, the delay before quitting, the front-move delay.
inline constexpr Clock::duration kDeviceSearchWait = std::chrono::seconds(5);
inline constexpr Clock::duration kQuitDelay = std::chrono::seconds(1);
inline constexpr Clock::duration kFrontDelay = std::chrono::milliseconds(100);
// How long the firmware decision waits for a check still running; the
// completion page follows when it has not answered by then.
inline constexpr Clock::duration kFirmCheckWait = std::chrono::seconds(30);

class OnboarderAppDelegate {
public:
    OnboarderAppDelegate(OnboarderView& view, OnboarderSystem& system, UsbWatcherPort& watcher, RunLoop& loop,
                         NotificationCenter& center = NotificationCenter::defaultCenter());
    ~OnboarderAppDelegate();
    OnboarderAppDelegate(const OnboarderAppDelegate&) = delete;
    OnboarderAppDelegate& operator=(const OnboarderAppDelegate&) = delete;

    // Start-up: window title, Dock entry, usage log, first page.
    void start();

    // The four buttons.
    void rightMostButtonClicked();
    void rightButtonClicked();
    void leftButtonClicked();
    void leftMostButtonClicked();

    // What the pages report.
    void deviceRowSelected(int index);
    void refreshClicked();              // the device list's Refresh command
    void printerAddClicked();           // the Add Printer page's button
    void pageButtonClicked(int index);  // a button of the other pages, from 0
    void sheetEnded(int returnCode);

    Page currentPage() const { return current_; }
    const ChooseDeviceList* deviceList() const { return list_.get(); }
    const std::optional<Value>& deviceInfo() const { return mQVDeviceInfo; }
    const std::optional<Value>& modelInfo() const { return mQVModelInfo; }
    bool searching() const { return searching_; }
    bool closed() const { return closed_; }
    // The current page's own state, for the pages that have one.
    OnboarderPage* currentPageModel() const { return pageModel_.get(); }
    std::optional<std::string> getCurrentModelName() const;

    // The sheet's message, for the view and tests.
    std::string deviceNotFoundMessage();

private:
    enum class Firm { NotStarted, Pending, Done };

    std::string T(std::string_view key, std::string_view fallback) { return system_.text(key, fallback); }
    bool cd(std::string_view key) const { return cd_.getBool(key); }
    bool model(std::string_view key) const { return mQVModelInfo && mQVModelInfo->getBool(key); }
    std::string modelType() const { return mQVModelInfo ? mQVModelInfo->getString("model type") : std::string(); }

    void setChooseDeviceViewButton();
    void setButtonCanselNext();
    void setCustomViewButton();
    void setCustomSetupViewButton();
    void setSetupCompleteViewButton();
    void setAllButtonsEnabled(bool enabled);

    void show(PageContent content, std::unique_ptr<OnboarderPage> model = nullptr);
    void showConnectionTypeView();
    void showChooseDeviceView(std::optional<std::string> modelName);
    void showPrinterAddView();
    void showSimplePage(Page page, std::string value = {});
    void showSupportStepView();
    void showSetupCompleteView();

    ChooseDeviceList& loadDeviceList(std::optional<std::string> modelName);
    void pushRows();

    // One wait at a time: false when one runs already.
    bool runSearchWait(std::function<void()> after);
    void showProgressAtChooseDeviceView();
    void searchBehindPage(std::optional<std::string> filter, std::function<void()> after);
    void researchUSBDevice(std::function<void()> after);
    void takeRow(const DeviceRow& row, bool modelFromCurrentName);

    void changeViewBySupportModelType();
    void showViewdDoseExistSupportAPP();
    void changeViewBySupportFirmUpdate(std::function<void()> done);
    void firmDecision();
    void afterPrinterAddSearch();
    void afterCloudSetting();

    void showListAlertSheet();
    void moveAppToFrontLater();
    void endNext();
    void quitMe();
    void close();
    void after(Clock::duration delay, std::function<void()> fn);

    OnboarderView& view_;
    OnboarderSystem& system_;
    UsbWatcherPort& watcher_;
    RunLoop& loop_;
    NotificationCenter& center_;
    std::vector<NotificationCenter::Token> tokens_;
    std::vector<RunLoop::Id> timers_;

    Value cd_;
    std::optional<Value> handOff_;
    std::optional<Value> mQVDeviceInfo;
    std::optional<Value> mQVModelInfo;
    Page current_ = Page::None;
    std::unique_ptr<OnboarderPage> pageModel_;
    std::unique_ptr<ChooseDeviceList> list_;
    bool listShown_ = false;

    Firm firm_ = Firm::NotStarted;
    std::optional<std::string> firmUpdateURL;
    std::function<void()> firmWaiter_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    bool nextBusy_ = false;
    bool searching_ = false;
    bool sheetUp_ = false;
    bool closed_ = false;
};

}  // namespace qv::onboarder
