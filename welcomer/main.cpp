// Welcomer: the start-here launcher of the installer media.

#include "ScriptDriver.h"

#include "qv/Bundle.h"
#include "qv/NotificationCenter.h"
#include "qv/UserDefaults.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/qt/QtRunLoop.h"
#include "qv/setup/QVLogController.h"
#include "qv/welcomer/ChooseDeviceViewPage.h"
#include "qv/welcomer/ChooseDeviceWidget.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/QVInstallerInfo.h"
#include "qv/welcomer/WelcomerAppDelegate.h"
#include "qv/welcomer/qt/WelcomerWindow.h"

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <memory>

using namespace qv::welcomer;

int main(int argc, char** argv) {
    // The launcher reads no arguments of its own; what is there is Qt's.
    useLauncherMediaPaths();
    QApplication app(argc, argv);
    // The window hides itself while the installer and the wizards run.
    app.setQuitOnLastWindowClosed(false);

    qv::QtRunLoop loop;
    qv::bonjour::CurrentRunLoopScope current(loop);

    LauncherMediaInfo media = LauncherMediaInfo::fromMedia();
    std::string identifier = "com.Quorvel.Welcomer";
    if (auto bundle = qv::Bundle::mainBundle(); bundle && !bundle->identifier().empty())
        identifier = bundle->identifier();
    qv::UserDefaults defaults(identifier);
    SystemProcessRunner runner;
    VendorHandOffStore handOff(media.vendorName);
    DesktopURLOpener urls;
    qt::WelcomerWindow window;

    const auto installerInfo = media.installerInfo;
    std::array<ChooseDeviceViewPage*, 2> pages{};
    std::size_t made = 0;
    WelcomerPorts ports;
    ports.view = &window;
    ports.loop = &loop;
    ports.processes = &runner;
    ports.handOff = &handOff;
    ports.urls = &urls;
    ports.defaults = &defaults;
    ports.usage = &qv::QVLogController::sharedController();
    ports.notifications = &qv::NotificationCenter::defaultCenter();
    ports.makeDeviceListPage = [&]() -> std::unique_ptr<DeviceListPage> {
        ChooseDevicePorts p;
        p.mainLoop = &loop;
        p.defaults = &defaults;
        p.browsingType = [] {
            return fullyQualifiedServiceType(QVWLCCD::initWithCDInfo().getString("bonjour service type for browsing"));
        };
        p.wirelessWizardName = [installerInfo] {
            const auto& url = installerInfo->WLANtoolURL();
            auto bundle = url ? qv::Bundle::open(*url) : nullptr;
            return bundle ? bundle->infoDictionary().getString("CFBundleDisplayName") : std::string();
        };
        auto page = std::make_unique<ChooseDeviceViewPage>(std::move(p));
        window.setDevicePageWidget(made, new ChooseDeviceWidget(page->view()));
        pages[made++] = page.get();
        return page;
    };

    WelcomerAppDelegate flow(std::move(ports), std::move(media));
    window.setFlow(&flow);
    flow.awakeFromNib();
    if (!flow.applicationWillFinishLaunching()) {
        window.dropDevicePages();
        return 1;
    }
    window.show();
    flow.applicationDidFinishLaunching();

    std::unique_ptr<ScriptDriver> script;
    if (const char* file = std::getenv("QV_WELCOMER_TEST_SCRIPT"); file && *file) {
        script = std::make_unique<ScriptDriver>(file, flow, window, pages);
        if (!script->ok()) {
            std::cerr << "! the test script cannot be read: " << file << std::endl;
            window.setFlow(nullptr);
            window.dropDevicePages();
            return 3;
        }
        script->start();
    }
    const int status = app.exec();
    window.setFlow(nullptr);
    window.dropDevicePages();
    return status;
}
