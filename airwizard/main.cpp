// Airwizard: the wireless LAN setup wizard. Started from the installer
// media (with "-installer") or by hand; its exit status tells the caller
// what happened: 0 finished, 1 back from the first window, 2 anything else.

#include "qv/Bundle.h"
#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/Process.h"
#include "qv/airwizard/QVWirelessWizController.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/airwizard/WizardStandIns.h"
#include "qv/airwizard/qt/WizardApp.h"
#include "qv/airwizard/qt/WizardWindow.h"
#include "qv/qt/QtRunLoop.h"

#include <QApplication>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace qv::airwizard;

class OpenHelpPage final : public HelpPort {
public:
    void openHelpPage(const std::string& path) override {
        if (!qv::Process::openURL(path)) log("! Error : Help page could not be opened.");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Our switches are read before Qt sees the command line, and Qt gets
    // none of them: it would take some ("-title" and the like) for itself.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto info = QVWirelessWizInfo::init(arguments, qv::Bundle::mainBundle());
    auto script = standInScriptFromEnvironment();
    if (!script) {
        log(std::string("! Error : The stand-in list named by ") + kStandInEnvironment + " cannot be read.");
        return 2;
    }

    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setQuitOnLastWindowClosed(false);

    qv::QtRunLoop mainLoop;
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    ScriptedUSBWatch usbWatch(*script, center, mainLoop);
    ScriptedWiFiInfo wifiInfo(*script);
    ScriptedWiFiSetter setter(*script, center, qv::Clock::system());
    ProcessProgramRunner runner;
    OpenHelpPage help;
    qt::QtApplicationPort application;
    qt::WizardWindow window;

    WizardPorts ports;
    ports.view = &window;
    ports.usbWatch = &usbWatch;
    ports.wifiInfo = &wifiInfo;
    ports.setter = &setter;
    ports.runner = &runner;
    ports.help = &help;
    ports.application = &application;
    QVWirelessWizController controller(std::move(info), ports, center, mainLoop);
    if (controller.ended()) return controller.exitStatus();

    window.setController(controller.windowController());
    // Closing the window by its title bar leaves the wizard unfinished.
    window.setUserCloseHandler([] { QCoreApplication::exit(2); });

    std::unique_ptr<qt::ScriptedRun> scripted;
    if (const qv::Value* actions = script->find("Actions"); actions != nullptr && actions->isArray()) {
        const char* shots = std::getenv("QV_SCREENSHOT_DIR");
        scripted = std::make_unique<qt::ScriptedRun>(*actions, window, controller,
                                                     shots != nullptr ? std::filesystem::path(shots)
                                                                      : std::filesystem::path());
    }
    controller.awakeFromNib();
    const int status = app.exec();
    window.setController(nullptr);
    return status;
}
