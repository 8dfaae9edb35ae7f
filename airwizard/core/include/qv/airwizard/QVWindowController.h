#pragma once
// The wizard's window and the state machine that leads through it: the
// current window code, the first one, the history of codes shown, the Next
// table and Back; the auxiliary windows, the progress sheet and the modal
// dialogs as states. Notices that arrive while a modal dialog or the sheet
// is up wait in a queue and are delivered in order when it ends.

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardPorts.h"
#include "qv/airwizard/WizardWindows.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::airwizard {

// Texts by key from the application's own strings, the key itself as the
// fallback (Cancel and Finish have fallbacks of their own).
class WizardTexts {
public:
    explicit WizardTexts(std::shared_ptr<const Bundle> application) : application_(std::move(application)) {}
    std::string text(const std::string& key, const std::string& fallback = {}) const;
    // Several keys' texts joined by line feeds.
    std::string joined(const std::vector<const char*>& keys) const;
    std::string picturePath(const std::string& name) const;

private:
    std::shared_ptr<const Bundle> application_;
};

class QVWindowController {
public:
    // What a held notice is: a device report waits out the modal dialogs and
    // the sheet; a report of the automatic setup only the modal dialogs
    // (it is what ends the sheet).
    enum class NoticeKind { Device, Worker };

    // None without a configuration. Loads the texts into the view.
    static std::unique_ptr<QVWindowController> initWithWizInfo(const QVWirelessWizInfo* info, QVWizardView& view,
                                                               NotificationCenter& center, RunLoop& mainLoop);
    QVWindowController(const QVWirelessWizInfo& info, QVWizardView& view, NotificationCenter& center,
                       RunLoop& mainLoop);
    ~QVWindowController();
    QVWindowController(const QVWindowController&) = delete;
    QVWindowController& operator=(const QVWindowController&) = delete;

    void setLocalizedMessages();
    void setFirstWindowCode();
    int firstWindowCode() const { return firstWindowCode_; }
    int windowCode() const { return windowCode_; }
    void setWindowCode(int code) { windowCode_ = code; }
    bool checkEndWindow() const { return windowCode_ == kWinEnd; }
    const std::vector<int>& history() const { return history_; }

    void setDefaultWindow();
    void displayWindow();
    void displayNextWindow();
    void displayBackWindow();
    void setNextWinCode(const std::string& modelType);
    void displayCancelWindow();
    void showWindow();
    void orderOutWindow();
    void closeWindow();

    bool isWiFiInfoExist() const { return isWiFiInfoExist_; }
    void setIsWiFiInfoExist(bool v) { isWiFiInfoExist_ = v; }
    const Value& MacWiFiInfo() const { return macWiFiInfo_; }
    void setMacWiFiInfo(Value v) { macWiFiInfo_ = std::move(v); }
    bool isConnectComplete() const { return isConnectComplete_; }
    bool isSettingComplete() const { return isSettingComplete_; }

    // The selected row of a code's choice (none when nothing is selected).
    std::optional<int> selectedRow(int code) const;
    std::optional<int> winSW_USBMatrix() const { return selectedRow(kWinSW_USB); }
    std::optional<int> winSW_USBCPASMatrix() const { return selectedRow(kWinSW_USBCPAS); }
    bool isWinSW_USBMatrixRowUseUSB() const { return winSW_USBMatrix() == 1; }
    bool isWinSW_USBCPASMatrixRowUseUSB() const { return winSW_USBCPASMatrix() == 0; }
    bool boxTicked(int code) const;

    void startWindowMessageDebug();
    void debugNextButton();
    void debugBackButton();

    // What the window reports.
    void nextbutton();
    void finishbutton();
    void backbutton();
    void launchHelp();
    void cancelButton();
    void resumeButton();
    void exitButton();
    void infoButton();
    void infoWinOKButton();
    // A row chosen on the page of `code`; the buttons follow where they depend on it.
    void selectRow(int code, int row);
    void checkconfirm(int code, bool ticked);

    // Runs `notice` now, or when the modal dialog or sheet now up has ended.
    void deliver(NoticeKind kind, std::function<void()> notice);
    bool modalRunning() const { return modal_ != 0; }
    bool sheetRunning() const { return sheetUp_; }
    // Which auxiliary window runs modally now (0: none).
    int modalWindow() const { return modal_; }

    // Called when the exit dialog's Exit is pressed.
    void setExitHandler(std::function<void()> handler) { exitHandler_ = std::move(handler); }

    const QVWirelessWizInfo& mQVWirelessWizInfo() const { return info_; }

private:
    void showCode();
    void refreshButtons();
    void displayModalWindow(int code);
    void endModal();
    void connectionCheckByNotificationConnectMachineEnd(bool found);
    void connectionCheckByNotificationWifiSettingsEnd(bool written);
    void flushHeld();
    bool blocked() const { return modal_ != 0 || sheetUp_; }

    const QVWirelessWizInfo& info_;
    QVWizardView& view_;
    NotificationCenter& center_;
    RunLoop& mainLoop_;
    WizardTexts texts_;

    int windowCode_ = 0;
    int firstWindowCode_ = 0;
    std::vector<int> history_;
    bool isWiFiInfoExist_ = false;
    Value macWiFiInfo_;
    bool isConnectComplete_ = false;
    bool isSettingComplete_ = false;
    std::map<int, std::optional<int>> rows_;
    std::map<int, bool> boxes_;

    int modal_ = 0;
    bool sheetUp_ = false;
    bool stepper_ = false;
    std::deque<std::pair<NoticeKind, std::function<void()>>> held_;
    bool flushing_ = false;
    std::function<void()> exitHandler_;

    std::vector<NotificationCenter::Token> tokens_;
    // Cleared on destruction, so a hop to the main thread that is still
    // queued finds nobody.
    std::shared_ptr<QVWindowController*> self_;
};

}  // namespace qv::airwizard
