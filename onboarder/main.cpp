// Onboarder, the setup wizard. The launcher starts it with "-installer";
// it reads no arguments of its own and behaves the same when opened
// directly. The arguments are looked at before QApplication exists so Qt
// never takes one of ours for itself.
#include "qv/onboarder/OnboarderAppDelegate.h"
#include "qv/onboarder/OnboarderWindow.h"
#include "qv/onboarder/SystemServices.h"
#include "qv/qt/QtRunLoop.h"

#include <QApplication>
#include <QScreen>

#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Only Qt's own arguments go on to QApplication; "-installer" stays ours.
    std::vector<char*> qtArgs;
    for (int i = 0; i < argc; ++i)
        if (i == 0 || std::string(argv[i]) != "-installer") qtArgs.push_back(argv[i]);
    int qtArgc = static_cast<int>(qtArgs.size());
    qtArgs.push_back(nullptr);

    QApplication app(qtArgc, qtArgs.data());
    // Closing the window ends the application without the flow's clean-up.
    app.setQuitOnLastWindowClosed(true);

    qv::QtRunLoop loop;
    qv::onboarder::OnboarderRealSystem system(loop);
    qv::onboarder::QVUsbWatcher watcher(loop);
    qv::onboarder::qt::OnboarderWindow window;
    window.onTerminate = [] { QApplication::exit(0); };
    int status = 0;
    {
        qv::onboarder::OnboarderAppDelegate controller(window, system, watcher, loop);
        window.setController(&controller);
        window.resize(680, 480);
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window.move(screen->availableGeometry().center() - window.rect().center());
        window.show();
        controller.start();
        status = app.exec();
        window.setController(nullptr);
    }
    return status;
}
