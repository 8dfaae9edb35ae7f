// The USB wireless setup tool: our arguments first (Qt takes "-title" for
// itself), then one instance per user, then the wizard window.
#include "qv/Locale.h"
#include "qv/cablewise/KTRVCommandLine.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/cablewise/KTRVWindow.h"
#include "qv/cablewise/qt/KTRVQtWindow.h"

#include <QApplication>
#include <QMessageBox>

#include <cstdlib>
#include <memory>

#ifndef QV_CABLEWISE_VERSION
#define QV_CABLEWISE_VERSION "0.0.0"
#endif

int main(int argc, char** argv) {
    using namespace qv::cablewise;
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const KTRVArguments a = parseArguments(args);

    QApplication app(argc, argv);
    if (!qt::acquireSingleInstance()) return kKTRVExitOther;

    const auto folder = KTRVPCSettingFolder();
    if (!a.model) {
        QMessageBox box(QMessageBox::Critical, QString(), QString());
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText("Model Parameter ERROR");
        box.addButton("Abort", QMessageBox::AcceptRole);
        box.exec();
        removePCSetting(folder);
        return kKTRVExitOther;
    }

    KTRVConfig config;
    config.debug = a.debug;
    config.kite = a.kite;
    config.welcome = a.title;
    config.settingsFolder = folder;
    config.helpRoot =
        (QCoreApplication::applicationDirPath() + "/../share/quorvel/Cablewise/HelpFile.bundle/Contents/Resources")
            .toStdString();
    config.preferredLanguages = qv::Locale::preferredLanguages();
    config.shortVersion = QV_CABLEWISE_VERSION;
    config.buildVersion = QV_CABLEWISE_VERSION;

    // Debug mode talks to no machine.
    std::unique_ptr<KTRVSetupMachineController> controller;
    std::unique_ptr<KTRVControllerMachine> machine;
    if (!a.debug) {
        controller = std::make_unique<KTRVSetupMachineController>(*a.model, KTRVUSBEnvironment{});
        machine = std::make_unique<KTRVControllerMachine>(*controller);
    }
    qt::KTRVQtWindow window(config, machine.get());
    if (const char* script = std::getenv("QV_CABLEWISE_SCRIPT"); script && *script) qt::startScript(window, script);
    window.start(a.x, a.y);
    if (window.exitStatus()) return *window.exitStatus();
    const int status = app.exec();
    return window.exitStatus().value_or(status);
}
