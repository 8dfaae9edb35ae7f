// One QApplication for a test binary, made before the first test and gone
// after the last.
#pragma once

#include <QApplication>
#include <gtest/gtest.h>

namespace sptest {

class QtApp : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "secureprint-tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QApplication* app_ = nullptr;
};

inline testing::Environment* const kQtApp = testing::AddGlobalTestEnvironment(new QtApp);

}  // namespace sptest
