// The wizard's window over the real flow with a fake system and watcher, in
// virtual time: every page is shown, saved as a screenshot and checked for
// clipped, overlapping and empty controls.
#include "../../core/tests/Fakes.h"

#include "qv/onboarder/OnboarderWindow.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

QV_QT_TEST_APP();

namespace {

using namespace std::chrono_literals;
using namespace onbtest;
using qv::onboarder::qt::OnboarderWindow;

struct OnboarderPages : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    FakeSystem system;
    FakeWatcher watcher;
    std::unique_ptr<OnboarderWindow> window;
    std::unique_ptr<OnboarderAppDelegate> app;
    int terminated = 0;

    void start() {
        window = std::make_unique<OnboarderWindow>();
        window->onTerminate = [this] { ++terminated; };
        app = std::make_unique<OnboarderAppDelegate>(*window, system, watcher, loop, center);
        window->setController(app.get());
        window->resize(680, 480);
        window->show();
        app->start();
        settle();
    }
    void TearDown() override {
        if (window) window->setController(nullptr);
        app.reset();
        window.reset();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void run(qv::Clock::duration d) {
        loop.runUntil(clock.now() + d);
        settle();
    }
    void click(Button b) {
        window->button(b)->click();
        settle();
    }
    // The page is on screen, whole and tidy; its picture is kept.
    void checkPage(const std::string& shot, Page expected) {
        ASSERT_EQ(app->currentPage(), expected) << shot;
        auto problems = qvtest::WindowProblems(window.get());
        EXPECT_TRUE(problems.empty()) << shot << ": " << (problems.empty() ? "" : problems.front());
        qvtest::SaveWindowShot(window.get(), shot);
    }
    std::vector<QString> labels() const {
        std::vector<QString> t;
        for (auto* l : window->currentPage()->findChildren<QLabel*>())
            if (l->isVisible()) t.push_back(l->text());
        return t;
    }
};

TEST_F(OnboarderPages, ConnectionPageThenPrinterAddWithTheNotFoundSheet) {
    start();
    checkPage("onboarder-01-ConnectionTypeView", Page::ConnectionTypeView);
    EXPECT_FALSE(window->button(Button::LeftMost)->isVisible());
    EXPECT_EQ(window->button(Button::RightMost)->text(), "Next");
    click(Button::RightMost);
    run(5s);
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->textFormat(), Qt::PlainText);
    qvtest::SaveWindowShot(window.get(), "onboarder-02-DeviceNotFound");
    qvtest::SaveWindowShot(window->sheet(), "onboarder-02-DeviceNotFound-sheet");
    EXPECT_NE(window->sheet()->informativeText().indexOf("cabling"), -1);
    window->sheet()->done(0);
    settle();
    checkPage("onboarder-03-PrinterAddView", Page::PrinterAddView);
    auto* add = window->currentPage()->findChild<QPushButton*>("printerAddButton");
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), "Printer add");
}

TEST_F(OnboarderPages, DeviceListShowsTheMachinesAfterTheSearch) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("Interface Type", 2);
    watcher.connected = {usbMachine("QV-M2000", "E2"), usbMachine("QV-L1000", "E1")};
    start();
    EXPECT_FALSE(window->button(Button::RightMost)->isEnabled()) << "disabled while searching";
    run(5s);
    checkPage("onboarder-04-ChooseDeviceView", Page::ChooseDeviceView);
    auto* table = window->currentPage()->findChild<QTableWidget*>("deviceListView");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, 0)->text(), "Quorvel QV-L1000");
    EXPECT_EQ(table->item(0, 1)->text(), "USB");
    EXPECT_TRUE(window->button(Button::RightMost)->isEnabled());
    table->selectRow(1);
    settle();
    click(Button::RightMost);
    ASSERT_TRUE(app->deviceInfo());
    EXPECT_EQ(app->deviceInfo()->getString("display name"), "Quorvel QV-M2000");
}

TEST_F(OnboarderPages, OptionalPagesToTheEnd) {
    system.supportApp = true;
    system.vendor = "Other";
    system.cd.set("Support FirmUpdate Tool", true);
    system.models["Quorvel QV-N"] = Value::dict({{"name", "Quorvel QV-N"},
                                                 {"model type", "MFP"},
                                                 {"support Pravik & Scan", true},
                                                 {"URL Pravik & Scan", "https://example.invalid/app"},
                                                 {"support DiscTagger", true},
                                                 {"URL DiscTagger", "https://example.invalid/disc"}});
    Value h = Value::dict({{"Model", "Quorvel QV-N"}, {"Interface", "LAN"}, {"QVDevice", networkMachine("QV-N")}});
    system.handOff = h;
    start();
    checkPage("onboarder-05-PrinterAddView-network", Page::PrinterAddView);
    click(Button::RightMost);
    checkPage("onboarder-06-AppStoreView", Page::AppStoreView);
    EXPECT_TRUE(window->button(Button::RightMost)->isEnabled()) << "the placeholder lets the flow go on";
    click(Button::RightMost);
    checkPage("onboarder-07-DiscTaggerView", Page::DiscTaggerView);
    click(Button::RightMost);
    checkPage("onboarder-08-SupportStepView", Page::SupportStepView);
    EXPECT_EQ(window->button(Button::Right)->text(), "Back");
    EXPECT_TRUE(window->button(Button::Left)->isVisible());
    click(Button::RightMost);
    system.firmDone(std::string("https://example.invalid/fw"));
    settle();
    checkPage("onboarder-09-FirmUpdateView", Page::FirmUpdateView);
    click(Button::RightMost);
    checkPage("onboarder-10-SetupCompleteView", Page::SetupCompleteView);
    EXPECT_EQ(window->button(Button::RightMost)->text(), "Close");
    click(Button::RightMost);
    EXPECT_EQ(terminated, 1);
    EXPECT_EQ(system.handOffDeletes, 1);
}

TEST_F(OnboarderPages, CustomSetupAndBluetoothPages) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("support Scanner Package", true);
    system.scannerTool = true;
    start();
    run(5s);
    window->sheet()->done(0);
    settle();
    click(Button::LeftMost);
    checkPage("onboarder-11-CustomSetupView", Page::CustomSetupView);
    TearDown();
    system.handOff = Value::dict({{"Model", "Quorvel QV-B"}, {"Interface", "Bluetooth"}});
    start();
    checkPage("onboarder-12-SetupBTView", Page::SetupBTView);
}

TEST_F(OnboarderPages, TextsFromTheMediaAreShownAsPlainText) {
    system.cd.set("CD Model Type", "<b>FB_INK</b>");
    start();
    for (auto* l : window->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

}  // namespace
