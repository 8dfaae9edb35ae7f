// The wizard's flow against a fake window, a fake system and a fake USB
// watcher, on a poll run loop in virtual time.
#include "Fakes.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace onbtest;

struct OnboarderFlow : ::testing::Test {
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    FakeView view;
    FakeSystem system;
    FakeWatcher watcher;
    std::unique_ptr<OnboarderAppDelegate> app;

    void start() {
        app = std::make_unique<OnboarderAppDelegate>(view, system, watcher, loop, center);
        app->start();
    }
    // Runs the loop for `d` of virtual time.
    void run(qv::Clock::duration d) { loop.runUntil(clock.now() + d); }
    void handOff(const std::string& model, const std::string& interface, std::optional<Value> device = {}) {
        Value h = Value::dict({{"Model", model}, {"Interface", interface}});
        if (device) h.set("QVDevice", *device);
        system.handOff = h;
    }
    bool allButtons(bool enabled) const {
        for (Button b : {Button::LeftMost, Button::Left, Button::Right, Button::RightMost})
            if (view.isEnabled(b) != enabled) return false;
        return true;
    }
};

TEST_F(OnboarderFlow, FirstPageFromHandOffOrMedia) {
    struct Case {
        const char* name;
        std::optional<std::pair<std::string, std::string>> handOff;  // model, interface
        std::string cdType;
        Page first;
        bool searching;
    } cases[] = {
        {"lan hand-off", std::pair{"Quorvel QV-L1000", "LAN"}, "PRT", Page::ChooseDeviceView, true},
        {"bluetooth hand-off", std::pair{"Quorvel QV-B", "Bluetooth"}, "PRT", Page::SetupBTView, false},
        {"usb hand-off without a record", std::pair{"Quorvel QV-L1000", "USB"}, "PRT", Page::ConnectionTypeView, false},
        {"no hand-off, label printer media", std::nullopt, "LPRT", Page::ChooseDeviceView, true},
        {"no hand-off, other media", std::nullopt, "PRT", Page::ConnectionTypeView, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        view = FakeView();
        system.handOff.reset();
        if (c.handOff) handOff(c.handOff->first, c.handOff->second);
        system.cd.set("CD Model Type", c.cdType);
        start();
        EXPECT_EQ(view.page(), c.first);
        EXPECT_EQ(app->searching(), c.searching);
        run(6s);
        EXPECT_FALSE(app->searching());
        app.reset();
    }
}

TEST_F(OnboarderFlow, LanHandOffListsOnlyTheHandedModelAndSearchesWithAllButtonsDisabled) {
    handOff("Quorvel QV-L1000", "LAN");
    watcher.connected = {usbMachine("QV-M2000", "E2"), usbMachine("QV-L1000", "E1")};
    start();
    ASSERT_EQ(view.page(), Page::ChooseDeviceView);
    EXPECT_TRUE(view.progress);
    EXPECT_FALSE(view.popup);
    EXPECT_TRUE(allButtons(false));
    run(4900ms);
    EXPECT_TRUE(app->searching());
    run(200ms);
    EXPECT_FALSE(view.progress);
    EXPECT_TRUE(view.popup);
    EXPECT_TRUE(allButtons(true));
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].device, "Quorvel QV-L1000");
    EXPECT_TRUE(view.sheets.empty());
}

TEST_F(OnboarderFlow, SearchWithoutMachineShowsTheSheetAndLeavesNextDisabled) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("QSC Series Code", "");
    start();
    run(5s);
    ASSERT_EQ(view.sheets.size(), 1u);
    EXPECT_EQ(view.sheets[0],
              "Device not found| - Check that the machine is ON and there are no error indications.\n"
              " - Verify that the cabling and connections are good.\n\nPush the gear button");
    EXPECT_FALSE(view.isEnabled(Button::RightMost));
    EXPECT_TRUE(view.isEnabled(Button::Right));
}

TEST_F(OnboarderFlow, NoticesDuringTheWaitAreHeldAndCountedWhenItEnds) {
    system.cd.set("CD Model Type", "LPRT");
    start();
    run(1s);
    watcher.plug(usbMachine("QV-L1000"));
    EXPECT_EQ(app->deviceList()->deviceArrayControllerCnt(), 0u) << "held while the wait runs";
    run(5s);
    EXPECT_EQ(app->deviceList()->deviceArrayControllerCnt(), 1u);
    EXPECT_TRUE(view.isEnabled(Button::RightMost));
    EXPECT_TRUE(view.sheets.empty());
}

TEST_F(OnboarderFlow, NoticesDuringTheSheetWaitForItsEnd) {
    system.cd.set("CD Model Type", "LPRT");
    start();
    run(6s);
    ASSERT_EQ(view.sheets.size(), 1u);
    watcher.plug(usbMachine("QV-L1000"));
    EXPECT_TRUE(view.rows.empty());
    app->sheetEnded(1);
    EXPECT_EQ(view.rows.size(), 1u);
}

TEST_F(OnboarderFlow, OneSearchAtATime) {
    system.cd.set("CD Model Type", "LPRT");
    watcher.connected = {usbMachine("QV-L1000")};
    start();
    run(2s);
    const int starts = watcher.starts;
    app->refreshClicked();  // disabled in the window; ignored here too
    center.post(kNotificationDeviceWait);
    EXPECT_EQ(watcher.starts, starts);
    run(3100ms);
    EXPECT_FALSE(app->searching()) << "the first search ends at 5 s, no second one was queued";
}

TEST_F(OnboarderFlow, RefreshEmptiesRelistsAndSearchesAgain) {
    system.cd.set("CD Model Type", "LPRT");
    watcher.connected = {usbMachine("QV-L1000"), usbMachine("QV-M2000", "E2")};
    start();
    run(6s);
    ASSERT_EQ(view.rows.size(), 2u);
    watcher.connected.pop_back();  // gone while nobody listened
    app->refreshClicked();
    EXPECT_TRUE(app->searching());
    EXPECT_TRUE(view.progress);
    EXPECT_EQ(view.rows.size(), 1u);
    run(6s);
    EXPECT_FALSE(view.progress);
}

TEST_F(OnboarderFlow, UnplugRemovesTheRow) {
    system.cd.set("CD Model Type", "LPRT");
    auto a = usbMachine("QV-L1000"), b = usbMachine("QV-M2000", "E2");
    watcher.connected = {a, b, a};
    start();
    run(6s);
    EXPECT_EQ(view.rows.size(), 2u) << "the same machine twice is one row";
    watcher.unplug(a);
    ASSERT_EQ(view.rows.size(), 1u);
    EXPECT_EQ(view.rows[0].device, "Quorvel QV-M2000");
    watcher.unplug(usbMachine("QV-X9"));  // never listed: nothing
    EXPECT_EQ(view.rows.size(), 1u);
}

TEST_F(OnboarderFlow, NextOnTheListLogsTheDisplayNameAndRegistersTheUsbScanner) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("support Scanner Package", true);
    watcher.connected = {usbMachine("QV-L1000")};
    start();
    EXPECT_EQ(system.calls.front(), "addToDock");
    run(6s);
    app->rightMostButtonClicked();
    ASSERT_EQ(system.events.size(), 1u);
    EXPECT_EQ(system.events[0].getString("Installer.Onbdr.DeviceName"), "Quorvel QV-L1000");
    ASSERT_EQ(system.registered.size(), 1u);
    EXPECT_EQ(system.registered[0].getString("device URI"), "usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_EQ(view.page(), Page::PrinterAddView);
    EXPECT_FALSE(watcher.running) << "the list's watcher stops with the page";
}

TEST_F(OnboarderFlow, NetworkHandOffSkipsRegistrationAndWritesCloudOnlyForTheMaker) {
    struct Case {
        std::string vendor, modelType;
        bool written;
    } cases[] = {
        {"Quorvel", "PRT", true}, {"qUORVEL", "MFP", true}, {"Other", "PRT", false}, {"Quorvel", "LPRT", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vendor + "/" + c.modelType);
        view = FakeView();
        system.cloud.clear();
        system.registered.clear();
        system.vendor = c.vendor;
        system.cd.set("support Scanner Package", true);
        system.models["Quorvel QV-N"] = Value::dict({{"name", "Quorvel QV-N"}, {"model type", c.modelType}});
        handOff("Quorvel QV-N", "LAN", networkMachine("QV-N"));
        start();
        EXPECT_EQ(view.page(), Page::PrinterAddView);
        EXPECT_TRUE(system.registered.empty());
        app->rightMostButtonClicked();
        EXPECT_EQ(system.cloud.size(), c.written ? 1u : 0u);
        if (c.written) {
            EXPECT_EQ(view.page(), Page::PrinterAddView) << "the flow waits for the SNMP sets";
            EXPECT_TRUE(view.progress);
            system.cloudDone();
        }
        EXPECT_EQ(view.page(), Page::SetupCompleteView);
        app.reset();
    }
}

TEST_F(OnboarderFlow, SecondNextDuringSearchBehindPageIsIgnoredAndCancelEndsTheWait) {
    start();
    ASSERT_EQ(view.page(), Page::ConnectionTypeView);
    app->rightMostButtonClicked();
    EXPECT_TRUE(app->searching());
    const auto pages = view.pages.size();
    app->rightMostButtonClicked();
    EXPECT_EQ(view.pages.size(), pages);
    app->rightButtonClicked();  // Cancel
    EXPECT_EQ(view.terminated, 1);
    run(10s);
    EXPECT_EQ(view.pages.size(), pages) << "the wait's handler never runs after Cancel";
    EXPECT_TRUE(view.sheets.empty());
}

TEST_F(OnboarderFlow, ConnectionPageNextWithAndWithoutMachine) {
    system.models["Quorvel QV-L1000"] = Value::dict({{"name", "Quorvel QV-L1000"}, {"model type", "PRT"}});
    start();
    app->rightMostButtonClicked();
    run(5s);
    EXPECT_EQ(view.page(), Page::PrinterAddView);
    EXPECT_EQ(view.sheets.size(), 1u);
    ASSERT_TRUE(app->modelInfo());
    EXPECT_EQ(app->modelInfo()->getString("name"), "");
    EXPECT_GE(view.fronts, 1);
    // Next there searches again since no model is known; a machine is found now.
    watcher.connected = {usbMachine("QV-L1000")};
    app->rightMostButtonClicked();
    EXPECT_TRUE(app->searching());
    EXPECT_TRUE(view.progress);
    run(5s);
    ASSERT_TRUE(app->deviceInfo());
    EXPECT_EQ(app->deviceInfo()->getString("display name"), "Quorvel QV-L1000");
    EXPECT_EQ(view.page(), Page::SetupCompleteView);
}

TEST_F(OnboarderFlow, PrinterAddButtonSearchesFirstWhenNoModelIsKnown) {
    start();
    app->rightMostButtonClicked();
    run(5s);
    app->sheetEnded(1);
    ASSERT_EQ(view.page(), Page::PrinterAddView);
    watcher.connected = {usbMachine("QV-L1000")};
    app->printerAddClicked();
    EXPECT_TRUE(system.calls.empty()) << "the browser opens after the search";
    run(5s);
    EXPECT_EQ(system.calls, std::vector<std::string>{"launchPrinterBrowser"});
    ASSERT_FALSE(system.events.empty());
    EXPECT_EQ(system.events.back().getString("Installer.Onbdr.PrinterAdd"), "Yes");
    EXPECT_TRUE(app->deviceInfo());
}

TEST_F(OnboarderFlow, CustomOnTheList) {
    struct Case {
        bool printer, scanner, tool;
        std::string call;
        bool quits;
    } cases[] = {
        {true, false, false, "customSetupPrinter", true},
        {true, true, false, "customSetupPrinter", true},
        {true, true, true, "", false},
        {false, true, true, "customSetupScanner", true},
        {false, false, false, "customSetupScanner", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call + (c.tool ? " tool" : ""));
        view = FakeView();
        system.calls.clear();
        system.cd.set("CD Model Type", "LPRT");
        system.cd.set("support Printer Pacakge", c.printer);
        system.cd.set("support Scanner Package", c.scanner);
        system.scannerTool = c.tool;
        start();
        run(6s);
        app->sheetEnded(1);
        system.calls.clear();
        app->leftMostButtonClicked();
        EXPECT_FALSE(watcher.running);
        if (!c.call.empty()) EXPECT_EQ(system.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(view.terminated, 0) << "not before 1 s";
        run(1100ms);
        EXPECT_EQ(view.terminated, c.quits ? 1 : 0);
        if (!c.quits) {
            EXPECT_EQ(view.page(), Page::CustomSetupView);
            EXPECT_EQ(view.titles[Button::RightMost], "Close");
            EXPECT_FALSE(view.visible[Button::Right]);
            app->rightMostButtonClicked();
            EXPECT_EQ(view.terminated, 1);
        }
        app.reset();
    }
}

TEST_F(OnboarderFlow, CustomButtonHiddenForScannerOnlyMediaWithoutTheTool) {
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("support Printer Pacakge", false);
    system.cd.set("support Scanner Package", true);
    start();
    EXPECT_FALSE(view.visible[Button::LeftMost]);
    system.scannerTool = true;
    app.reset();
    start();
    EXPECT_TRUE(view.visible[Button::LeftMost]);
}

TEST_F(OnboarderFlow, FirmwareToolWithoutSupportPageGoesStraightToCompletion) {
    system.cd.set("Support FirmUpdate Tool", true);
    handOff("Quorvel QV-N", "LAN", networkMachine("QV-N"));
    system.vendor = "Other";
    start();
    app->rightMostButtonClicked();
    EXPECT_EQ(view.page(), Page::SetupCompleteView);
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "checkFirmUpdate"), 0);
    app->rightMostButtonClicked();  // Close
    EXPECT_EQ(view.terminated, 1);
    EXPECT_EQ(system.handOffDeletes, 1);
}

TEST_F(OnboarderFlow, FirmwareDecisionWaitsForTheCheck) {
    struct Case {
        std::optional<std::string> url;
        bool answers;
        Page page;
    } cases[] = {
        {std::string("https://example.invalid/fw"), true, Page::FirmUpdateView},
        {std::nullopt, true, Page::SetupCompleteView},
        {std::string("https://example.invalid/fw"), false, Page::SetupCompleteView},
    };
    for (const auto& c : cases) {
        view = FakeView();
        system.cd.set("Support FirmUpdate Tool", true);
        system.supportApp = true;
        system.vendor = "Other";
        handOff("Quorvel QV-N", "LAN", networkMachine("QV-N"));
        start();
        app->rightMostButtonClicked();  // Add Printer -> Support
        ASSERT_EQ(view.page(), Page::SupportStepView);
        EXPECT_EQ(view.titles[Button::Right], "Back");
        app->rightMostButtonClicked();  // Support -> decision, check still running
        EXPECT_EQ(view.page(), Page::SupportStepView);
        app->rightMostButtonClicked();  // ignored while the decision waits
        if (c.answers) {
            system.firmDone(c.url);
        } else {
            run(kFirmCheckWait + 1s);
            system.firmDone(c.url);  // too late: dropped
        }
        EXPECT_EQ(view.page(), c.page);
        if (c.page == Page::FirmUpdateView) {
            EXPECT_EQ(view.pages.back().value, *c.url);
            app->rightMostButtonClicked();
            EXPECT_EQ(view.page(), Page::SetupCompleteView);
        }
        app.reset();
    }
}

TEST_F(OnboarderFlow, SupportPageBackAndCustom) {
    system.supportApp = true;
    system.vendor = "Other";
    system.models["Quorvel QV-N"] =
        Value::dict({{"name", "Quorvel QV-N"}, {"model type", "MFP"}, {"support Pravik & Scan", true}});
    handOff("Quorvel QV-N", "LAN", networkMachine("QV-N"));
    start();
    app->rightMostButtonClicked();
    EXPECT_EQ(view.page(), Page::AppStoreView);
    EXPECT_FALSE(view.isEnabled(Button::RightMost));
    view.enabled[Button::RightMost] = true;
    app->rightMostButtonClicked();
    EXPECT_EQ(view.page(), Page::SupportStepView);
    EXPECT_EQ(system.calls, std::vector<std::string>{"launchDoorkeep"}) << "not a printer-only model";
    app->rightButtonClicked();  // Back
    EXPECT_EQ(view.page(), Page::AppStoreView);
    app->rightButtonClicked();  // Back
    EXPECT_EQ(view.page(), Page::PrinterAddView);
    EXPECT_TRUE(view.isEnabled(Button::RightMost));
    app->rightMostButtonClicked();
    app->rightMostButtonClicked();
    ASSERT_EQ(view.page(), Page::SupportStepView);
    app->leftMostButtonClicked();  // Custom: back to the list, no timed search
    EXPECT_EQ(view.page(), Page::ChooseDeviceView);
    EXPECT_FALSE(app->searching());
    EXPECT_TRUE(watcher.running);
    app->leftButtonClicked();
    EXPECT_EQ(view.terminated, 1);
    EXPECT_FALSE(watcher.running);
}

TEST_F(OnboarderFlow, PageTexts) {
    // Interface Type 3 with a label printer: the USB connection text.
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("Interface Type", 3);
    start();
    EXPECT_EQ(view.pages.back().description,
              "INST_TXT_CONNECT_DEVICE_DESC_USB_LASER\n\nNote: If you want to add your machine manually, click the "
              "\"Custom\" button.");
    app.reset();
    system.cd.set("Interface Type", 4);
    start();
    EXPECT_EQ(view.pages.back().description.substr(0, 41), "INST_TXT_CONNECT_DEVICE_DESC_USBLAN_LASER");
    app.reset();

    // A model with Wi-Fi gets the CUPS hint line on the Add Printer page.
    system.cd.set("CD Model Type", "PRT");
    system.models["Quorvel QV-W"] =
        Value::dict({{"name", "Quorvel QV-W"}, {"model type", "PRT"}, {"support WiFi", true}});
    handOff("Quorvel QV-W", "LAN", networkMachine("QV-W"));
    start();
    ASSERT_EQ(view.page(), Page::PrinterAddView);
    EXPECT_EQ(view.pages.back().description,
              "Please click \"Printer add\" button and add your printer to Printer List\nMake sure that \"XXXXXXXX + "
              "CUPS\" is selected in the \"Use\" list.\n(Where XXXXXXXX is your model name.)");
    app.reset();

    // Connection pictures by model type.
    system.handOff.reset();
    for (auto [type, image] : {std::pair{"FB_INK", "connectionUSB.png"},
                               {"PRT_SINK", "connectionUSB_kestrin.png"},
                               {"SCANNER", "connectionUSB_Scan.png"},
                               {"PRT", "connectionUSB_PRT.png"},
                               {"MFP", "connectionUSB_KMX.png"}}) {
        system.cd.set("CD Model Type", type);
        start();
        EXPECT_EQ(view.pages.back().imagePath, std::string("/media/Images/") + image);
        app.reset();
    }
}

TEST_F(OnboarderFlow, ClosingWithoutHandOffDeletesNothing) {
    start();
    app->rightButtonClicked();
    EXPECT_EQ(view.terminated, 1);
    EXPECT_EQ(system.handOffDeletes, 0);
}

}  // namespace
