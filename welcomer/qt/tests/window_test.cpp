// The launcher's window over its flow on the sample media, offscreen, in
// virtual time: every page and the device-not-found sheet whole (nothing
// clipped, overlapping or empty), a picture of each saved, the buttons as
// the flow sets them and a click reaching the flow.

#include "qv/Bundle.h"
#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/UserDefaults.h"
#include "qv/media/CommonMessage.h"
#include "qv/setup/QVInstModel.h"
#include "qv/setup/QVLogController.h"
#include "qv/welcomer/ChooseDeviceView.h"
#include "qv/welcomer/ChooseDeviceViewPage.h"
#include "qv/welcomer/ChooseDeviceWidget.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/WelcomerAppDelegate.h"
#include "qv/welcomer/qt/ConnectionTypeViewWidget.h"
#include "qv/welcomer/qt/WelcomerWindow.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

QV_QT_TEST_APP();

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;
using namespace qv::welcomer;
using namespace qv::welcomer::qt;

namespace {

const fs::path kSample = QV_SAMPLE_MEDIA;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The real page logic and widget, with machines put on the list by the
// test instead of a network search.
class ListedDevicePage : public DeviceListPage {
public:
    explicit ListedDevicePage(ChooseDevicePorts ports) : page_(std::move(ports)) {}
    ChooseDeviceView& view() { return page_.view(); }

    void setSearchModelList(const Value& models) override { page_.setSearchModelList(models); }
    void startBrowsing() override {
        for (const Value& m : machines) view().setServiceToList(m);
    }
    void stopBrowsing() override {}
    std::size_t deviceArrayControllerCnt() const override { return page_.deviceArrayControllerCnt(); }
    Value choosedDevice() const override { return page_.choosedDevice(); }
    void checkSelectDeviceState() override { page_.checkSelectDeviceState(); }
    void deviceListPopupButtonEnable(bool e) override { page_.deviceListPopupButtonEnable(e); }
    void progressON(bool on) override { page_.progressON(on); }
    void sendLog() override {}

    std::vector<Value> machines;

private:
    ChooseDeviceViewPage page_;
};

class Runner : public ProcessRunnerPort {
public:
    std::optional<Handle> start(const std::vector<std::string>& argv) override {
        started.push_back(argv);
        return 1;
    }
    std::optional<qv::ExitStatus> poll(Handle) override { return qv::ExitStatus{status, 0, 0}; }
    bool launch(const std::vector<std::string>& argv) override {
        launched.push_back(argv);
        return true;
    }
    int status = 0;
    std::vector<std::vector<std::string>> started, launched;
};

class NoURLs : public URLOpenerPort {
public:
    bool openURL(const std::string&) override { return true; }
    bool openPrinterSettings() override { return true; }
};

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        useLauncherMediaPaths();
        LauncherMediaInfo info = LauncherMediaInfo::fromMedia();
        info.systemVersion = {"12", "0"};
        info.installerInfo = std::make_shared<QVInstallerInfo>(info.systemVersion);
        info.installerCommand = {"/stand-in/installer"};
        WelcomerPorts ports;
        ports.view = &window;
        ports.loop = &loop;
        ports.processes = &runner;
        ports.handOff = &store;
        ports.urls = &urls;
        ports.defaults = &defaults;
        ports.usage = &usage;
        // The device pages post on the default center.
        ports.notifications = &qv::NotificationCenter::defaultCenter();
        ports.makeDeviceListPage = [this] {
            ChooseDevicePorts p;
            p.mainLoop = &loop;
            p.defaults = &defaults;
            p.browsingType = [] { return std::string(); };
            p.wirelessWizardName = [] { return std::string("Airwizard"); };
            auto page = std::make_unique<ListedDevicePage>(std::move(p));
            window.setDevicePageWidget(pages.size(), new ChooseDeviceWidget(page->view()));
            pages.push_back(page.get());
            return page;
        };
        flow = std::make_unique<WelcomerAppDelegate>(std::move(ports), std::move(info));
        window.setFlow(flow.get());
        flow->awakeFromNib();
        ASSERT_TRUE(flow->applicationWillFinishLaunching());
        window.show();
        flow->applicationDidFinishLaunching();
    }
    void TearDown() override {
        window.setFlow(nullptr);
        window.dropDevicePages();
        qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg);
    }

    void check(const std::string& shot, QWidget* w = nullptr) {
        QWidget* target = w ? w : &window;
        EXPECT_FALSE(qvtest::SaveWindowShot(target, shot, QV_SHOTS_FALLBACK).empty());
        const auto problems = qvtest::WindowProblems(target);
        EXPECT_TRUE(problems.empty()) << shot << ":\n" << joined(problems);
    }
    void click(Button b) {
        QPushButton* button = window.button(b);
        ASSERT_TRUE(button->isVisible() && button->isEnabled());
        button->click();
    }
    void chooseConnection(Connection c) {
        auto* page = dynamic_cast<ConnectionTypeViewWidget*>(window.currentPage());
        ASSERT_NE(page, nullptr);
        for (std::size_t i = 0; i < page->model().rows().size(); ++i)
            if (page->model().rows()[i].connection == c) page->radioButtons()[i]->click();
    }
    void runWait() {
        ASSERT_TRUE(loop.runUntil([&] { return !flow->isWaiting(); }, clock.now() + 1h));
    }

    qvtest::TempFolder caches, config, library;
    qvtest::ScopedEnv cacheEnv{"XDG_CACHE_HOME", caches.path().string()};
    qvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.path().string()};
    qvtest::ScopedEnv libraryEnv{"QV_LIBRARY_ROOT", library.path().string()};
    qvtest::ScopedLocale locale{"en_US"};
    qvtest::ScopedMainBundle app{kSample / "Welcomer.app"};
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    WelcomerWindow window;
    Runner runner;
    VendorHandOffStore store{"Quorvel"};
    NoURLs urls;
    qv::UserDefaults defaults{"com.Quorvel.Welcomer.windowtest"};
    qv::QVLogController usage;
    std::vector<ListedDevicePage*> pages;
    std::unique_ptr<WelcomerAppDelegate> flow;
};

TEST_F(WindowTest, EveryPageAndTheSheetOfTheWiredPathAreWholeAndNextHandsTheMachineOver) {
    ASSERT_EQ(flow->currentPage(), PageKind::LogAgreement);
    EXPECT_EQ(window.windowTitle(), "Welcomer");
    EXPECT_FALSE(window.button(Button::Left)->isVisible());
    check("welcomer-window-agreement");
    click(Button::RightMost);

    ASSERT_EQ(flow->currentPage(), PageKind::ModelList);
    check("welcomer-window-modellist");
    ASSERT_TRUE(flow->modelListView()->setChoosedModel("Quorvel KX-420W"));
    click(Button::RightMost);

    ASSERT_EQ(flow->currentPage(), PageKind::ConnectionType);
    EXPECT_TRUE(window.button(Button::Left)->isVisible());
    check("welcomer-window-connectiontype");
    chooseConnection(Connection::WiredLAN);
    click(Button::RightMost);

    ASSERT_EQ(flow->currentPage(), PageKind::ConnectionDevice);
    check("welcomer-window-connectionpicture");
    click(Button::RightMost);

    ASSERT_EQ(flow->currentPage(), PageKind::ChooseDevice);
    EXPECT_TRUE(flow->isWaiting());
    for (Button b : {Button::LeftMost, Button::Left, Button::Right, Button::RightMost})
        EXPECT_FALSE(window.button(b)->isEnabled());
    check("welcomer-window-devicelist-searching");
    runWait();
    ASSERT_NE(window.sheet(), nullptr);
    EXPECT_TRUE(window.sheet()->isVisible());
    EXPECT_FALSE(window.button(Button::RightMost)->isEnabled());
    check("welcomer-sheet-devicenotfound", window.sheet());
    // The WEB button is there: the sample media names a series code.
    EXPECT_EQ(window.sheet()->buttons().size(), 2);
    window.sheet()->buttons().at(0)->click();
    QApplication::processEvents();
    EXPECT_EQ(window.sheet(), nullptr);

    // Refresh, and a machine reported during the wait that follows.
    pages.at(1)->view().refreshBrowsing();
    ASSERT_TRUE(flow->isSearching());
    pages.at(1)->view().setServiceToList(Value::dict({
        {"display name", Value("Office KX")},
        {"IP address list", Value::array({Value("192.0.2.20")})},
        {"USB_MFG", Value("Quorvel")},
        {"USB_MDL", Value("KX-420W")},
        {"model name", Value("Quorvel KX-420W")},
    }));
    runWait();
    pages.at(1)->view().selectRow(0);
    EXPECT_EQ(window.sheet(), nullptr);
    EXPECT_TRUE(window.button(Button::RightMost)->isEnabled());
    EXPECT_TRUE(window.button(Button::LeftMost)->isVisible());
    check("welcomer-window-devicelist-found");
    click(Button::RightMost);

    const auto handOff = Value::readPlistFile(qv::QVWLCPkgInfo::instmodelPlistPath("Quorvel"));
    ASSERT_TRUE(handOff.has_value());
    EXPECT_EQ(handOff->getString("Model"), "Quorvel KX-420W");
    EXPECT_EQ(handOff->getString("Interface"), "LAN");
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(loop.runUntil([&] { return flow->isFinished(); }, clock.now() + 1h));
    // The sample media holds neither the package nor the wizard's program.
    EXPECT_TRUE(runner.started.empty());
    EXPECT_TRUE(runner.launched.empty());
    EXPECT_EQ(window.isVisible(), false);
}

TEST_F(WindowTest, WirelessDevicePageWithItsButtonsAfterTheWizardIsWhole) {
    click(Button::RightMost);
    ASSERT_TRUE(flow->modelListView()->setChoosedModel("Quorvel KX-420W"));
    click(Button::RightMost);
    chooseConnection(Connection::WirelessLAN);
    click(Button::RightMost);
    ASSERT_EQ(flow->currentPage(), PageKind::ChooseDevice);
    check("welcomer-window-devicelist-wireless-searching");
    // Nothing found; the sample media has no wireless wizard, which counts as
    // any other exit status: the list searches again, with the sheet.
    runWait();
    EXPECT_TRUE(flow->isWLANTool());
    ASSERT_NE(window.sheet(), nullptr);
    window.sheet()->buttons().at(0)->click();
    QApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.button(Button::Left)->isVisible());
    EXPECT_EQ(window.button(Button::Right)->text().toStdString(), localized("BTN_CANCEL", "Cancel"));
    check("welcomer-window-devicelist-wireless-after-wizard");
}

}  // namespace
