// The support page inside the whole wizard window, over the real flow with
// the fake system, in virtual time: the spinner while the serial number is
// asked, then the rows one below the other, the first one highlighted with
// its description, the description following the pointer, the pressed look,
// and a click only on a release inside the row. Ten rows and one row are
// photographed and checked for clipped, overlapping and empty controls.
#include "../../core/tests/Fakes.h"

#include "qv/onboarder/OnboarderWindow.h"
#include "qv/onboarder/SupportStepPage.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

QV_QT_TEST_APP();

namespace {

using namespace onbtest;
using qv::onboarder::qt::LauncherView;
using qv::onboarder::qt::OnboarderWindow;

Value allRows(const std::string& name) {
    Value m = Value::dict({{"name", name}, {"model type", "MFP"}, {"QSC model ID", "qvn"}});
    for (const char* k :
         {"support Leafdesk", "support Pravik & Scan", "support DiscTagger", "support Karteo", "support QVReceipt",
          "support Verrow", "support Online Registration", "support SuppliesInfomation", "support EWS Help"})
        m.set(k, true);
    m.set("URL Leafdesk", "https://apps.example/leafdesk");
    m.set("URL Online Registration", "https://register.example/index.cgi?");
    return m;
}

struct SupportWindow : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    FakeSystem system;
    FakeWatcher watcher;
    std::unique_ptr<OnboarderWindow> window;
    std::unique_ptr<OnboarderAppDelegate> app;

    // The hand-off's network machine, Add Printer page, then Next to the
    // support page.
    void toSupportPage(const Value& summary) {
        system.supportApp = true;
        system.vendor = "Other";
        system.models[summary.getString("name")] = summary;
        system.handOff = Value::dict(
            {{"Model", summary.getString("name")}, {"Interface", "LAN"}, {"QVDevice", networkMachine("QV-N")}});
        window = std::make_unique<OnboarderWindow>();
        app = std::make_unique<OnboarderAppDelegate>(*window, system, watcher, loop, center);
        window->setController(app.get());
        window->resize(680, 480);
        window->show();
        app->start();
        settle();
        // Through the application pages the summary brings first.
        for (int i = 0; i < 4 && app->currentPage() != Page::SupportStepView; ++i) {
            // The app page lets the user go on once its own button is pressed.
            if (app->currentPage() == Page::AppStoreView)
                if (auto* store = window->currentPage()->findChild<QPushButton*>("appStoreButton")) store->click();
            window->button(Button::RightMost)->click();
            settle();
        }
        ASSERT_EQ(app->currentPage(), Page::SupportStepView);
        // What the pages before sent is theirs, not this page's.
        system.events.clear();
    }
    void TearDown() override {
        if (window) window->setController(nullptr);
        app.reset();
        window.reset();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    std::vector<LauncherView*> rows() const {
        return qv::onboarder::qt::SupportStepPage::rowsOf(window->currentPage());
    }
    QLabel* description() const { return window->currentPage()->findChild<QLabel*>("descriptionTextField_"); }
    void checkWindow(const std::string& shot) {
        auto problems = qvtest::WindowProblems(window.get());
        EXPECT_TRUE(problems.empty()) << shot << ": " << (problems.empty() ? "" : problems.front());
        qvtest::SaveWindowShot(window.get(), shot);
    }
};

TEST_F(SupportWindow, TenRowsAfterTheSerialNumber) {
    toSupportPage(allRows("Quorvel QV-N"));
    // Waiting for the machine: the spinner, no rows yet.
    EXPECT_TRUE(window->currentPage()->findChild<QProgressBar*>("progress")->isVisible());
    EXPECT_TRUE(rows().empty());
    checkWindow("onboarder-support-waiting");
    ASSERT_TRUE(system.serialDone);
    system.serialDone(std::string("E77"));
    settle();
    EXPECT_FALSE(window->currentPage()->findChild<QProgressBar*>("progress")->isVisible());

    auto r = rows();
    ASSERT_EQ(r.size(), 10u);
    std::vector<std::string> tags;
    for (auto* row : r) tags.push_back(row->tag());
    EXPECT_EQ(tags, (std::vector<std::string>{"LeafdeskDL", "PravikScan", "DiscTagger", "Karteo", "QVReceipt",
                                              "QuorvelVerrow", "OnlineRegistration", "SolutionsCenter",
                                              "SuppliesInformation", "EWSHelp"}));
    // One below the other, touching, all as wide as the first.
    for (std::size_t i = 1; i < r.size(); ++i) {
        EXPECT_EQ(r[i]->y(), r[i - 1]->y() + r[i - 1]->height()) << tags[i];
        EXPECT_EQ(r[i]->width(), r[0]->width());
        EXPECT_EQ(r[i]->x(), r[0]->x());
    }
    // The first row highlighted, its description shown.
    EXPECT_TRUE(r[0]->mouseOverShown());
    EXPECT_EQ(description()->text(), "QS_TXT_LFKDL");
    EXPECT_EQ(description()->textFormat(), Qt::PlainText);
    EXPECT_EQ(r[0]->findChild<QLabel*>("titleTextField_")->text(), "QS_BTN_LFKDL");
    auto* area = window->currentPage()->findChild<QScrollArea*>("buttonView");
    ASSERT_TRUE(area);
    EXPECT_GT(area->widget()->height(), area->viewport()->height()) << "ten rows scroll";
    checkWindow("onboarder-support-ten-rows");
    EXPECT_EQ(window->button(Button::Right)->text(), "Back");
    EXPECT_TRUE(window->button(Button::RightMost)->isEnabled());
}

TEST_F(SupportWindow, OneRowOnly) {
    toSupportPage(Value::dict({{"name", "Quorvel QV-S"}, {"model type", "MFP"}}));
    system.serialDone(std::nullopt);
    settle();
    auto r = rows();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->tag(), "SolutionsCenter");
    EXPECT_TRUE(r[0]->mouseOverShown());
    EXPECT_EQ(description()->text(), "QS_TXT_QSC");
    // At the top of the list.
    auto* area = window->currentPage()->findChild<QScrollArea*>("buttonView");
    EXPECT_LT(r[0]->mapTo(area->viewport(), QPoint(0, 0)).y(), 20);
    checkWindow("onboarder-support-one-row");
}

TEST_F(SupportWindow, PointerLooksAndClicks) {
    toSupportPage(allRows("Quorvel QV-N"));
    system.serialDone(std::string("E 7"));
    settle();
    auto r = rows();
    ASSERT_EQ(r.size(), 10u);
    LauncherView* registration = r[6];
    ASSERT_EQ(registration->tag(), "OnlineRegistration");
    window->currentPage()->findChild<QScrollArea*>("buttonView")->ensureWidgetVisible(registration);
    settle();

    // Entering a row: its look and description; the start highlight goes.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), registration->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(registration, &enter);
    EXPECT_TRUE(registration->mouseOverShown());
    EXPECT_FALSE(r[0]->mouseOverShown());
    EXPECT_EQ(description()->text(), "QS_TXT_ONLINEREGIST");

    // Pressed look while the button is down; the click on release.
    const QPoint inside(registration->width() / 2, registration->height() / 2);
    QTest::mousePress(registration, Qt::LeftButton, {}, inside);
    EXPECT_TRUE(registration->mouseDownShown());
    EXPECT_TRUE(system.events.empty());
    QTest::mouseRelease(registration, Qt::LeftButton, {}, inside);
    EXPECT_FALSE(registration->mouseDownShown());
    EXPECT_EQ(system.calls.back(), "openURL https://register.example/index.cgi?lang=en&prod=QV-N&sn=E%207");
    EXPECT_EQ(system.events.back(), Value::dict({{"Installer.Support.Device", "Quorvel QV-N"},
                                                 {"Installer.Support.Menu", "OnlineRegistration"}}));
    const auto clicks = system.events.size();

    // A release outside the row, a right click, and a press dropped by
    // leaving: no click.
    QTest::mousePress(registration, Qt::LeftButton, {}, inside);
    QTest::mouseRelease(registration, Qt::LeftButton, {}, QPoint(-20, -20));
    QTest::mouseClick(registration, Qt::RightButton, {}, inside);
    QTest::mousePress(registration, Qt::LeftButton, {}, inside);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(registration, &leave);
    EXPECT_FALSE(registration->mouseDownShown());
    EXPECT_FALSE(registration->mouseOverShown());
    EXPECT_EQ(description()->text(), "") << "leaving empties the description";
    EXPECT_FALSE(description()->isVisible());
    QTest::mouseRelease(registration, Qt::LeftButton, {}, inside);
    EXPECT_EQ(system.events.size(), clicks);
    QApplication::sendEvent(registration, &enter);
    QTest::mousePress(registration, Qt::LeftButton, {}, inside);
    checkWindow("onboarder-support-pressed");
    QTest::mouseRelease(registration, Qt::LeftButton, {}, inside);
    EXPECT_EQ(system.events.size(), clicks + 1);
}

TEST_F(SupportWindow, LeavingThePageBeforeTheAnswerDropsIt) {
    toSupportPage(allRows("Quorvel QV-N"));
    window->button(Button::RightMost)->click();  // on to the end page
    settle();
    ASSERT_EQ(app->currentPage(), Page::SetupCompleteView);
    system.serialDone(std::string("late"));
    settle();
    EXPECT_TRUE(rows().empty());
}

}  // namespace
