#pragma once
// The tool's flow without widgets: the wizard window's page history and its
// four buttons, the eleven pages as models of their controls, the dialogs
// as descriptions, and the ports through which the flow asks its view
// (show, run a dialog, run a conversation behind the progress dialog) and
// the machine (scan, setting). The Qt layer draws the models and reports
// clicks and typing; tests drive the same flow with a fake view.

#include "qv/Value.h"
#include "qv/cablewise/KTRVRecords.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::cablewise {

class KTRVWindow;

// One cell of the network table: a text or an image name.
struct KTRVCell {
    std::string text;
    std::string image;
    friend bool operator==(const KTRVCell&, const KTRVCell&) = default;
};

// A control of a page as the view draws it. Labels, fields, buttons and
// check boxes use `text` (and `checked`); menus and choices `items` and
// `selected`; the table `headers`, `rows` and `selected`. A row of page
// 401 may carry a height and a vertical position (points from the bottom).
struct KTRVControl {
    std::string text;
    std::vector<std::string> items;
    std::vector<std::string> headers;
    std::vector<std::vector<KTRVCell>> rows;
    int selected = -1;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    int height = -1;
    int y = -1;
    // An image moved horizontally to the midpoint toward another control.
    std::string centreToward;
};

// A dialog as the view shows it. `code` is 9901 to 9905.
struct KTRVDialog {
    int code = 0;
    std::string title;
    std::string heading;
    std::string subtitle;
    std::string label;  // 9902: the network's label and name
    std::string text;
    std::vector<std::string> buttons;
};
// The index of the button that ended a dialog; a dialog closed otherwise
// counts as aborted.
inline constexpr int kKTRVDialogAborted = -1;

KTRVDialog KTRVCancelDialog();                                 // 9901: Resume, Exit
KTRVDialog KTRVUnsecuredDialog(const std::string& ssid);       // 9902: OK, Cancel
KTRVDialog KTRVUSBConnectionErrorDialog();                     // 9903: OK
KTRVDialog KTRVInvalidKeyDialog(int errorCode);                // 9904: OK
KTRVDialog KTRVProgressDialog(const std::string& windowCode);  // 9905

// What the flow asks of its view. Every call comes on the main thread.
class KTRVView {
public:
    virtual ~KTRVView() = default;
    // The page's view replaces the one shown; the window then draws the
    // models again (also after every call into the flow).
    virtual void showPage(const std::string& windowCode) = 0;
    // Modal; the index of the button that closed it, or kKTRVDialogAborted.
    virtual int runDialog(const KTRVDialog& dialog) = 0;
    // Runs `work` on a worker thread while the modal progress dialog is up
    // (it cannot be dismissed); returns on the main thread once it is done.
    virtual void runWithProgress(const KTRVDialog& progress, std::function<void()> work) = 0;
    // Shows the progress dialog, which closes itself after 2 s.
    virtual void showProgressBriefly(const KTRVDialog& progress) = 0;
    // Runs `task` from a timer of 0 s, after the current event.
    virtual void later(std::function<void()> task) = 0;
    // Opens a help file with the desktop's application for it.
    virtual void openHelp(const std::filesystem::path& file) = 0;
    // Ends the tool with `status` (the flow has done its clean-up).
    virtual void terminate(int status) = 0;
};

// The machine, as the worker threads talk to it.
class KTRVMachinePort {
public:
    virtual ~KTRVMachinePort() = default;
    virtual std::optional<Value> scan(std::int32_t& startStatus) = 0;
    virtual std::int32_t setting(KTRVSettingInfo& info) = 0;
};

struct KTRVConfig {
    bool debug = false;
    bool kite = false;
    bool welcome = false;                  // "-title"
    std::filesystem::path settingsFolder;  // holds the computer's settings file
    std::filesystem::path helpRoot;        // HelpFile.bundle's resource folder
    std::vector<std::string> preferredLanguages;
    std::string shortVersion = "1.0.0";
    std::string buildVersion = "1";
};

// The help folder of the preferred languages: the first language, tried as
// given and without its region ("de_DE" as "de-DE", then "de"; "zh_Hans"
// as "zh-Hans"); "eng" when nothing matches.
std::string KTRVHelpLanguage(const std::vector<std::string>& preferredLanguages);

// The text field formatter of the pages.
struct KTRVInputFormatter {
    // kDigits: the address page's octet fields, decimal digits only.
    enum Type { kASCII = 1, kUTF8Bytes = 2, kDigits = 3 };
    std::size_t maxLength = 0;
    int formatterType = kASCII;
    // Whether `proposed` may replace `previous` (a typed or pasted edit).
    bool isPartialStringValid(const std::string& previous, const std::string& proposed) const;
};

// The base of the pages.
class KTRVSubview {
public:
    KTRVSubview(KTRVWindow& window, std::string code, std::string titleKey, std::string helpFile, bool helpAndBack);
    virtual ~KTRVSubview() = default;

    void updateMainWindow();
    virtual void onShiftIn() {}
    virtual bool readyToNextWindow() { return true; }
    virtual void onShiftOut() {}
    virtual std::string nextWinCode() { return {}; }
    const std::string& currentWinCode() const { return windowCode; }
    virtual std::string getHelpFile() { return helpFile; }
    virtual void showResultAtSubview(const std::optional<Value>& /*result*/) {}

    // What the view reports.
    virtual void textChanged(const std::string& /*field*/) {}
    virtual void menuChosen(const std::string& /*menu*/) {}
    virtual void buttonClicked(const std::string& /*button*/) {}
    virtual void boxChecked(const std::string& /*box*/) {}
    virtual void choiceChosen(const std::string& /*choice*/) {}
    virtual void rowSelected(const std::string& /*table*/) {}

    KTRVControl& control(const std::string& name) { return controls[name]; }
    const std::map<std::string, KTRVControl>& allControls() const { return controls; }
    const KTRVInputFormatter* formatterOf(const std::string& field) const;

    std::string windowCode;
    std::string title;
    std::string helpFile;
    bool needHelpButtonFlg = false, enableHelpButtonFlg = true;
    bool needBackButtonFlg = false, enableBackButtonFlg = true;
    bool needNextButtonFlg = true, enableNextButtonFlg = true;
    bool needCancelButtonFlg = true, enableCancelButtonFlg = true;

protected:
    KTRVSettingInfo& info();
    KTRVUserSettings& user() { return *info().userSettings; }
    KTRVDeviceInfo& device() { return *info().deviceInfo; }
    bool debug() const;
    bool kite() const;
    // Next enabled, and the window's buttons follow at once.
    void setNextEnabled(bool enabled);
    void setLabel(const std::string& label, bool black);
    void focus(const std::string& name);
    void focusNext();

    KTRVWindow& window_;
    std::map<std::string, KTRVControl> controls;
    std::map<std::string, KTRVInputFormatter> formatters;
};

struct KTRVButton {
    bool shown = false;
    bool enabled = false;
    std::string title;
};

// The wizard window: history, buttons and the shared record.
class KTRVWindow {
public:
    KTRVWindow(KTRVConfig config, KTRVView& view);
    ~KTRVWindow();

    // The first page (101 with "-title" or in debug mode, else 301).
    void showFirstPage();

    void decorateWindowWithWinCode(const std::string& code);
    void decorateNextWindow();
    void decoratePreWindow();
    void showHelp();
    void cancelSetting();
    void showHelpWithFileName(const std::string& fileName);

    // A worker's result for `page` (on the main thread).
    void showWirelessNetworkResultAtWindow(KTRVSubview& page, const std::optional<Value>& result);
    // The two conversations, run behind the page's progress dialog.
    void getAndShowWirelessNetworkScanData(KTRVSubview& page);
    void setupAndShowWirelessNetworkSetting(KTRVSubview& page);

    // What the user did on the page shown. A typed text that its field's
    // formatter refuses is not taken (false); the view shows the model again.
    bool fieldEdited(const std::string& field, const std::string& text);
    void menuChosen(const std::string& menu, int index);
    void boxChecked(const std::string& box, bool on);
    void choiceChosen(const std::string& choice, int index);
    void rowSelected(const std::string& table, int row);
    void buttonClicked(const std::string& button);

    // The window was closed: the settings file goes, status 0.
    void windowClosed();
    // Ends the tool; the settings file is deleted first when `deleteFile`.
    void endTool(int status, bool deleteFile);
    bool ended() const { return exitStatus_.has_value(); }
    std::optional<int> exitStatus() const { return exitStatus_; }

    KTRVSubview* page(const std::string& code);
    KTRVSubview* currentPage() { return page(mNowCode_); }
    const std::string& mNowCode() const { return mNowCode_; }
    void setMNowCode(const std::string& code) { mNowCode_ = code; }
    const std::vector<std::string>& history() const { return mWinCodeHistory; }
    KTRVSettingInfo& settingInfo() { return settingInfo_; }
    const KTRVConfig& config() const { return config_; }
    KTRVView& view() { return view_; }
    void setMachine(KTRVMachinePort* machine) { machine_ = machine; }

    // The window's title field and buttons as the view draws them.
    std::string mMainWindowTitle;
    KTRVButton next, back, cancel, help;
    // The control that has the keyboard: "next", "table" or a control of
    // the page shown.
    std::string firstResponder;

private:
    KTRVConfig config_;
    KTRVView& view_;
    KTRVMachinePort* machine_ = nullptr;
    std::string mNowCode_;
    std::vector<std::string> mWinCodeHistory;
    std::map<std::string, std::unique_ptr<KTRVSubview>> mWizardSubviews;
    KTRVSettingInfo settingInfo_;
    std::optional<int> exitStatus_;
};

// The protocol facade as the machine port.
class KTRVSetupMachineController;
class KTRVControllerMachine final : public KTRVMachinePort {
public:
    explicit KTRVControllerMachine(KTRVSetupMachineController& c) : c_(c) {}
    std::optional<Value> scan(std::int32_t& startStatus) override;
    std::int32_t setting(KTRVSettingInfo& info) override;

private:
    KTRVSetupMachineController& c_;
};

// The pages' codes in the order of the window's page list.
const std::vector<std::string>& KTRVPageCodes();

}  // namespace qv::cablewise
