#include "qvtest/QtTestApp.h"

#include <cstdlib>

namespace qvtest {

void QtApp::SetUp() {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    static int argc = 1;
    static char name[] = "qt-tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
}

void QtApp::TearDown() {
    delete app_;
    app_ = nullptr;
}

}  // namespace qvtest
