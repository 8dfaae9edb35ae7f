// Airwizard: the wireless LAN setup wizard. Started from the installer
// media (with "-installer") or by hand; its exit status tells the caller
// what happened: 0 finished, 1 back from the first window, 2 anything else.

#include "qv/Bundle.h"
#include "qv/NotificationCenter.h"
#include "qv/Process.h"
#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/QVWiFiInfoController.h"
#include "qv/airwizard/QVWiFiInfoFile.h"
#include "qv/airwizard/QVWiFiInfoPort.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qv/airwizard/QVWirelessUSBUtility.h"
#include "qv/airwizard/QVWirelessWizController.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/airwizard/qt/WizardApp.h"
#include "qv/airwizard/qt/WizardWindow.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/qt/QtRunLoop.h"
#include "qv/wlan/Wlan.h"

#include <QApplication>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv::airwizard;

class OpenHelpPage final : public HelpPort {
public:
    void openHelpPage(const std::string& path) override {
        if (!qv::Process::openURL(path)) log("! Error : Help page could not be opened.");
    }
};

// The wireless-settings file holds the network key: whatever way the
// wizard ends (a failed start included), it is not left behind.
struct RemoveWiFiInfoFileAtEnd {
    std::shared_ptr<QVWiFiInfoFile> file;
    ~RemoveWiFiInfoFileAtEnd() {
        if (file && !file->removeWiFiInfoFile()) log("! Error : The wireless-settings file could not be removed.");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Our switches are read before Qt sees the command line, and Qt gets
    // none of them: it would take some ("-title" and the like) for itself.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto info = QVWirelessWizInfo::init(arguments, qv::Bundle::mainBundle());
    // Without a configuration the file is still the one the tool reads.
    RemoveWiFiInfoFileAtEnd wifiInfoFile{QVWiFiInfoFile::initWithWiFiInfoPath(
        info ? info->wifiInfoPath() : std::optional<std::string>(kQVWiFiInfoFilePath))};

    std::optional<qv::Value> script;
    if (const char* path = std::getenv(qt::kTestScriptEnvironment); path != nullptr && *path != '\0') {
        script = qt::readTestScript(path);
        if (!script) {
            log(std::string("! Error : The test script named by ") + qt::kTestScriptEnvironment + " cannot be read.");
            return 2;
        }
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    qv::QtRunLoop mainLoop;
    // The automatic setup looks for the machine by Bonjour on the main loop.
    qv::bonjour::CurrentRunLoopScope bonjourLoop(mainLoop);
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    // The simulated world named by QV_WLAN_SIM, else NetworkManager; none
    // when the world cannot be read, and the wizard then does not start.
    const std::shared_ptr<qv::wlan::WlanBackend> wlan = qv::wlan::openWlan();
    std::optional<QVWiFiInfoPort> wifiInfo;
    if (info && wlan) {
        if (auto reader = QVWiFiInfoController::initWithWirelessWizInfo(
                QVWiFiInfoConfig{info->wifiInfoPath(), info->apCheckerPath()}, wifiInfoFile.file, wlan))
            wifiInfo.emplace(std::move(reader));
    }
    QVWirelessUSBUtility usbWatch(mainLoop, center);
    QVWiFiSetterController setter(wlan, center, mainLoop, QVWirelessEnvironment{&mainLoop, nullptr});
    ProcessProgramRunner runner;
    OpenHelpPage help;
    qt::QtApplicationPort application;
    qt::WizardWindow window;

    WizardPorts ports;
    ports.view = &window;
    ports.usbWatch = &usbWatch;
    ports.wifiInfo = wifiInfo ? &*wifiInfo : nullptr;
    ports.setter = &setter;
    ports.runner = &runner;
    ports.help = &help;
    ports.application = &application;
    QVWirelessWizController controller(std::move(info), ports, center, mainLoop);
    if (controller.ended()) return controller.exitStatus();

    window.setController(controller.windowController());
    window.setUserCloseHandler([&controller] { controller.windowCloseProcess(); });

    std::unique_ptr<qt::ScriptedRun> scripted;
    if (script) {
        const char* shots = std::getenv("QV_SCREENSHOT_DIR");
        scripted = std::make_unique<qt::ScriptedRun>(
            *script, window, controller, shots != nullptr ? std::filesystem::path(shots) : std::filesystem::path());
    }
    controller.awakeFromNib();
    const int status = app.exec();

    // However the run ended, the automatic setup's worker ends before the
    // process does (joining the computer back to its own network when it
    // had left it), with the loop still turning: the worker hands some of
    // its steps to the main thread.
    scripted.reset();
    window.hideAllWindows();
    usbWatch.QVUSBStopMonitoring();
    std::atomic<bool> stopped{false};
    std::thread stopper([&setter, &stopped, &mainLoop] {
        setter.stopForExit();
        stopped = true;
        mainLoop.post([] {});  // wakes the loop to look
    });
    mainLoop.runUntil([&stopped] { return stopped.load(); });
    stopper.join();
    window.setController(nullptr);
    return status;
}
