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
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <thread>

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

// The page's own button by its name in the page's Designer file.
QPushButton* pageButton(OnboarderWindow& w, const char* name) {
    return w.currentPage() ? w.currentPage()->findChild<QPushButton*>(name) : nullptr;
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
    EXPECT_FALSE(window->button(Button::RightMost)->isEnabled()) << "until the app's button is pressed";
    QPushButton* store = pageButton(*window, "appStoreButton");
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(store->text(), "Download from App Store");
    store->click();
    settle();
    EXPECT_TRUE(window->button(Button::RightMost)->isEnabled());
    EXPECT_EQ(system.calls.back(), "openURL https://example.invalid/app");
    click(Button::RightMost);
    checkPage("onboarder-07-DiscTaggerView", Page::DiscTaggerView);
    ASSERT_NE(pageButton(*window, "DiscTagrlButton"), nullptr);
    pageButton(*window, "DiscTagrlButton")->click();
    settle();
    EXPECT_EQ(system.calls.back(), "openURL https://example.invalid/disc");
    click(Button::RightMost);
    checkPage("onboarder-08-SupportStepView", Page::SupportStepView);
    EXPECT_EQ(window->button(Button::Right)->text(), "Back");
    EXPECT_TRUE(window->button(Button::Left)->isVisible());
    click(Button::RightMost);
    // A server that cannot be reached: the download fails.
    system.firmDone(std::string("http://127.0.0.1:1/fw/update.dmg"));
    settle();
    checkPage("onboarder-09-FirmUpdateView", Page::FirmUpdateView);
    auto* progress = window->currentPage()->findChild<QProgressBar*>("downloadProgress");
    ASSERT_NE(progress, nullptr);
    EXPECT_FALSE(progress->isVisible());
    QPushButton* update = pageButton(*window, "supportButton");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->text(), "Update");
    update->click();
    settle();
    EXPECT_FALSE(update->isEnabled());
    EXPECT_FALSE(window->button(Button::RightMost)->isEnabled());
    for (int i = 0; i < 2000 && window->sheet() == nullptr; ++i) {
        loop.runUntil(clock.now() + 50ms);
        settle();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(window->sheet(), nullptr);
    EXPECT_EQ(window->sheet()->textFormat(), Qt::PlainText);
    qvtest::SaveWindowShot(window.get(), "onboarder-09-FirmUpdateView-failed");
    qvtest::SaveWindowShot(window->sheet(), "onboarder-09-FirmUpdateView-failed-sheet");
    window->sheet()->done(0);
    settle();
    EXPECT_TRUE(update->isEnabled());
    EXPECT_FALSE(progress->isVisible());
    EXPECT_TRUE(window->button(Button::RightMost)->isEnabled()) << "the flow goes on";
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
    system.calls.clear();
    ASSERT_NE(pageButton(*window, "printSetupButton"), nullptr);
    ASSERT_NE(pageButton(*window, "scanSetupButton"), nullptr);
    EXPECT_EQ(pageButton(*window, "scanSetupButton")->text(), "Scanner Setup");
    pageButton(*window, "printSetupButton")->click();
    pageButton(*window, "scanSetupButton")->click();
    EXPECT_EQ(system.calls, (std::vector<std::string>{"customSetupPrinter", "customSetupScanner"}));
    TearDown();
    system.calls.clear();
    system.handOff = Value::dict({{"Model", "Quorvel QV-B"}, {"Interface", "Bluetooth"}});
    start();
    checkPage("onboarder-12-SetupBTView", Page::SetupBTView);
    ASSERT_NE(pageButton(*window, "setupBTButton"), nullptr);
    pageButton(*window, "setupBTButton")->click();
    EXPECT_EQ(system.calls.back(), "openURL https://support.example/g/d/bt01");
}

TEST_F(OnboarderPages, BackgroundPictureFromItsOrigin) {
    start();
    QWidget* background = window->backgroundView();
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->geometry(), window->rect());
    window->resize(900, 600);
    settle();
    EXPECT_EQ(background->geometry(), window->rect()) << "it follows the window";
    const QImage shot = window->grab().toImage();
    const QImage picture(QStringLiteral(":/onboarder/Background.png"));
    ASSERT_FALSE(picture.isNull());
    // The picture's own top-left pixels are where the window's are.
    EXPECT_EQ(shot.pixelColor(0, 0).rgb(), picture.pixelColor(0, 0).rgb());
    EXPECT_EQ(shot.pixelColor(5, 40).rgb(), picture.pixelColor(5, 40).rgb());
    EXPECT_TRUE(background->testAttribute(Qt::WA_TransparentForMouseEvents));
    window->resize(680, 480);
}

TEST_F(OnboarderPages, TextsFromTheMediaAreShownAsPlainText) {
    system.cd.set("CD Model Type", "<b>FB_INK</b>");
    start();
    for (auto* l : window->findChildren<QLabel*>())
        EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->objectName().toStdString();
}

}  // namespace
