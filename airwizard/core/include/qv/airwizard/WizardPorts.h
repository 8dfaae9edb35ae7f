#pragma once
// What the wizard's flow needs from outside itself, each behind a small
// interface: the window, the USB watch, the computer's wireless settings,
// the automatic setup, the USB tool run, the help page and the end of the
// process. The flow is tested with fakes of them; the application plugs in
// the real ones.

#include "qv/Value.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::airwizard {

struct WizardButtons;

// Notices of the USB watch (object: the model text as std::string, or
// none) and of the automatic setup (object: bool).
inline constexpr const char* kUSBTargetDeviceOnline = "USBTargetDeviceOnline";
inline constexpr const char* kUSBTargetDeviceOffline = "USBTargetDeviceOffline";
inline constexpr const char* kMachineSerchEnd = "MachineSerchEnd";
inline constexpr const char* kWiFiSettingEnd = "WiFiSettingEnd";

// The buttons' notices.
inline constexpr const char* kPushNextButton = "PushNextButton";
inline constexpr const char* kPushFinishButton = "PushFinishButton";
inline constexpr const char* kPushBackButton = "PushBackButton";
inline constexpr const char* kPushHelpButton = "PushHelpButton";
inline constexpr const char* kPushResumeButton = "PushResumeButton";
inline constexpr const char* kPushCancelButton = "PushCancelButton";

// The texts of one page, looked up already.
struct PageTexts {
    std::string title;
    std::vector<std::string> texts;
    std::vector<std::string> rows;
    std::optional<std::string> box;
    // "USBConnect_KMX" and the picture file among the resources (empty
    // when the resources have none).
    std::string pictureName;
    std::string picturePath;
};

struct WindowTexts {
    std::string windowTitle;
    std::array<std::string, 6> buttonTitles;  // Info's is the window's own
    std::map<int, PageTexts> pages;
    std::string wa310Title, wa310Description, wa310OK;
    std::string wa500Title, wa500Text;
    std::string wa4000Title, wa4000Heading, wa4000Text12, wa4000Text34;
    std::string exitButton, resumeButton;
    std::string wa4001Title, wa4001Message;
    std::string helpTitle;
};

// What the window controller tells its window. Everything on the main thread.
class QVWizardView {
public:
    virtual ~QVWizardView() = default;
    virtual void setLocalizedMessages(const WindowTexts& texts) = 0;
    // Puts the page of `code` into the main window (the page shown so far
    // goes back to the holder).
    virtual void showPage(int code) = 0;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setButtons(const WizardButtons& buttons) = 0;
    virtual void setPageState(int code, std::optional<int> row, bool boxTicked) = 0;
    // The network name of "WA300".
    virtual void setNetworkName(const std::string& name) = 0;
    virtual void showMainWindow() = 0;
    virtual void orderOutMainWindow() = 0;
    virtual void closeMainWindow() = 0;
    // Every window ordered out (main and auxiliary).
    virtual void hideAllWindows() = 0;
    // An auxiliary window (2 to 5) centred over the main window, in front,
    // not modal.
    virtual void showAuxWindow(int code) = 0;
    // 2, 4 or 5 centred over the main window, modal; ended by endModal.
    virtual void beginModal(int code) = 0;
    virtual void endModal() = 0;
    // "WA500" over the main window as a sheet, its bar running.
    virtual void beginProgressSheet() = 0;
    virtual void endProgressSheet() = 0;
    virtual void closeHelpWindow() = 0;
    virtual void showStepper(const std::string& label) = 0;
    virtual void setStepperLabel(const std::string& label) = 0;
    // On "BASE" in the stepper Finish moves below Next; elsewhere back.
    virtual void setFinishBelowNext(bool below) = 0;
};

// The watch of the USB bus for a machine of the model list. Reports arrive
// as notices on the main thread.
class USBWatchPort {
public:
    virtual ~USBWatchPort() = default;
    // 0 when the watch is installed, -1 when not.
    virtual int startMonitoringUSBDevice(const Value& modelNames) = 0;
    virtual void QVUSBStopMonitoring() = 0;
};

// The computer's wireless settings. Called off the main thread, one call
// at a time.
class WiFiInfoPort {
public:
    virtual ~WiFiInfoPort() = default;
    // The settings for the automatic setup (a dict with "SSID"), or none.
    virtual Value getWiFiSettingsForNJU() = 0;
    // Writes the wireless-settings file for the USB tool; true when a file
    // was written or produced.
    virtual bool getWiFiSettingsForKTRV(const std::optional<std::string>& wifiInfoPath) = 0;
    // The settings read last (for the automatic setup).
    virtual Value gotWiFiInfoDict() = 0;
};

// The automatic setup: its worker reports "MachineSerchEnd" and
// "WiFiSettingEnd" (from its own thread).
class WiFiSetterPort {
public:
    virtual ~WiFiSetterPort() = default;
    virtual void setMacWiFiSetting(const Value& settings) = 0;
    virtual void startSynchronizeMachineWiFiSettingThread(const Value& modelNames) = 0;
    // Pauses (true) or resumes (false) the search for the machine.
    virtual void setStopSerchFlg(bool stop) = 0;
    // Off the main thread, as the wizard ends: stops the search and the
    // setting, joins the computer back to its own network when the worker
    // had left it, and returns once the worker has ended.
    virtual void stopForExit() = 0;
};

// Runs a program from its argument vector and waits for it: its exit
// status, or -1 when it could not be run or did not exit by itself.
// Called on a worker thread.
class ProgramRunner {
public:
    virtual ~ProgramRunner() = default;
    virtual int runAndWait(const std::vector<std::string>& argv) = 0;
};

// Opens a help page; called on a worker thread.
class HelpPort {
public:
    virtual ~HelpPort() = default;
    virtual void openHelpPage(const std::string& path) = 0;
};

// The end of the process with an exit status.
class ApplicationPort {
public:
    virtual ~ApplicationPort() = default;
    virtual void terminate(int exitStatus) = 0;
};

}  // namespace qv::airwizard
