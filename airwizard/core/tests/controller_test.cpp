// The wizard's controller with a recording view and fakes of the
// computer-side ports; the USB tool is a recording stand-in program that
// exits with the status a test gives it.

#include "WizardTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace awtest {
namespace {

// Appends its arguments as one line to "calls" beside itself, waits while
// "hold" exists, and exits with the number in "status".
constexpr const char* kRecordingTool = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
while [ -e "$dir/hold" ]; do sleep 0.02; done
exit $(cat "$dir/status")
)";

class ControllerTest : public ::testing::Test {
protected:
    void start(std::vector<std::string> args = {"-installer"}, const std::string& button = "Cusor",
               const std::string& model = "PRT", bool wirelessBox = false) {
        media = std::make_unique<WizardMedia>(button, model, wirelessBox);
        media->write();
        writeText(media->toolPath(), kRecordingTool, true);
        setToolStatus(1);
        ports.view = &view;
        ports.usbWatch = &usb;
        ports.wifiInfo = &wifi;
        ports.setter = &setter;
        ports.runner = &runner;
        ports.help = &help;
        ports.application = &app;
        controller = std::make_unique<QVWirelessWizController>(media->info(std::move(args)), ports, center, loop);
        ASSERT_FALSE(controller->ended());
        controller->awakeFromNib();
    }
    QVWindowController& window() { return *controller->windowController(); }
    void setToolStatus(int status) { writeText(media->toolPath().parent_path() / "status", std::to_string(status)); }
    void holdTool(bool hold) {
        const auto file = media->toolPath().parent_path() / "hold";
        if (hold)
            writeText(file, "");
        else
            fs::remove(file);
    }
    std::vector<std::string> toolCalls() const {
        std::vector<std::string> lines;
        std::ifstream in(media->toolPath().parent_path() / "calls");
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // Next on the current window, and the steps it waits for.
    void next() {
        window().nextbutton();
        ASSERT_TRUE(runUntil(loop, [&] { return !controller->busy(); }));
    }
    void choose(int row) { window().selectRow(window().windowCode(), row); }
    void toUC1() {
        wifi.fileWritten = true;
        choose(1);
        next();
        ASSERT_EQ(window().windowCode(), kWinUC1);
        ASSERT_EQ(usb.starts, 1);
    }
    void online(const std::optional<std::string>& model = std::string("XY-100")) {
        if (model)
            center.post(kUSBTargetDeviceOnline, *model);
        else
            center.post(kUSBTargetDeviceOnline);
    }
    bool waitForTool() {
        return runUntil(loop, [&] { return !controller->toolRunning(); });
    }

    std::unique_ptr<WizardMedia> media;
    FakeView view;
    FakeUSBWatch usb;
    FakeWiFiInfo wifi;
    FakeSetter setter;
    ProcessProgramRunner runner;
    FakeHelp help;
    RecordingApplication app;
    WizardPorts ports;
    qv::NotificationCenter center;
    qv::PollRunLoop loop;
    std::unique_ptr<QVWirelessWizController> controller;
};

TEST_F(ControllerTest, FirstWindowIsShownInFront) {
    start();
    EXPECT_EQ(window().windowCode(), kWinSW_USB);
    EXPECT_EQ(window().history(), (std::vector<int>{6, 7}));
    EXPECT_TRUE(view.mainVisible);
    EXPECT_EQ(controller->exitStatus(), 2);
}

struct ToolCase {
    int status;
    int window;              // where the wizard is afterwards
    std::vector<int> exits;  // statuses the process was ended with
    bool watchStopped;
};

void PrintTo(const ToolCase& c, std::ostream* os) { *os << "status" << c.status; }

class ToolStatus : public ControllerTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolStatus, ReactionToTheToolsExit) {
    const ToolCase& c = GetParam();
    start();
    toUC1();
    setToolStatus(c.status);
    online();
    EXPECT_TRUE(controller->toolRunning());
    EXPECT_FALSE(view.mainVisible) << "the window is ordered out while the tool runs";
    ASSERT_TRUE(waitForTool());
    EXPECT_EQ(toolCalls(), std::vector<std::string>{"-modelXY-100"});
    EXPECT_EQ(window().windowCode(), c.window);
    EXPECT_EQ(app.statuses, c.exits);
    EXPECT_EQ(usb.stops, c.watchStopped ? 1 : 0);
    if (c.exits.empty()) EXPECT_TRUE(view.mainVisible) << "the window comes back";
}

INSTANTIATE_TEST_SUITE_P(Statuses, ToolStatus,
                         ::testing::Values(ToolCase{0, kWinUC1, {2}, false}, ToolCase{1, kWinUC2, {}, false},
                                           ToolCase{2, kWinUC1, {2}, false}, ToolCase{3, kWinSW_USB, {}, true},
                                           ToolCase{7, kWinUC1, {}, false}, ToolCase{255, kWinUC1, {}, false}));

TEST_F(ControllerTest, BackFromTheToolLeavesTheHistoryAsBefore) {
    start();
    toUC1();
    setToolStatus(3);
    online();
    ASSERT_TRUE(waitForTool());
    EXPECT_EQ(window().history(), (std::vector<int>{6, 7}));
}

// While the tool runs, a second arrival or the unplugging must neither start
// a second tool nor be replayed onto the window the wizard returns to.
class NoticesDuringTheRun : public ControllerTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoticesDuringTheRun, AreDropped) {
    const int status = GetParam();
    start();
    toUC1();
    setToolStatus(status);
    holdTool(true);
    online();
    ASSERT_TRUE(runUntil(loop, [&] { return toolCalls().size() == 1; }));
    online("XY-100");
    center.post(kUSBTargetDeviceOffline);
    online("XY-200");
    window().nextbutton();
    holdTool(false);
    ASSERT_TRUE(waitForTool());
    loop.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(toolCalls().size(), 1u) << "one tool only";
    EXPECT_EQ(controller->detectedModelName(), "XY-100");
    const int expected = status == 1 ? kWinUC2 : status == 3 ? kWinSW_USB : kWinUC1;
    EXPECT_EQ(window().windowCode(), expected);
    EXPECT_TRUE(app.statuses.empty());
}

INSTANTIATE_TEST_SUITE_P(Statuses, NoticesDuringTheRun, ::testing::Values(1, 3, 9));

TEST_F(ControllerTest, AfterTheToolTheUnplugMovesOn) {
    start();
    toUC1();
    online();
    ASSERT_TRUE(waitForTool());
    ASSERT_EQ(window().windowCode(), kWinUC2);
    center.post(kUSBTargetDeviceOffline);
    EXPECT_EQ(window().windowCode(), kWinIN3);
    EXPECT_EQ(toolCalls().size(), 1u);
}

TEST_F(ControllerTest, ToolArgumentsWithWirelessBox) {
    start({"-installer"}, "Cusor", "PRT", true);
    toUC1();
    online("XY 100");
    ASSERT_TRUE(waitForTool());
    EXPECT_EQ(toolCalls(), std::vector<std::string>{"-modelXY 100 -kite"});
    auto argv = controller->toolArguments(std::string("XY 100"));
    ASSERT_TRUE(argv);
    EXPECT_EQ(*argv, (std::vector<std::string>{media->toolPath().string(), "-modelXY 100", "-kite"}))
        << "the model text is one argument, blanks and all";
}

TEST_F(ControllerTest, ToolThatCannotStartReturnsToUC1) {
    start();
    fs::remove(media->toolPath());
    toUC1();
    online();
    ASSERT_TRUE(waitForTool());
    EXPECT_EQ(window().windowCode(), kWinUC1);
    EXPECT_TRUE(app.statuses.empty());
    EXPECT_TRUE(view.mainVisible);
}

// Unplugged on "UC1" before any machine was reported: the tool has no model
// to run for, which counts as its status 0.
TEST_F(ControllerTest, NoModelTextEndsWithTwo) {
    start();
    toUC1();
    center.post(kUSBTargetDeviceOffline);
    ASSERT_TRUE(waitForTool());
    EXPECT_TRUE(toolCalls().empty());
    EXPECT_EQ(app.statuses, std::vector<int>{2});
}

TEST_F(ControllerTest, OnlineWithoutModelClearsAndStays) {
    start();
    toUC1();
    online();
    ASSERT_TRUE(waitForTool());
    center.post(kUSBTargetDeviceOffline);  // 27 -> 18
    controller->setDetectedModelName(std::string("XY-100"));
    online(std::nullopt);
    EXPECT_EQ(controller->detectedModelName(), std::nullopt);
    EXPECT_EQ(window().windowCode(), kWinIN3);
}

TEST_F(ControllerTest, NoToolWhenDebugSwitchIsGiven) {
    start({"-installer", "-debugNoKTRV"});
    toUC1();
    online();
    EXPECT_FALSE(controller->toolRunning());
    EXPECT_EQ(window().windowCode(), kWinUC2);
    EXPECT_TRUE(toolCalls().empty());
}

TEST_F(ControllerTest, NextWithoutARowDoesNothing) {
    start();
    next();
    EXPECT_EQ(window().windowCode(), kWinSW_USB);
    EXPECT_EQ(wifi.njuReads + wifi.ktrvWrites, 0);
}

TEST_F(ControllerTest, WhatNextReadsBeforeTheMove) {
    struct Case {
        const char* model;
        const char* button;
        int row;
        int nju, ktrv;
        int window;
    } cases[] = {
        {"PRT", "Cusor", 0, 1, 0, kWinSW_CPAS},
        {"LPRT", "LED", 0, 0, 0, kWinAS1_LED_LP},
        {"PRT", "Cusor", 1, 0, 1, kWinIN2},
    };
    for (const auto& c : cases) {
        wifi.njuReads = wifi.ktrvWrites = 0;
        start({"-installer"}, c.button, c.model);
        choose(c.row);
        next();
        EXPECT_EQ(wifi.njuReads, c.nju) << c.model << " row " << c.row;
        EXPECT_EQ(wifi.ktrvWrites, c.ktrv);
        EXPECT_EQ(window().windowCode(), c.window);
        controller.reset();
    }
    EXPECT_EQ(wifi.pathGiven, "/tmp/QV/apsetting.xml");
}

TEST_F(ControllerTest, AutomaticSetupStartsPausesAndResumes) {
    wifi.settings = qv::Value::dict({{"SSID", "HomeNet"}});
    start();
    choose(0);
    next();
    ASSERT_EQ(window().windowCode(), kWinWA300);
    EXPECT_EQ(view.networkName, "HomeNet");
    choose(0);
    next();
    ASSERT_EQ(window().windowCode(), kWinWA420);
    EXPECT_EQ(setter.starts, 1);
    EXPECT_EQ(setter.given, wifi.settings);
    window().cancelButton();
    EXPECT_EQ(view.modal, kWinWA4001);
    window().resumeButton();
    EXPECT_EQ(setter.stopFlags, (std::vector<bool>{true, false}));

    std::thread([&] { center.post(kMachineSerchEnd, true); }).join();
    ASSERT_TRUE(runUntil(loop, [&] { return view.sheet; }));
    std::thread([&] { center.post(kWiFiSettingEnd, true); }).join();
    ASSERT_TRUE(runUntil(loop, [&] { return window().windowCode() == kWinWA600_LCD; }));
    choose(0);
    next();
    EXPECT_EQ(app.statuses, std::vector<int>{0}) << "Next into the end finishes";
}

TEST_F(ControllerTest, ExitDuringTheAutomaticSetupWaitsForItsStopOffTheMainThread) {
    wifi.settings = qv::Value::dict({{"SSID", "HomeNet"}});
    start();
    choose(0);
    next();
    choose(0);
    next();
    ASSERT_EQ(window().windowCode(), kWinWA420);
    // The stop and its end wake no loop: look in short rounds.
    auto rounds = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 4000 && !done(); ++i)
            loop.runUntil(done, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        return done();
    };
    setter.holdExit = true;
    window().cancelButton();
    window().exitButton();
    EXPECT_TRUE(controller->ended());
    ASSERT_TRUE(rounds([&] { return setter.exitStops.load() == 1; }));
    // The main loop keeps running while the computer is joined back.
    bool ran = false;
    loop.post([&] { ran = true; });
    loop.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_TRUE(ran);
    EXPECT_TRUE(app.statuses.empty()) << "the process waits for the worker";
    setter.holdExit = false;
    ASSERT_TRUE(rounds([&] { return !app.statuses.empty(); }));
    EXPECT_EQ(app.statuses, std::vector<int>{2});
    EXPECT_EQ(setter.exitStops.load(), 1);
}

TEST_F(ControllerTest, SearchEndHeldUnderTheExitDialog) {
    wifi.settings = qv::Value::dict({{"SSID", "HomeNet"}});
    start();
    choose(0);
    next();
    choose(0);
    next();
    window().cancelButton();
    std::thread([&] { center.post(kMachineSerchEnd, false); }).join();
    loop.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(50));
    EXPECT_EQ(window().windowCode(), kWinWA420) << "nothing moves under the dialog";
    window().resumeButton();
    EXPECT_EQ(window().windowCode(), kWinWA5000);
}

TEST_F(ControllerTest, ExitStatuses) {
    start({});
    window().backbutton();  // Back is hidden by hand, but a press on the first window ends with 1
    EXPECT_EQ(app.statuses, std::vector<int>{1});
    EXPECT_TRUE(view.mainClosed);

    app.statuses.clear();
    start({});
    window().cancelButton();
    EXPECT_EQ(view.modal, kWinWA4000);
    window().exitButton();
    EXPECT_EQ(app.statuses, std::vector<int>{2});
    EXPECT_EQ(setter.exitStops.load(), 0) << "no automatic setup was started";

    app.statuses.clear();
    start({});
    choose(1);
    next();  // IN2
    window().finishbutton();
    EXPECT_EQ(app.statuses, std::vector<int>{0});
}

TEST_F(ControllerTest, HelpOnlyOnTheAutomaticSteps) {
    start({"-installer"}, "Cusor");
    window().setWindowCode(kWinWA300);
    window().displayWindow();
    window().launchHelp();
    window().setWindowCode(kWinAS1_LCD);
    window().displayWindow();
    window().launchHelp();
    controller.reset();  // waits for the help worker
    ASSERT_EQ(help.opened.size(), 1u);
    EXPECT_EQ(help.opened[0], (media->toolResources() / "Help" / "English" / "help_automatic_step.html").string());
}

TEST(ControllerStart, MissingConfigurationOrPortsEndWithTwo) {
    FakeView view;
    FakeUSBWatch usb;
    FakeWiFiInfo wifi;
    RecordingApplication app;
    qv::NotificationCenter center;
    qv::PollRunLoop loop;
    WizardPorts ports;
    ports.view = &view;
    ports.usbWatch = &usb;
    ports.wifiInfo = &wifi;
    ports.application = &app;
    QVWirelessWizController noInfo(nullptr, ports, center, loop);
    EXPECT_TRUE(noInfo.ended());

    WizardMedia m;
    m.write();
    ports.usbWatch = nullptr;
    QVWirelessWizController noWatch(m.info(), ports, center, loop);
    EXPECT_TRUE(noWatch.ended());
    EXPECT_EQ(app.statuses, (std::vector<int>{2, 2}));
}

TEST(ControllerStart, EscapeSpaceChar) {
    EXPECT_EQ(QVWirelessWizController::escapeSpaceChar(std::string("a b  c")), "a\\ b\\ \\ c");
    EXPECT_EQ(QVWirelessWizController::escapeSpaceChar(std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace awtest
