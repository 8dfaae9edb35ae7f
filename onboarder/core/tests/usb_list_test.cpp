// The device list over the library's real hot-plug watcher and libusb,
// against machines emulated by umockdev. Run under umockdev-wrapper;
// without its preload every case skips.
#include "Fakes.h"

#include "qv/onboarder/ChooseDeviceList.h"
#include "qv/onboarder/DeviceSetup.h"
#include "qv/onboarder/SystemServices.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBWatcher.h"
#include "qvtest/LibraryUsbTest.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace std::chrono_literals;
using namespace onbtest;
using qvtest::usb::MachineModel;

struct OnboarderUsbList : qvtest::usb::LibraryUsbTest {
    qv::PollRunLoop loop;
    std::unique_ptr<QVUsbWatcher> watcher;
    qv::NotificationCenter center;

    void TearDown() override {
        watcher.reset();
        qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
        LibraryUsbTest::TearDown();
    }
    void openBus(qv::RunLoop& runLoop) {
        useLibusb();
        watcher = std::make_unique<QVUsbWatcher>(runLoop);
    }
    static MachineModel model(const std::string& product, const std::string& serial, std::uint8_t port) {
        MachineModel m;
        m.product = product;
        m.serial = serial;
        m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:" + product + ";CLS:PRINTER;";
        m.ports = {port};
        m.address = static_cast<std::uint8_t>(port + 1);
        m.productId = static_cast<std::uint16_t>(0x1000 + port);
        return m;
    }
    static std::vector<std::string> names(const ChooseDeviceList& list) {
        std::vector<std::string> n;
        for (const auto& r : list.rows()) n.push_back(r.device + " " + r.qvdevice.getString("device URI"));
        return n;
    }
    Value contained() { return Value::array({"Quorvel QV-L1000", "Quorvel QV-M2000"}); }
};

TEST_F(OnboarderUsbList, ConnectedMachinesAreListedAtStartAndArrivalsLater) {
    machines->plug(model("QV-M2000", "E2", 2));
    machines->plug(model("QV-X9", "E9", 3));  // not on the media
    openBus(loop);
    ChooseDeviceList list(*watcher, contained(), center);
    list.startBrowsing();
    EXPECT_EQ(names(list), std::vector<std::string>{"Quorvel QV-M2000 usb://Quorvel/QV-M2000?serial=E2"});
    machines->plug(model("QV-L1000", "E1", 1));
    EXPECT_TRUE(loop.runUntil([&] { return list.rows().size() == 2; }, std::chrono::steady_clock::now() + 5s));
    EXPECT_EQ(names(list), (std::vector<std::string>{"Quorvel QV-L1000 usb://Quorvel/QV-L1000?serial=E1",
                                                     "Quorvel QV-M2000 usb://Quorvel/QV-M2000?serial=E2"}));
    EXPECT_EQ(list.rows()[0].interface, "USB");
    EXPECT_EQ(list.rows()[0].location, "");
}

TEST_F(OnboarderUsbList, TheSameMachineTwiceIsOneRow) {
    machines->plug(model("QV-L1000", "E1", 1));
    openBus(loop);
    ChooseDeviceList list(*watcher, contained(), center);
    list.startBrowsing();
    // libusb may report an arrival twice while it enumerates: let it.
    loop.runUntil(std::chrono::steady_clock::now() + 300ms);
    EXPECT_EQ(list.rows().size(), 1u);
    list.startBrowsing();  // starting again reports the machine afresh
    loop.runUntil(std::chrono::steady_clock::now() + 300ms);
    EXPECT_EQ(list.rows().size(), 1u);
    list.refreshBrowsing();
    EXPECT_EQ(list.rows().size(), 1u);
}

TEST_F(OnboarderUsbList, UnpluggingOneOfTwoRemovesItsRow) {
    auto& first = machines->plug(model("QV-L1000", "E1", 1));
    machines->plug(model("QV-M2000", "E2", 2));
    openBus(loop);
    ChooseDeviceList list(*watcher, contained(), center);
    list.startBrowsing();
    ASSERT_EQ(list.rows().size(), 2u);
    machines->unplug(first);
    EXPECT_TRUE(loop.runUntil([&] { return list.rows().size() == 1; }, std::chrono::steady_clock::now() + 5s));
    EXPECT_EQ(names(list), std::vector<std::string>{"Quorvel QV-M2000 usb://Quorvel/QV-M2000?serial=E2"});
}

TEST_F(OnboarderUsbList, ModelFilterOfTheHandOff) {
    machines->plug(model("QV-L1000", "E1", 1));
    machines->plug(model("QV-M2000", "E2", 2));
    openBus(loop);
    ChooseDeviceList list(*watcher, contained(), center);
    list.setModelName("Quorvel QV-M2000");
    list.startBrowsing();
    EXPECT_EQ(names(list), std::vector<std::string>{"Quorvel QV-M2000 usb://Quorvel/QV-M2000?serial=E2"});
}

TEST_F(OnboarderUsbList, ChosenMachineIsRegisteredAsScanner) {
    qvtest::TempDir home;
    ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
    qv::onboarder::DeviceSetup::setEventSenderForTesting([](std::string_view) { return false; });
    machines->plug(model("QV-L1000", "E1", 1));
    machines->plug(model("QV-M2000", "E2", 2));
    qv::ManualClock clock;
    qv::PollRunLoop vloop(clock);
    openBus(vloop);
    FakeView view;
    FakeSystem system;
    system.cd.set("CD Model Type", "LPRT");
    system.cd.set("support Scanner Package", true);
    OnboarderAppDelegate app(view, system, *watcher, vloop, center);
    app.start();
    vloop.runUntil(clock.now() + 5100ms);
    ASSERT_EQ(view.rows.size(), 2u);
    EXPECT_TRUE(view.isEnabled(Button::RightMost));
    app.deviceRowSelected(1);
    app.rightMostButtonClicked();
    ASSERT_EQ(system.registered.size(), 1u);
    EXPECT_EQ(qv::onboarder::ScanToView::sendScanKey(true, "", system.registered[0]), 0);
    auto list = Value::readPlistFile(home / "Quorvel/com.quorvel.twain.RegisteredDevice.plist");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ(list->at(0).getString("sDeviceURI"), "usb://Quorvel/QV-M2000?serial=E2");
    EXPECT_EQ(list->at(0).getString("smDNSName"), "Quorvel QV-M2000");
    qv::onboarder::DeviceSetup::setEventSenderForTesting(nullptr);
}

}  // namespace
