// The wizard's USB watch through the real libusb backend, against machines
// emulated at the kernel's interface (umockdev): which devices are opened,
// which kernel drivers are detached and given back, hot-plug, and the
// label printer's release after the 3-s wait in virtual time. Run under
// umockdev-wrapper; without its preload every case skips.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/airwizard/QVWirelessUSBUtility.h"
#include "qv/usb/LibusbBus.h"
#include "qvtest/TempDir.h"
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;
using qv::airwizard::massStorageController;
using qv::airwizard::QVWirelessUSBUtility;
using qvtest::usb::MachineModel;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

MachineModel printer(const std::string& product, std::uint8_t port) {
    MachineModel m;
    m.product = product;
    m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:" + product + ";CLS:PRINTER;";
    m.ports = {port};
    m.address = static_cast<std::uint8_t>(port + 1);
    return m;
}

MachineModel nonPrinter(std::uint16_t vendor, std::uint16_t product, std::uint8_t interfaceClass,
                        const std::string& driver, std::uint8_t port) {
    MachineModel m = printer("none", port);
    m.vendorId = vendor;
    m.productId = product;
    m.interfaceClass = interfaceClass;
    m.interfaceSubClass = 1;
    m.interfaceProtocol = 1;
    m.kernelDriver = driver;
    m.deviceId.reset();
    return m;
}

// The emulated machines first, the libusb bus over them after, gone in the
// other order.
struct EmulatedWatch : ::testing::Test {
    std::unique_ptr<qvtest::usb::EmulatedBus> machines;
    qv::ManualClock clock;
    qv::PollRunLoop loop{clock};
    qv::NotificationCenter center;
    qvtest::TempDir volumes;
    std::shared_ptr<qv::usb::UsbBus> bus;
    std::unique_ptr<QVWirelessUSBUtility> watch;
    std::vector<std::string> notices;
    qv::NotificationCenter::Token tokens[2] = {0, 0};

    void SetUp() override {
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        machines = std::make_unique<qvtest::usb::EmulatedBus>();
        auto record = [this](const qv::Notification& n) {
            const auto* model = std::any_cast<std::string>(&n.object);
            notices.push_back(n.name + (model ? ":" + *model : ""));
        };
        tokens[0] = center.addObserver(QVWirelessUSBUtility::kOnlineNotification, record);
        tokens[1] = center.addObserver(QVWirelessUSBUtility::kOfflineNotification, record);
    }
    void TearDown() override {
        watch.reset();
        bus.reset();
        center.removeObserver(tokens[0]);
        center.removeObserver(tokens[1]);
        machines.reset();
    }
    int start(Value names) {
        qv::usb::UsbResult r{};
        bus = std::shared_ptr<qv::usb::UsbBus>(qv::usb::openLibusbBus(&r));
        if (!bus) return -2;
        watch = std::make_unique<QVWirelessUSBUtility>(loop, center, bus, std::vector<fs::path>{volumes / "media"});
        return watch->startMonitoringUSBDevice(names);
    }
    // Udev's events come from umockdev's thread in real time; the loop's
    // timers follow the virtual clock.
    bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 500 && !done(); ++i) {
            loop.runUntil(clock.now() + 100ms);
            std::this_thread::sleep_for(10ms);
        }
        return done();
    }
    static Value list(const char* name) { return Value::array({Value(name)}); }
};

TEST_F(EmulatedWatch, APrinterHeldByThePrinterDriverIsAskedAndGivenBack) {
    auto m = printer("XY-100", 1);
    m.kernelDriver = "usblp";
    auto& machine = machines->plug(m);
    ASSERT_EQ(start(list("Quorvel XY-100")), 0);
    EXPECT_EQ(notices, std::vector<std::string>{"USBTargetDeviceOnline:XY-100"});
    const auto o = machine.observed();
    EXPECT_EQ(o.detaches, 1);
    EXPECT_EQ(o.attaches, 1);
    EXPECT_EQ(o.driver, "usblp");
    EXPECT_EQ(o.claims, o.releases);
    EXPECT_EQ(o.unclaimedUse, 0);
    EXPECT_TRUE(o.unknownIoctls.empty());
    ASSERT_FALSE(o.controls.empty());
    EXPECT_EQ(o.controls.back().substr(0, 5), "a1:00");
}

TEST_F(EmulatedWatch, OtherDevicesAndTheirDriversAreLeftAlone) {
    const auto maker = qvtest::usb::kMakerVendorId;
    auto& keyboard = machines->plug(nonPrinter(maker, 0x1001, 3, "usbhid", 1));
    auto& disk = machines->plug(nonPrinter(maker, 0x1002, 8, "usb-storage", 2));
    auto foreign = printer("XY-100", 3);
    foreign.vendorId = qvtest::usb::kForeignVendorId;
    foreign.kernelDriver = "usblp";
    auto& other = machines->plug(foreign);
    ASSERT_EQ(start(list("Quorvel XY-100")), 0);
    EXPECT_TRUE(notices.empty());
    for (auto* m : {&keyboard, &disk, &other}) {
        const auto o = m->observed();
        EXPECT_EQ(o.claims, 0) << m->model().productId;
        EXPECT_EQ(o.detaches, 0) << m->model().productId;
        EXPECT_EQ(o.driver, m->model().kernelDriver);
        EXPECT_TRUE(o.controls.empty()) << m->model().productId;
    }
}

TEST_F(EmulatedWatch, ABusyPrinter) {
    // Held by another program with the printer driver bound: the driver is
    // given back and the identifier it published is read.
    auto bound = printer("XY-100", 1);
    bound.kernelDriver = "usblp";
    bound.busyForever = true;
    auto& held = machines->plug(bound);
    auto unbound = printer("AB-1", 2);
    unbound.busyForever = true;
    auto& plain = machines->plug(unbound);
    ASSERT_EQ(start(Value::array({Value("Quorvel XY-100"), Value("Quorvel AB-1")})), 0);
    EXPECT_EQ(notices, std::vector<std::string>{"USBTargetDeviceOnline:XY-100"});
    EXPECT_EQ(held.observed().detaches, held.observed().attaches);
    EXPECT_EQ(held.observed().driver, "usblp");
    EXPECT_EQ(plain.observed().detaches, 0);
}

TEST_F(EmulatedWatch, ArrivalAndUnplugging) {
    ASSERT_EQ(start(list("Quorvel XY-100")), 0);
    auto& machine = machines->plug(printer("XY-100", 1));
    ASSERT_TRUE(waitFor([&] { return !notices.empty(); }));
    EXPECT_EQ(notices, std::vector<std::string>{"USBTargetDeviceOnline:XY-100"});
    machines->unplug(machine);
    ASSERT_TRUE(waitFor([&] { return notices.size() == 2; }));
    EXPECT_EQ(notices.back(), "USBTargetDeviceOffline");
    EXPECT_FALSE(watch->isMonitoring());
}

TEST_F(EmulatedWatch, ALabelPrinterInMassStorageModeIsReleased) {
    fs::create_directories(volumes / "media/CD-2");
    const fs::path control = volumes / "media/CD-2/SVLITE.PRN";
    std::ofstream(control) << std::string(700, 'o');
    auto& label = machines->plug(nonPrinter(qvtest::usb::kMakerVendorId,
                                            qv::airwizard::QVLabelPrinterMassStorageProductID(), 8, "usb-storage", 1));
    ASSERT_EQ(start(Value::array({Value("Quorvel AB-1"), Value("Quorvel CD-2")})), 0);
    const auto before = clock.now();
    const auto command = massStorageController::getReleaseCommand();
    const std::string released(command.begin(), command.end());
    ASSERT_TRUE(waitFor([&] { return readFile(control) == released; }));
    EXPECT_GE(clock.now() - before, QVWirelessUSBUtility::kReleaseDelay);
    EXPECT_EQ(label.observed().claims, 0);
    EXPECT_EQ(label.observed().driver, "usb-storage");
    EXPECT_TRUE(notices.empty());
}

}  // namespace
