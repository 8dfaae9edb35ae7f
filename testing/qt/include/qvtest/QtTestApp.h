// One QApplication for a test binary, made before the first test and gone
// after the last. Offscreen unless the caller chose a platform (Xvfb).
#pragma once

#include <gtest/gtest.h>
#include <QApplication>

namespace qvtest {

class QtApp : public testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;

private:
    QApplication* app_ = nullptr;
};

// Registers the environment; put `QV_QT_TEST_APP();` once in a test binary.
#define QV_QT_TEST_APP() \
    static testing::Environment* const qv_qt_test_app_env_ = testing::AddGlobalTestEnvironment(new qvtest::QtApp)

}  // namespace qvtest
