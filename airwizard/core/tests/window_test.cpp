// The window state machine with a recording view: the Next table, the
// history and Back, the pages' buttons and texts, the modal dialogs and the
// sheet with the notices they hold, and the stepper.

#include "WizardTestSupport.h"

#include "qv/airwizard/WizardLog.h"

#include <gtest/gtest.h>

namespace awtest {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        media.write();
        info = media.info();
        ASSERT_NE(info, nullptr);
    }
    // The controller for the configuration as it is now.
    QVWindowController& window() {
        if (!controller) controller = std::make_unique<QVWindowController>(*info, view, center, loop);
        return *controller;
    }
    void post(const char* name, bool value) {
        center.post(name, value);
        loop.runUntil(std::chrono::steady_clock::now());
    }

    WizardMedia media;
    std::unique_ptr<QVWirelessWizInfo> info;
    FakeView view;
    qv::NotificationCenter center;
    qv::PollRunLoop loop;
    std::unique_ptr<QVWindowController> controller;
};

struct NextCase {
    const char* name;
    std::vector<int> path;  // codes shown after "BASE"; the last is current
    std::optional<int> row;
    std::string button = "Cusor";
    std::string model = "PRT";
    bool macSettings = false;
    bool settingsFile = false;
    std::optional<int> rowOn8;       // the last choice made on window 8
    int connect = -1, setting = -1;  // results of the automatic setup; -1: none came
    int next = 0;
};

void PrintTo(const NextCase& c, std::ostream* os) { *os << c.name; }

class NextTable : public WindowTest, public ::testing::WithParamInterface<NextCase> {};

TEST_P(NextTable, NextCodeAndHistory) {
    const NextCase& c = GetParam();
    info->setWiFiButtonType(c.button);
    info->setModelType(c.model);
    auto& w = window();
    w.setDefaultWindow();
    if (c.macSettings) w.setMacWiFiInfo(qv::Value::dict({{"SSID", "HomeNet"}}));
    w.setIsWiFiInfoExist(c.settingsFile);
    if (c.rowOn8) w.selectRow(kWinSW_USBCPAS, *c.rowOn8);
    for (int code : c.path) {
        w.setWindowCode(code);
        w.displayWindow();
    }
    if (c.connect >= 0) post(kMachineSerchEnd, c.connect == 1);
    if (c.setting >= 0) post(kWiFiSettingEnd, c.setting == 1);
    if (c.row) w.selectRow(c.path.back(), *c.row);

    w.displayNextWindow();

    EXPECT_EQ(w.windowCode(), c.next);
    std::vector<int> history{kWinBASE};
    history.insert(history.end(), c.path.begin(), c.path.end());
    if (c.next != c.path.back()) history.push_back(c.next);
    EXPECT_EQ(w.history(), history);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Rules, NextTable, ::testing::Values(
    NextCase{"usbWithFile", {7}, 1, "Cusor", "PRT", false, true, {}, -1, -1, 26},
    NextCase{"usbWithoutFile", {7}, 1, "Cusor", "PRT", false, false, {}, -1, -1, 17},
    NextCase{"noCableLabelPrinter", {7}, 0, "LED", "LPRT", true, false, {}, -1, -1, 34},
    NextCase{"noCableMacSettingsLed", {7}, 0, "LED", "PRT", true, false, {}, -1, -1, 35},
    NextCase{"noCableMacSettingsTouch", {7}, 0, "TP", "SCANNER", true, false, {}, -1, -1, 35},
    NextCase{"noCableLed", {7}, 0, "LED", "PRT", false, false, {}, -1, -1, 31},
    NextCase{"noCable", {7}, 0, "Single", "PRT", false, false, {}, -1, -1, 9},
    NextCase{"swUsbNoRow", {7}, {}, "Cusor", "PRT", true, true, {}, -1, -1, 7},
    NextCase{"method8Usb", {8}, 0, "Cusor", "LPRT", false, true, {}, -1, -1, 26},
    NextCase{"method8UsbNoFile", {8}, 0, "Cusor", "LPRT", false, false, {}, -1, -1, 17},
    NextCase{"method8PanelLabel", {8}, 1, "Cusor", "LPRT", false, false, {}, -1, -1, 10},
    NextCase{"method8AutoLabel", {8}, 2, "TP", "LPRT", false, false, {}, -1, -1, 10},
    NextCase{"method8PanelCursor", {8}, 1, "Cusor", "PRT", false, false, {}, -1, -1, 21},
    NextCase{"method8PanelTouch", {8}, 1, "TP", "PRT", false, false, {}, -1, -1, 22},
    NextCase{"method8PanelSingle", {8}, 1, "Single", "PRT", false, false, {}, -1, -1, 20},
    NextCase{"method8PanelLedNoRule", {8}, 1, "LED", "PRT", false, false, {}, -1, -1, 8},
    NextCase{"method8AutoLed", {8}, 2, "LED", "PRT", false, false, {}, -1, -1, 31},
    NextCase{"method8AutoSingle", {8}, 2, "Single", "PRT", false, false, {}, -1, -1, 28},
    NextCase{"cpasPanel", {7, 9}, 0, "Cusor", "PRT", false, false, {}, -1, -1, 17},
    NextCase{"cpasAutoTouch", {7, 9}, 1, "TP", "PRT", false, false, {}, -1, -1, 30},
    NextCase{"labelFirstStep", {8, 10}, {}, "Cusor", "LPRT", false, false, {}, -1, -1, 19},
    NextCase{"finalPageEnds", {7, 31, 12}, {}, "LED", "PRT", false, false, {}, -1, -1, 1},
    NextCase{"afterToolEnds", {7, 26, 27, 18}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 1},
    NextCase{"in2FromCpasCursor", {7, 9, 17}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 21},
    NextCase{"in2FromCpasSingle", {7, 9, 17}, {}, "Single", "PRT", false, false, {}, -1, -1, 20},
    NextCase{"in2FromSwUsb", {7, 17}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 26},
    NextCase{"in2FromSwUsbcpas", {8, 17}, {}, "TP", "LPRT", false, false, {}, -1, -1, 26},
    NextCase{"in4PanelChosen", {8, 10, 19}, {}, "Cusor", "LPRT", false, false, 1, -1, -1, 24},
    NextCase{"in4AutoChosen", {8, 10, 19}, {}, "Cusor", "LPRT", false, false, 2, -1, -1, 32},
    NextCase{"panelScanner", {7, 9, 17, 21}, {}, "Cusor", "SCANNER", false, false, {}, -1, -1, 13},
    NextCase{"autoStepsDisplay", {7, 9, 29}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 11},
    NextCase{"autoStepsLed", {7, 31}, {}, "LED", "PRT", false, false, {}, -1, -1, 12},
    NextCase{"scannerPanel", {7, 23}, {}, "Cusor", "SCANNER", false, false, {}, -1, -1, 13},
    NextCase{"labelPanel1", {8, 10, 19, 24}, {}, "Cusor", "LPRT", false, false, 1, -1, -1, 25},
    NextCase{"labelPanel2", {8, 10, 19, 24, 25}, {}, "Cusor", "LPRT", false, false, 1, -1, -1, 15},
    NextCase{"uc1", {7, 26}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 27},
    NextCase{"uc2", {7, 26, 27}, {}, "Cusor", "PRT", false, false, {}, -1, -1, 18},
    NextCase{"labelAuto1", {8, 10, 19, 32}, {}, "Cusor", "LPRT", false, false, 2, -1, -1, 33},
    NextCase{"labelAuto2", {8, 10, 19, 32, 33}, {}, "Cusor", "LPRT", false, false, 2, -1, -1, 15},
    NextCase{"labelLed", {7, 34}, {}, "LED", "LPRT", false, false, {}, -1, -1, 16},
    NextCase{"wa300YesCursor", {7, 35}, 0, "Cusor", "PRT", true, false, {}, -1, -1, 37},
    NextCase{"wa300YesTouch", {7, 35}, 0, "TP", "PRT", true, false, {}, -1, -1, 36},
    NextCase{"wa300YesSingle", {7, 35}, 0, "Single", "PRT", true, false, {}, -1, -1, 38},
    NextCase{"wa300YesLedNoRule", {7, 35}, 0, "LED", "PRT", true, false, {}, -1, -1, 35},
    NextCase{"wa300NoLed", {7, 35}, 1, "LED", "PRT", true, false, {}, -1, -1, 31},
    NextCase{"wa300No", {7, 35}, 1, "Cusor", "PRT", true, false, {}, -1, -1, 9},
    NextCase{"wa5000Retry", {7, 35, 37, 41}, 0, "Cusor", "PRT", true, false, {}, -1, -1, 37},
    NextCase{"wa5000Else", {7, 35, 37, 41}, 1, "Cusor", "PRT", true, false, {}, -1, -1, 9},
    NextCase{"setWrittenDisplay", {7, 35, 37}, {}, "Cusor", "PRT", true, false, {}, 1, 1, 39},
    NextCase{"setWrittenLed", {7, 35, 36}, {}, "LED", "PRT", true, false, {}, 1, 1, 40},
    NextCase{"connectedNotWritten", {7, 35, 38}, {}, "Single", "PRT", true, false, {}, 1, 0, 42},
    NextCase{"notFound", {7, 35, 36}, {}, "TP", "PRT", true, false, {}, 0, -1, 41},
    NextCase{"resultConnected", {7, 35, 37, 39}, 0, "Cusor", "PRT", true, false, {}, -1, -1, 1},
    NextCase{"resultFailed", {7, 35, 37, 40}, 1, "LED", "PRT", true, false, {}, -1, -1, 42},
    NextCase{"resultNoRow", {7, 35, 37, 39}, {}, "Cusor", "PRT", true, false, {}, -1, -1, 39},
    NextCase{"connectFailedLed", {7, 35, 37, 42}, {}, "LED", "PRT", true, false, {}, -1, -1, 31},
    NextCase{"connectFailed", {7, 35, 37, 42}, {}, "TP", "PRT", true, false, {}, -1, -1, 9}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(WindowTest, FirstWindowByModelAndButton) {
    struct Case {
        const char* model;
        const char* button;
        int first;
    } cases[] = {
        {"LPRT", "LED", 7}, {"LPRT", "Cusor", 8}, {"LPRT", "TP", 8}, {"PRT", "Cusor", 7}, {"SCANNER", "LED", 7}};
    for (const auto& c : cases) {
        info->setModelType(c.model);
        info->setWiFiButtonType(c.button);
        QVWindowController w(*info, view, center, loop);
        w.setDefaultWindow();
        EXPECT_EQ(w.firstWindowCode(), c.first) << c.model << " " << c.button;
        EXPECT_EQ(w.windowCode(), c.first);
        EXPECT_EQ(w.history(), std::vector<int>{kWinBASE});
    }
}

TEST_F(WindowTest, BackReturnsAlongTheHistory) {
    info->setWiFiButtonType("Cusor");
    auto& w = window();
    w.setDefaultWindow();
    w.displayWindow();
    w.setMacWiFiInfo(qv::Value::dict({{"SSID", "HomeNet"}}));
    w.selectRow(kWinSW_USB, 0);
    w.displayNextWindow();
    ASSERT_EQ(w.windowCode(), kWinWA300);
    w.displayBackWindow();
    EXPECT_EQ(w.windowCode(), kWinSW_USB);
    EXPECT_EQ(w.history(), (std::vector<int>{6, 7}));
    EXPECT_EQ(view.page, kWinSW_USB);
    EXPECT_EQ(view.pageState[kWinSW_USB].first, 0) << "the choice is kept between visits";
}

TEST_F(WindowTest, OutOfTableCodesLogAndStay) {
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    auto& w = window();
    w.setDefaultWindow();
    w.setWindowCode(3);
    w.displayNextWindow();
    w.setWindowCode(50);
    w.displayNextWindow();
    setLogSink({});
    EXPECT_EQ(w.windowCode(), 50);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Set next window: Window Code Error... (code is = 3)");
    EXPECT_EQ(lines[1], "Set next window: Window Code Error... (code is = 50)");
}

TEST_F(WindowTest, WindowNames) {
    EXPECT_EQ(getWindowName(1), "");
    EXPECT_EQ(getWindowName(7), "SW_USB");
    EXPECT_EQ(getWindowName(26), "UC1");
    EXPECT_EQ(getWindowName(35), "WA300");
    EXPECT_EQ(getWindowName(42), "WA5100");
    EXPECT_EQ(getWindowName(0), "error");
    EXPECT_EQ(getWindowName(43), "error");
}

// Buttons of the choice pages follow the selection; the others their layout.
TEST_F(WindowTest, ButtonsByPageStartAndRow) {
    auto b = [](std::initializer_list<int> shown, std::initializer_list<int> enabled) {
        WizardButtons x;
        for (int i : shown) x.shown[i] = true;
        for (int i : enabled) x.enabled[i] = true;
        return x;
    };
    struct Case {
        int code;
        bool installer;
        std::optional<int> row;
        bool box;
        WizardButtons expected;
    } cases[] = {
        {7, true, 0, false, b({kNext, kBack, kCancel}, {kNext, kBack, kCancel})},
        {7, true, {}, false, b({kNext, kBack, kCancel}, {kBack, kCancel})},
        {7, false, 1, false, b({kNext, kCancel}, {kNext, kCancel})},
        {7, false, {}, false, b({kNext, kCancel}, {kCancel})},
        {8, false, 0, false, b({kNext, kCancel}, {kNext, kCancel})},
        {8, true, 0, false, b({kNext, kBack, kCancel}, {kNext, kBack, kCancel})},
        {39, true, 0, false, b({kNext, kCancel}, {kNext, kCancel})},
        {39, false, 0, false, b({kCancel, kFinish}, {kCancel, kFinish})},
        {40, false, 1, false, b({kNext, kCancel}, {kNext, kCancel})},
        {40, true, {}, false, b({kNext, kCancel}, {kCancel})},
        {11, true, {}, false, b({kNext, kBack, kCancel}, {kBack, kCancel})},
        {11, true, {}, true, b({kNext, kBack, kCancel}, {kNext, kBack, kCancel})},
        {12, false, {}, true, b({kBack, kCancel, kFinish}, {kBack, kCancel, kFinish})},
        {17, false, {}, false, b({kNext, kBack, kCancel}, {kBack, kCancel})},
        {18, true, {}, false, b({kNext, kCancel}, {kNext, kCancel})},
        {18, false, {}, false, b({kCancel, kFinish}, {kCancel, kFinish})},
        {26, true, {}, false, b({kNext, kCancel}, {kCancel})},
        {29, true, {}, false, b({kNext, kBack, kCancel, kHelp}, {kNext, kBack, kCancel, kHelp})},
        {35, true, 0, false, b({kNext, kCancel, kInfo}, {kNext, kCancel, kInfo})},
        {36, true, {}, false, b({kCancel}, {kCancel})},
        {41, false, 0, false, b({kNext, kCancel}, {kNext, kCancel})},
        {6,
         false,
         {},
         false,
         b({kNext, kBack, kCancel, kFinish, kHelp, kInfo}, {kNext, kBack, kCancel, kFinish, kHelp, kInfo})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(buttonsFor(c.code, c.installer, c.row, c.box), c.expected)
            << "code " << c.code << " installer " << c.installer << " row " << c.row.value_or(-1);
    }
}

TEST_F(WindowTest, ChoosingARowEnablesNextOnSwUsb) {
    auto& w = window();
    w.setDefaultWindow();
    w.displayWindow();
    EXPECT_FALSE(view.buttons.enabled[kNext]);
    EXPECT_TRUE(view.buttons.shown[kBack]) << "from the installer Back is shown on the first window";
    w.selectRow(kWinSW_USB, 1);
    EXPECT_TRUE(view.buttons.enabled[kNext]);
    w.selectRow(kWinSW_USB, 5);
    EXPECT_EQ(w.winSW_USBMatrix(), 1) << "a row the page does not have is not taken";
}

TEST_F(WindowTest, StartedByHandHidesBackOnTheFirstWindow) {
    info->setStartFromInstaller(false);
    auto& w = window();
    w.setDefaultWindow();
    w.displayWindow();
    EXPECT_FALSE(view.buttons.shown[kBack]);
}

// A reset box is unticked at every showing; a kept one stays as it was.
TEST_F(WindowTest, ConfirmationBoxResetOrKept) {
    info->setModelType("LPRT");
    auto& w = window();
    w.setDefaultWindow();
    for (int code : {8, 10, 19}) {
        w.setWindowCode(code);
        w.displayWindow();
    }
    w.checkconfirm(kWinIN4_LP, true);
    EXPECT_TRUE(view.buttons.enabled[kNext]);
    w.setWindowCode(kWinIN1_LCD);
    w.displayWindow();
    w.checkconfirm(kWinIN1_LCD, true);
    EXPECT_TRUE(view.buttons.enabled[kNext]);
    w.displayBackWindow();  // to 19
    EXPECT_TRUE(view.pageState[kWinIN4_LP].second);
    EXPECT_TRUE(view.buttons.enabled[kNext]) << "the kept box is still ticked";
    w.setWindowCode(kWinIN1_LCD);
    w.displayWindow();
    EXPECT_FALSE(view.pageState[kWinIN1_LCD].second);
    EXPECT_FALSE(view.buttons.enabled[kNext]) << "the reset box starts unticked again";
}

TEST_F(WindowTest, TextsFallBackToTheirKeys) {
    media.strings.erase("BASE_BC1");
    media.strings.erase("BASE_BF1");
    media.strings.erase("CP_LCD_Step3_Desc");
    media.write();
    info = media.info();
    ASSERT_NE(info, nullptr);
    window();
    EXPECT_EQ(view.texts.buttonTitles[kCancel], "MESSAGE_BC1");
    EXPECT_EQ(view.texts.buttonTitles[kFinish], "MESSAGE_BF1");
    EXPECT_EQ(view.texts.buttonTitles[kNext], "Next");
    EXPECT_EQ(view.texts.buttonTitles[kHelp], "BASE_BH1");
    EXPECT_EQ(view.texts.pages[kWinCP_LCD].texts.at(3), "CP_LCD_Step3_Desc\nPress OK.");
    EXPECT_EQ(view.texts.pages[kWinSW_USB].title, "Do you have a USB cable?");
    EXPECT_EQ(view.texts.pages[kWinSW_USB].rows,
              (std::vector<std::string>{"SSW_USB_HaveUSB_NO", "SSW_USB_HaveUSB_YES"}));
    EXPECT_EQ(view.texts.wa4000Text12, "WA4000_Exit_Setup_Text_1\nWA4000_Exit_Setup_Text_2");
}

TEST_F(WindowTest, InstallerOnlyTextOfIn3) {
    window();
    EXPECT_EQ(view.texts.pages[kWinIN3].texts, (std::vector<std::string>{"SIN3_GCS1", "SIN3_SCS1"}));
    info->setStartFromInstaller(false);
    QVWindowController byHand(*info, view, center, loop);
    EXPECT_EQ(view.texts.pages[kWinIN3].texts, (std::vector<std::string>{"SIN3_GCS1"}));
}

TEST_F(WindowTest, UsbPicturesByModelType) {
    struct Case {
        const char* model;
        const char* connect;
    } cases[] = {{"FB_ML", "USBConnect_KMX"},  {"FB_CL", "USBConnect_KMX"},   {"FB_INK", "USBConnect_InkJet"},
                 {"PRT", "USBConnect_PRT"},    {"SCANNER", "USBConnect_DVT"}, {"LPRT", "USBConnect_LabelPRT"},
                 {"PLOTTER", "USBConnect_KMX"}};
    for (const auto& c : cases) {
        info->setModelType(c.model);
        QVWindowController w(*info, view, center, loop);
        EXPECT_EQ(view.texts.pages[kWinUC1].pictureName, c.connect);
        EXPECT_EQ(view.texts.pages[kWinUC2].pictureName, "USBDisconnect_" + std::string(c.connect).substr(11));
    }
    EXPECT_EQ(view.texts.pages[kWinUC1].picturePath, (media.resources() / "USBConnect_KMX.png").string());
}

TEST_F(WindowTest, Wa300ShowsTheNetworkNameOnlyWhenKnown) {
    auto& w = window();
    w.setDefaultWindow();
    w.setWindowCode(kWinWA300);
    w.displayWindow();
    EXPECT_FALSE(view.networkName.has_value()) << "the field keeps its own text";
    EXPECT_EQ(view.helpClosed, 1);
    w.setMacWiFiInfo(qv::Value::dict({{"SSID", "Home Net"}}));
    w.setWindowCode(kWinSW_USB);
    w.displayWindow();
    w.setWindowCode(kWinWA300);
    w.displayWindow();
    EXPECT_EQ(view.networkName, "Home Net");
}

TEST_F(WindowTest, ExitDialogByStartAndResume) {
    std::vector<std::string> posted;
    auto token = center.addObserver("", [&](const qv::Notification& n) { posted.push_back(n.name); });
    auto& w = window();
    w.setDefaultWindow();
    w.displayWindow();
    w.displayCancelWindow();
    EXPECT_EQ(view.modal, kWinWA4001);
    w.nextbutton();  // the main window takes no clicks under the dialog
    w.resumeButton();
    EXPECT_EQ(view.modal, 0);
    EXPECT_EQ(posted, std::vector<std::string>{kPushResumeButton});
    center.removeObserver(token);

    info->setStartFromInstaller(false);
    QVWindowController byHand(*info, view, center, loop);
    byHand.displayCancelWindow();
    EXPECT_EQ(view.modal, kWinWA4000);
    bool exited = false;
    byHand.setExitHandler([&] { exited = true; });
    byHand.exitButton();
    EXPECT_TRUE(exited);
}

TEST_F(WindowTest, InfoWindowOnlyOnWa300) {
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    auto& w = window();
    w.setDefaultWindow();
    w.displayWindow();
    w.infoButton();
    EXPECT_EQ(view.modal, 0);
    w.setWindowCode(kWinWA300);
    w.displayWindow();
    w.infoButton();
    EXPECT_EQ(view.modal, kWinWA310);
    w.infoWinOKButton();
    EXPECT_EQ(view.modal, 0);
    setLogSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"displayInfoWindow Error! : Invalid window code"});
}

// The worker's reports act on the main thread: the sheet goes up when the
// machine is found and down when the setting ends, then Next is pressed.
TEST_F(WindowTest, WorkerReportsFromAnotherThreadDriveTheSheet) {
    std::vector<std::thread::id> nextOn;
    auto token = center.addObserver(kPushNextButton,
                                    [&](const qv::Notification&) { nextOn.push_back(std::this_thread::get_id()); });
    auto& w = window();
    w.setDefaultWindow();
    std::thread([&] { center.post(kMachineSerchEnd, true); }).join();
    EXPECT_FALSE(view.sheet) << "nothing acts on the worker's thread";
    ASSERT_TRUE(runUntil(loop, [&] { return view.sheet; }));
    EXPECT_TRUE(w.isConnectComplete());
    std::thread([&] { center.post(kWiFiSettingEnd, true); }).join();
    ASSERT_TRUE(runUntil(loop, [&] { return !view.sheet; }));
    EXPECT_TRUE(w.isSettingComplete());
    ASSERT_EQ(nextOn.size(), 1u);
    EXPECT_EQ(nextOn[0], std::this_thread::get_id());
    center.removeObserver(token);
}

TEST_F(WindowTest, NoticesWaitForTheModalDialogAndTheSheet) {
    auto& w = window();
    w.setDefaultWindow();
    std::vector<std::string> order;
    w.displayCancelWindow();
    w.deliver(QVWindowController::NoticeKind::Device, [&] { order.push_back("usb 1"); });
    post(kMachineSerchEnd, false);
    w.deliver(QVWindowController::NoticeKind::Device, [&] { order.push_back("usb 2"); });
    EXPECT_TRUE(order.empty());
    EXPECT_FALSE(w.isConnectComplete());
    auto token = center.addObserver(kPushNextButton, [&](const qv::Notification&) { order.push_back("next"); });
    w.resumeButton();
    EXPECT_EQ(order, (std::vector<std::string>{"usb 1", "next", "usb 2"}));

    order.clear();
    post(kMachineSerchEnd, true);
    ASSERT_TRUE(view.sheet);
    w.deliver(QVWindowController::NoticeKind::Device, [&] { order.push_back("usb 3"); });
    EXPECT_TRUE(order.empty()) << "device notices wait for the sheet";
    post(kWiFiSettingEnd, false);
    EXPECT_EQ(order, (std::vector<std::string>{"usb 3", "next"}));
    center.removeObserver(token);
}

TEST_F(WindowTest, StepperStaysWithinItsCodes) {
    auto& w = window();
    w.startWindowMessageDebug();
    EXPECT_EQ(w.windowCode(), kWinWA310);
    EXPECT_EQ(view.aux, kWinWA310);
    EXPECT_EQ(view.stepperLabel, "WinName = WA310");
    w.debugBackButton();
    EXPECT_EQ(w.windowCode(), kWinWA310);
    for (int i = 0; i < 50; ++i) w.debugNextButton();
    EXPECT_EQ(w.windowCode(), kLastCode);
    EXPECT_EQ(view.stepperLabel, "WinName = WA5100");
    w.debugNextButton();
    EXPECT_EQ(w.windowCode(), kLastCode);
}

}  // namespace
}  // namespace awtest
