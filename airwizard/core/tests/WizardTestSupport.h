#pragma once
// What the wizard's tests share: an installer media with the wizard's
// bundle in it (its path list, texts and tool bundle), a view that records
// what the window controller shows, and fakes of the computer-side ports.

#include "qv/Bundle.h"
#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/QVWindowController.h"
#include "qv/airwizard/QVWirelessWizController.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardPorts.h"
#include "qv/airwizard/WizardWindows.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace awtest {

namespace fs = std::filesystem;
using namespace qv::airwizard;

inline constexpr const char* kWizardApp = "MacResources/Airwizard.app";

inline void writeText(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) ::chmod(p.c_str(), 0755);
}

// The path list as the wizard ships it, with the keys a test may drop.
inline qv::Value defaultPathInfo() {
    return qv::Value::dict({
        {"USBToolPath", "Cablewise.app/Contents/MacOS/Cablewise"},
        {"APCheckerPath", "APChecker"},
        {"HelpFolderPath", "Help"},
        {"WiFiInfoPath", "/tmp/QV/apsetting.xml"},
        {"ModelInfoPath", "MacResources/ModelInfo.plist"},
        {"CDInfoPath", "MacResources/CDInfo.plist"},
        {"MacLangNameToWinLangFolder", qv::Value::dict({{"en", "English"}})},
    });
}

// A media with one wireless model and the wizard's bundle at
// MacResources/Airwizard.app. Change the lists, then write().
struct WizardMedia {
    qvtest::InstallerMedia media;
    qv::Value pathInfo = defaultPathInfo();
    std::map<std::string, std::string> strings = {
        {"BASE_TB1", "Wireless LAN Setup"},
        {"BASE_BN1", "Next"},
        {"BASE_BB1", "Back"},
        {"BASE_BC1", "Cancel"},
        {"BASE_BF1", "Finish"},
        {"SSW_USB_Title", "Do you have a USB cable?"},
        {"CP_LCD_Step3_Way", "Press OK."},
        {"CP_LCD_Step3_Desc", "3. Choose your network."},
    };
    bool writePathInfo = true;
    std::vector<std::string> localizations = {"en"};

    explicit WizardMedia(const std::string& button = "Cusor", const std::string& modelType = "PRT",
                         bool wirelessBox = false) {
        qvtest::ModelSpec spec;
        spec.wirelessLAN = true;
        spec.type = modelType;
        media.addModel("Quorvel XY-100", spec);
        qv::Value type = media.cdInfo()["Type"];
        type.set("WiFiButton", button);
        type.set("WirelessBox", wirelessBox);
        media.cdInfo().set("Type", type);
    }

    fs::path appPath() const { return media.path(kWizardApp); }
    fs::path resources() const { return appPath() / "Contents" / "Resources"; }
    fs::path toolResources() const { return resources() / "ExternalResources.bundle" / "Contents" / "Resources"; }
    fs::path toolPath() const { return toolResources() / "Cablewise.app/Contents/MacOS/Cablewise"; }

    void write() {
        media.write();
        fs::create_directories(resources());
        qv::Value info =
            qv::Value::dict({{"CFBundleIdentifier", "com.ZLT.airwizard"}, {"CFBundleDevelopmentRegion", "en"}});
        ASSERT_TRUE(qv::Value::writePlistFile(appPath() / "Contents" / "Info.plist", info));
        fs::remove(resources() / "pathInfo.plist");
        if (writePathInfo) ASSERT_TRUE(qv::Value::writePlistFile(resources() / "pathInfo.plist", pathInfo));
        for (const auto& l : localizations) {
            writeText(resources() / (l + ".lproj") / "Localizable.strings",
                      qvtest::stringsFile(strings, qvtest::StringsEncoding::Utf8));
        }
        writeText(resources() / "USBConnect_KMX.png", "not shown in the core tests");
    }

    std::shared_ptr<const qv::Bundle> bundle() const { return qv::Bundle::open(appPath()); }

    std::unique_ptr<QVWirelessWizInfo> info(std::vector<std::string> args = {"-installer"}) const {
        return QVWirelessWizInfo::init(std::move(args), bundle());
    }
};

// Records what the window controller shows.
struct FakeView final : QVWizardView {
    WindowTexts texts;
    std::vector<int> pagesShown;
    int page = 0;
    std::string title;
    WizardButtons buttons;
    std::map<int, std::pair<std::optional<int>, bool>> pageState;
    std::optional<std::string> networkName;
    bool mainVisible = false;
    bool mainClosed = false;
    int aux = 0;
    int modal = 0;
    bool sheet = false;
    int helpClosed = 0;
    std::string stepperLabel;
    std::vector<std::string> events;

    void setLocalizedMessages(const WindowTexts& t) override { texts = t; }
    void showPage(int code) override {
        page = code;
        pagesShown.push_back(code);
    }
    void setTitle(const std::string& t) override { title = t; }
    void setButtons(const WizardButtons& b) override { buttons = b; }
    void setPageState(int code, std::optional<int> row, bool box) override { pageState[code] = {row, box}; }
    void setNetworkName(const std::string& n) override { networkName = n; }
    void showMainWindow() override {
        mainVisible = true;
        events.push_back("show");
    }
    void orderOutMainWindow() override {
        mainVisible = false;
        events.push_back("orderOut");
    }
    void closeMainWindow() override {
        mainVisible = false;
        mainClosed = true;
        events.push_back("close");
    }
    void hideAllWindows() override {
        mainVisible = false;
        aux = 0;
    }
    void showAuxWindow(int code) override { aux = code; }
    void beginModal(int code) override {
        modal = code;
        events.push_back("modal " + std::to_string(code));
    }
    void endModal() override {
        modal = 0;
        events.push_back("endModal");
    }
    void beginProgressSheet() override {
        sheet = true;
        events.push_back("sheet");
    }
    void endProgressSheet() override {
        sheet = false;
        events.push_back("endSheet");
    }
    void closeHelpWindow() override { ++helpClosed; }
    void showStepper(const std::string& l) override { stepperLabel = l; }
    void setStepperLabel(const std::string& l) override { stepperLabel = l; }
    void setFinishBelowNext(bool) override {}
};

struct FakeUSBWatch final : USBWatchPort {
    int starts = 0, stops = 0;
    bool running = false;
    int startMonitoringUSBDevice(const qv::Value&) override {
        ++starts;
        running = true;
        return 0;
    }
    void QVUSBStopMonitoring() override {
        ++stops;
        running = false;
    }
};

struct FakeWiFiInfo final : WiFiInfoPort {
    std::mutex mutex;
    qv::Value settings;  // none: not connected
    bool fileWritten = false;
    int njuReads = 0, ktrvWrites = 0;
    std::optional<std::string> pathGiven;
    qv::Value getWiFiSettingsForNJU() override {
        std::lock_guard l(mutex);
        ++njuReads;
        return settings;
    }
    bool getWiFiSettingsForKTRV(const std::optional<std::string>& path) override {
        std::lock_guard l(mutex);
        ++ktrvWrites;
        pathGiven = path;
        return fileWritten;
    }
    qv::Value gotWiFiInfoDict() override {
        std::lock_guard l(mutex);
        return settings;
    }
};

struct FakeSetter final : WiFiSetterPort {
    qv::Value given;
    int starts = 0;
    std::vector<bool> stopFlags;
    void setMacWiFiSetting(const qv::Value& s) override { given = s; }
    void startSynchronizeMachineWiFiSettingThread(const qv::Value&) override { ++starts; }
    void setStopSerchFlg(bool stop) override { stopFlags.push_back(stop); }
    std::atomic<int> exitStops{0};
    // While set, stopForExit waits (the worker joining the computer back).
    std::atomic<bool> holdExit{false};
    void stopForExit() override {
        ++exitStops;
        while (holdExit) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

struct FakeHelp final : HelpPort {
    std::mutex mutex;
    std::vector<std::string> opened;
    void openHelpPage(const std::string& p) override {
        std::lock_guard l(mutex);
        opened.push_back(p);
    }
};

struct RecordingApplication final : ApplicationPort {
    std::vector<int> statuses;
    void terminate(int s) override { statuses.push_back(s); }
};

// Runs a loop on the real clock until `done`, at most 20 s: the workers
// that hand results back are real threads.
inline bool runUntil(qv::RunLoop& loop, const std::function<bool()>& done) {
    return loop.runUntil(done, std::chrono::steady_clock::now() + std::chrono::seconds(20));
}

}  // namespace awtest
