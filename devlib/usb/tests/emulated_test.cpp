// The watcher, the controllers and the agent through the real libusb
// backend, against machines emulated at the kernel's interface (umockdev).
// Run under umockdev-wrapper; without its preload every case skips.
#include "qv/Bundle.h"
#include "qv/RunLoop.h"
#include "qv/usb/LibusbBus.h"
#include "qv/usb/QVMonitorAgent.h"
#include "qv/usb/QVUSBContext.h"
#include "qv/usb/QVUSBController.h"
#include "qv/usb/QVUSBWatcher.h"
#include "qvtest/TempDir.h"
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using qv::QVUSBDeviceRecord;
using qvtest::usb::Layout;
using qvtest::usb::MachineModel;

constexpr const char* kSerialCommand = "@PJL DINQUIRE SERIALNUMPRN\r\n";

// One emulated bus per case and the real libusb bus over it, made after it
// and gone before it.
struct Emulated : ::testing::Test {
    std::unique_ptr<qvtest::usb::EmulatedBus> machines;
    qv::PollRunLoop loop;
    std::vector<QVUSBDeviceRecord> added, removed;
    bool libusb = false;

    void SetUp() override {
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        machines = std::make_unique<qvtest::usb::EmulatedBus>();
    }
    // Every machine a case plugs is checked at its end for what the library
    // must never do: a pipe used without a claim, a request not emulated, a
    // buffer the kernel could not address.
    std::vector<qvtest::usb::EmulatedMachine*> plugged;
    qvtest::usb::EmulatedMachine& plug(const MachineModel& m) {
        auto& machine = machines->plug(m);
        plugged.push_back(&machine);
        return machine;
    }
    void TearDown() override {
        for (auto* m : plugged) {
            const auto o = m->observed();
            EXPECT_EQ(o.unclaimedUse, 0) << m->model().product;
            EXPECT_EQ(o.badBuffers, 0) << m->model().product;
            EXPECT_TRUE(o.unknownIoctls.empty()) << m->model().product;
        }
        qv::QVUSBStopDeviceNotification();
        qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
        qv::QVUSBSetBusForTesting(nullptr, nullptr);
        machines.reset();
    }
    // The library's bus, opened once the machines present at start are
    // plugged; `clock` for its waits.
    void useLibusb(qv::Clock* clock = nullptr) {
        qv::usb::UsbResult r{};
        std::shared_ptr<qv::usb::UsbBus> bus(qv::usb::openLibusbBus(&r));
        ASSERT_TRUE(bus) << qv::usb::toString(r);
        qv::QVUSBSetBusForTesting(bus, clock);
        libusb = true;
    }
    int startWatcher() {
        if (!libusb) useLibusb();
        return qv::QVUSBStartDeviceNotification({[this](const QVUSBDeviceRecord& r) {
                                                     added.push_back(r);
                                                     return 0;
                                                 },
                                                 [this](const QVUSBDeviceRecord& r) {
                                                     removed.push_back(r);
                                                     return 0;
                                                 }},
                                                loop);
    }
    static MachineModel model(const std::string& product, std::optional<std::string> serial, std::uint8_t port) {
        MachineModel m;
        m.product = product;
        m.serial = std::move(serial);
        m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:" + product + ";CLS:PRINTER;";
        m.ports = {port};
        m.address = static_cast<std::uint8_t>(port + 1);
        return m;
    }
    std::vector<std::string> uris() const {
        std::vector<std::string> u;
        for (const auto& r : added) u.push_back(r.deviceURI);
        std::sort(u.begin(), u.end());
        return u;
    }
};

TEST_F(Emulated, WatcherReportsThePresentMachinesBeforeStartReturns) {
    plug(model("QV-L1000", "E1", 1));
    plug(model("QV-M2000 Series", "E2", 2));
    ASSERT_EQ(startWatcher(), 0);
    EXPECT_EQ(uris(), (std::vector<std::string>{"usb://Quorvel/QV-L1000?serial=E1",
                                                "usb://Quorvel/QV-M2000%20Series?serial=E2"}));
    for (const auto& r : added) {
        EXPECT_EQ(r.manufacturer, "Quorvel");
        EXPECT_EQ(r.bulkOutPipe, 1);
        EXPECT_EQ(r.bulkInPipe, 2);
        EXPECT_NE(r.locationID, 0u);
    }
}

TEST_F(Emulated, WatcherSerialNumberForms) {
    plug(model("QV-A", std::nullopt, 1));   // no serial-number string
    plug(model("QV-B", std::string(), 2));  // an empty one
    ASSERT_EQ(startWatcher(), 0);
    ASSERT_EQ(added.size(), 2u);
    for (const auto& r : added) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%x", r.locationID);
        if (r.model == "QV-A")
            EXPECT_EQ(r.deviceURI, std::string("usb://Quorvel/QV-A?serial=") + hex);
        else
            EXPECT_EQ(r.deviceURI, std::string("usb://Quorvel/QV-B?location=") + hex);
    }
}

TEST_F(Emulated, WatcherAsksALongIdentifierAgainWithItsOwnLength) {
    auto m = model("QV-L1000", "E1", 1);
    m.deviceId = qvtest::usb::deviceIdOfLength(m, 300);
    auto& machine = plug(m);
    ASSERT_EQ(startWatcher(), 0);
    ASSERT_EQ(added.size(), 1u);
    int full = 0, own = 0;
    for (const auto& c : machine.observed().controls) {
        if (c.rfind("a1:00:", 0) != 0) continue;
        if (c.ends_with(":0100")) ++full;
        if (c.ends_with(":012e")) ++own;  // 300 + 2 length bytes
    }
    EXPECT_EQ(full, 2);  // the device form and the interface form's first read
    EXPECT_EQ(own, 1);
}

TEST_F(Emulated, WatcherHotPlugOfOneOfSeveral) {
    plug(model("QV-L1000", "E1", 1));
    auto& second = plug(model("QV-L1000", "E2", 2));
    ASSERT_EQ(startWatcher(), 0);
    ASSERT_EQ(added.size(), 2u);

    plug(model("QV-L1000", "E3", 3));
    EXPECT_TRUE(loop.runUntil([&] { return added.size() == 3; }, qv::Clock::system().now() + 10s));
    machines->unplug(second);
    EXPECT_TRUE(loop.runUntil([&] { return !removed.empty(); }, qv::Clock::system().now() + 10s));
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].deviceURI, "usb://Quorvel/QV-L1000?serial=E2");
    EXPECT_EQ(qv::QVUSBDeviceListCount(qv::QVUSBWatchedDevices().get()), 2u);
}

TEST_F(Emulated, WatcherForeignVendorOnlyThroughTheFilterResource) {
    auto foreign = model("Other", "E1", 1);
    foreign.vendorId = qvtest::usb::kForeignVendorId;
    plug(foreign);
    qvtest::TempDir app;
    qv::Bundle::setMainBundlePathForTesting(app / "Tool.app");  // a bundle without the resource
    ASSERT_EQ(startWatcher(), 0);
    EXPECT_TRUE(added.empty());
    qv::QVUSBStopDeviceNotification();

    std::filesystem::create_directories(app / "Tool.app/Contents/Resources");
    char vendor[8];
    std::snprintf(vendor, sizeof vendor, "0x%04x", qvtest::usb::kForeignVendorId);  // lower case
    std::ofstream(app / "Tool.app/Contents/Resources/QVDeviceSearchID.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>VendorID</key><dict><key>Other</key><string>"
        << vendor << "</string></dict><key>ProductID</key><dict><key>Other</key><dict/></dict></dict></plist>";
    qv::Bundle::setMainBundlePathForTesting(app / "Tool.app");
    ASSERT_EQ(startWatcher(), 0);
    EXPECT_EQ(added.size(), 1u);
    qv::Bundle::setMainBundlePathForTesting(std::nullopt);
}

TEST_F(Emulated, WatcherReportsAMachineUsblpHoldsAndDetachesNothingElse) {
    auto printer = model("QV-L1000", "E1", 1);
    printer.kernelDriver = "usblp";
    auto& held = plug(printer);
    held.setBusy(true);  // another client holds it as it arrives
    auto keyboard = model("QV-K1", "K1", 2);
    keyboard.interfaceClass = 3;
    keyboard.interfaceSubClass = 1;
    keyboard.interfaceProtocol = 1;
    keyboard.kernelDriver = "usbhid";
    keyboard.deviceId.reset();
    auto& kb = plug(keyboard);
    auto other = model("QV-M2000", "E3", 3);  // held by another client, no printer driver
    other.busyForever = true;
    plug(other);
    ASSERT_EQ(startWatcher(), 0);
    EXPECT_EQ(uris(),
              (std::vector<std::string>{"usb://Quorvel/QV-L1000?serial=E1", "usb://Quorvel/QV-M2000?serial=E3"}));
    EXPECT_EQ(kb.observed().driver, "usbhid");
    EXPECT_EQ(kb.observed().detaches, 0);
    EXPECT_EQ(kb.observed().claims, 0);
}

TEST_F(Emulated, ControllerTakesTheMachineWithTheURIsSerialNumber) {
    auto& first = plug(model("QV-L1000", "E1", 1));
    auto& second = plug(model("QV-L1000", "E2", 2));
    plug(model("QV-L1000", std::string(), 3));
    useLibusb();
    auto c = qv::QVUSBDeviceController::initWithDeviceURIDict(
        qv::Value::dict({{"VendorName", "Quorvel"}, {"ModelName", "QV-L1000"}, {"SerialNumber", "E2"}}));
    ASSERT_EQ(c->openUSBDevice(), 0);
    const std::string job = "\x1b%-12345X@PJL\r\n";
    EXPECT_EQ(c->writePipeWithBuffer(reinterpret_cast<const std::uint8_t*>(job.data()), job.size(), 10, 35), 0);
    c->closeUSBDevice();
    EXPECT_EQ(second.observed().bulkOut, job);
    EXPECT_EQ(first.observed().bulkOut, "");
    EXPECT_EQ(first.observed().claims, 0);

    // A URI that carries the location instead of a serial number matches nothing.
    std::vector<std::string> locationURIs;
    ASSERT_EQ(startWatcher(), 0);
    for (const auto& r : added)
        if (r.deviceURI.find("?location=") != std::string::npos) locationURIs.push_back(r.deviceURI);
    ASSERT_EQ(locationURIs.size(), 1u);
    EXPECT_FALSE(qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(locationURIs[0]) == nullptr);
    EXPECT_EQ(qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(locationURIs[0])->controller()->openUSBDevice(), -1);
}

TEST_F(Emulated, ControllerBusyMachine) {
    auto m = model("QV-L1000", "E1", 1);
    m.busyForever = true;
    plug(m);
    useLibusb();
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->controller()->openUSBDevice(), qv::kQVIOReturnExclusiveAccess);
}

TEST_F(Emulated, ControllerAlternateSettingOne) {
    auto full = model("QV-L1000", "E1", 1);
    full.layout = Layout::NoEndpointsAlt1Full;
    auto shortAlt = model("QV-L1000", "E2", 2);
    shortAlt.layout = Layout::NoEndpointsAlt1Short;
    plug(full);
    plug(shortAlt);
    useLibusb();
    auto open = [](const char* serial) {
        auto c = qv::QVUSBDeviceController::initWithDeviceURIDict(
            qv::Value::dict({{"VendorName", "Quorvel"}, {"ModelName", "QV-L1000"}, {"SerialNumber", serial}}));
        const auto r = c->openUSBDevice();
        const auto pipes = std::pair(c->bulkPipeOut(), c->bulkPipeIn());
        c->closeUSBDevice();
        return std::pair(r, pipes);
    };
    EXPECT_EQ(open("E1"), std::pair(0, std::pair(std::uint8_t(1), std::uint8_t(2))));
    EXPECT_EQ(open("E2").first, -1);
}

TEST_F(Emulated, AgentSerialNumber) {
    auto& machine = plug(model("QV-L1000", "E12345678", 1));
    useLibusb();
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E12345678");
    ASSERT_TRUE(agent);
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E12345678");
    const std::string uel = "\x1b%-12345X";
    EXPECT_EQ(machine.observed().bulkOut, uel + "@PJL\r\n" + kSerialCommand + uel + std::string(3, '\0'));
    EXPECT_EQ(machine.observed().claims, machine.observed().releases);
}

TEST_F(Emulated, AgentDrainsStaleBytes) {
    auto m = model("QV-L1000", "E1", 1);
    m.staleBytes = "@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f";
    plug(m);
    useLibusb();
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E1");
}

TEST_F(Emulated, AgentBusyThenFreeInVirtualTime) {
    auto m = model("QV-L1000", "E1", 1);
    m.busyClaims = 10;
    plug(m);
    qv::ManualClock clock;
    useLibusb(&clock);
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    const auto start = clock.now();
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "E1");
    EXPECT_GE(clock.now() - start, 3s);
}

TEST_F(Emulated, AgentMachineThatStaysBusyInVirtualTime) {
    auto m = model("QV-L1000", "E1", 1);
    m.busyForever = true;
    auto& machine = plug(m);
    qv::ManualClock clock;
    useLibusb(&clock);
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    const auto start = clock.now();
    EXPECT_EQ(agent->getSerialNumberFromDevice(), std::nullopt);
    EXPECT_GT(clock.now() - start, 35s);
    EXPECT_LT(clock.now() - start, 36s);
    EXPECT_EQ(machine.observed().bulkOut, "");
}

TEST_F(Emulated, AgentUnquotedSerialNumberLosesItsFirstCharacter) {
    auto m = model("QV-L1000", "E1", 1);
    m.answers["@PJL DINQUIRE SERIALNUMPRN"] = {"E12345678"};
    plug(m);
    useLibusb();
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_EQ(agent->getSerialNumberFromDevice(), "12345678");
}

TEST_F(Emulated, AgentNeverAnswered) {
    auto m = model("QV-L1000", "E1", 1);
    m.neverAnswers = true;
    plug(m);
    useLibusb();
    auto agent = qv::QVUSBMonitorAgent::initWithDeviceURIAndPrinterID("usb://Quorvel/QV-L1000?serial=E1");
    std::uint8_t reply[2048];
    std::size_t size = sizeof reply;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(agent->commDeviceBidirectional(kSerialCommand, 29, reply, size, 1, 3), qv::kQVIOReturnBadArgument);
    EXPECT_EQ(size, 0u);
    // The drain's short attempt, then a little more than the 1 s of no data.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

}  // namespace

namespace {

// As a user who may not open the machine's node, in a child process so
// that the rest of the run keeps its rights.
TEST(EmulatedUnprivileged, TheWatcherReportsAMachineItsUserCannotOpen) {
    if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
                std::_Exit(2);
            int status = 1;
            {
                qvtest::usb::EmulatedBus emu;
                MachineModel m;
                m.kernelDriver = "usblp";
                m.serial = "E12345678";
                emu.plug(m, 0000);
                qv::usb::UsbResult r{};
                std::shared_ptr<qv::usb::UsbBus> bus(qv::usb::openLibusbBus(&r));
                qv::QVUSBSetBusForTesting(bus, nullptr);
                qv::PollRunLoop loop;
                std::vector<std::string> uris;
                const int started = qv::QVUSBStartDeviceNotification(
                    {[&](const QVUSBDeviceRecord& rec) {
                         uris.push_back(rec.manufacturer + "|" + rec.model + "|" + rec.deviceURI);
                         return 0;
                     },
                     {}},
                    loop);
                qv::QVUSBStopDeviceNotification();
                qv::QVUSBDeviceListFree(qv::QVUSBWatchedDevices());
                qv::QVUSBSetBusForTesting(nullptr, nullptr);
                bus.reset();
                if (started == 0 &&
                    uris == std::vector<std::string>{"Quorvel|QV-L1000|usb://Quorvel/QV-L1000?serial=E12345678"})
                    status = 0;
                else
                    for (const auto& u : uris) std::fprintf(stderr, "reported %s\n", u.c_str());
            }
            std::_Exit(status);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
