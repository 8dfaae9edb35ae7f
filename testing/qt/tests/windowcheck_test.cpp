#include "qvtest/WindowCheck.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/TempDir.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>
#include <algorithm>

QV_QT_TEST_APP();

namespace {

bool Has(const std::vector<std::string>& all, const std::string& start) {
    return std::any_of(all.begin(), all.end(), [&](const std::string& p) { return p.rfind(start, 0) == 0; });
}

TEST(WindowCheck, AWindowLaidOutByItsLayoutIsWhole) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Choose a model"));
    layout->addWidget(new QPushButton("Next"));
    window.show();
    EXPECT_TRUE(qvtest::WindowProblems(&window).empty());
}

TEST(WindowCheck, FindsClippedOverlappingAndEmptyControls) {
    QWidget window;
    window.resize(200, 100);
    auto* far = new QPushButton("Far", &window);
    far->setObjectName("far");
    far->setGeometry(150, 10, 100, 30);  // past the right edge
    auto* a = new QLabel("One", &window);
    a->setGeometry(10, 10, 60, 20);
    auto* b = new QLabel("Two", &window);
    b->setGeometry(40, 15, 60, 20);  // over One
    auto* blank = new QLabel(&window);
    blank->setObjectName("blank");
    blank->setGeometry(10, 60, 60, 20);
    window.show();
    auto problems = qvtest::WindowProblems(&window);
    EXPECT_TRUE(Has(problems, "clipped: far")) << testing::PrintToString(problems);
    EXPECT_TRUE(Has(problems, "overlap: ")) << testing::PrintToString(problems);
    EXPECT_TRUE(Has(problems, "empty: blank")) << testing::PrintToString(problems);
}

TEST(WindowCheck, TheShotIsOfTheWholeWindow) {
    qvtest::TempDir dir;
    setenv("QV_SCREENSHOT_DIR", dir.path().c_str(), 1);
    QWidget window;
    window.resize(300, 200);
    auto* inner = new QLabel("inner", &window);
    inner->setGeometry(10, 10, 50, 20);
    window.show();
    auto file = qvtest::SaveWindowShot(inner, "whole");
    unsetenv("QV_SCREENSHOT_DIR");
    ASSERT_FALSE(file.empty());
    QPixmap shot(QString::fromStdString(file.string()));
    EXPECT_EQ(shot.width(), 300);
    EXPECT_EQ(shot.height(), 200);
}

}  // namespace
