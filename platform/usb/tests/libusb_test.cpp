// The libusb backend for real, against machines emulated at the kernel's
// interface by umockdev. Each case runs in its own process and testbed.
#include "qv/usb/LibusbBus.h"
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace qv::usb {
namespace {

using namespace std::chrono_literals;
using qvtest::usb::EmulatedBus;
using qvtest::usb::EmulatedMachine;
using qvtest::usb::Layout;
using qvtest::usb::MachineModel;

MachineModel at(MachineModel m, std::uint8_t port, std::uint8_t address) {
    m.ports = {port};
    m.address = address;
    return m;
}

std::span<const std::uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The testbed exists before libusb starts and outlives it.
struct Libusb : ::testing::Test {
    EmulatedBus emu;
    std::unique_ptr<UsbBus> bus;

    void start() {
        UsbResult r = UsbResult::Error;
        bus = openLibusbBus(&r);
        ASSERT_EQ(r, UsbResult::Ok);
        ASSERT_TRUE(bus);
    }
    void TearDown() override { bus.reset(); }

    std::vector<DevicePtr> list() {
        std::vector<DevicePtr> d;
        EXPECT_EQ(bus->devices(d), UsbResult::Ok);
        return d;
    }
    DevicePtr only() {
        auto d = list();
        EXPECT_EQ(d.size(), 1u);
        return d.empty() ? nullptr : d[0];
    }
    std::unique_ptr<UsbHandle> open(const DevicePtr& d) {
        std::unique_ptr<UsbHandle> h;
        EXPECT_EQ(d->open(h), UsbResult::Ok);
        return h;
    }
    static void clean(const EmulatedMachine& m) {
        auto o = m.observed();
        EXPECT_TRUE(o.unknownIoctls.empty()) << std::hex << (o.unknownIoctls.empty() ? 0 : o.unknownIoctls[0]);
        EXPECT_EQ(o.unclaimedUse, 0);
        EXPECT_EQ(o.badBuffers, 0);
    }
};

TEST_F(Libusb, EnumeratesWithDescriptorsLocationAndSysfsStrings) {
    MachineModel maker;
    MachineModel foreign = at(maker, 2, 3);
    foreign.vendorId = qvtest::usb::kForeignVendorId;
    foreign.product = "Other 9";
    foreign.kernelDriver = "usblp";
    auto& a = emu.plug(maker);
    emu.plug(foreign);
    start();
    auto devs = list();
    ASSERT_EQ(devs.size(), 2u);
    std::sort(devs.begin(), devs.end(), [](auto& x, auto& y) { return x->info().locationId < y->info().locationId; });
    const DeviceInfo& i0 = devs[0]->info();
    EXPECT_EQ(i0.bus, 1);
    EXPECT_EQ(i0.address, 2);
    EXPECT_EQ(i0.locationId, 0x01100000u);
    EXPECT_EQ(i0.descriptor.vendorId, qvtest::usb::kMakerVendorId);
    EXPECT_EQ(i0.descriptor.iSerialNumber, 3);
    ASSERT_TRUE(i0.printerInterface());
    EXPECT_EQ(i0.printerInterface()->endpoints.size(), 2u);
    EXPECT_EQ(i0.sysProduct.value_or("-"), "QV-L1000");
    EXPECT_EQ(i0.sysSerial.value_or("-"), "E12345678");
    EXPECT_FALSE(i0.sysDeviceId);  // no usblp bound: the kernel publishes no id

    const DeviceInfo& i1 = devs[1]->info();
    EXPECT_EQ(i1.locationId, 0x01200000u);
    EXPECT_EQ(i1.descriptor.vendorId, qvtest::usb::kForeignVendorId);
    EXPECT_EQ(i1.sysProduct.value_or("-"), "Other 9");
    EXPECT_EQ(i1.sysDeviceId.value_or("-"), *foreign.deviceId);
    clean(a);
}

TEST_F(Libusb, StringDescriptorsInBothLanguageIds) {
    struct Case {
        std::optional<std::string> serial;
        UsbResult result;
        std::string text;
    } cases[] = {
        {std::string("E12345678"), UsbResult::Ok, "E12345678"},
        {std::string(""), UsbResult::Ok, ""},
        {std::nullopt, UsbResult::BadArgument, ""},  // no index: nothing to ask
    };
    std::uint8_t address = 2;
    for (const auto& c : cases) {
        MachineModel m = at(MachineModel{}, address - 1, address);
        m.serial = c.serial;
        emu.plug(m);
        ++address;
    }
    start();
    auto devs = list();
    ASSERT_EQ(devs.size(), 3u);
    for (const auto& d : devs) {
        const Case& c = cases[d->info().address - 2];
        auto h = open(d);
        ASSERT_TRUE(h);
        for (std::uint16_t lang : {std::uint16_t(0), kLangIdEnglishUS}) {
            std::string s = "x";
            EXPECT_EQ(getStringDescriptor(*h, 2, lang, s), UsbResult::Ok);
            EXPECT_EQ(s, "QV-L1000");
            EXPECT_EQ(getStringDescriptor(*h, d->info().descriptor.iSerialNumber, lang, s), c.result);
            EXPECT_EQ(s, c.text) << lang;
        }
        std::string s;
        EXPECT_EQ(getStringDescriptor(*h, 7, kLangIdEnglishUS, s), UsbResult::PipeStalled);
    }
}

TEST_F(Libusb, DeviceIdOfEveryLengthInBothForms) {
    // Up to 253 the first 256-byte request holds it; above, it is asked again
    // with its own length.
    const std::size_t lengths[] = {0, 40, 128, 253, 254, 300, 1021};
    std::uint8_t address = 2;
    MachineModel base;
    for (std::size_t n : lengths) {
        MachineModel m = at(base, address - 1, address);
        m.deviceId = qvtest::usb::deviceIdOfLength(base, n);
        emu.plug(m);
        ++address;
    }
    start();
    auto devs = list();
    ASSERT_EQ(devs.size(), std::size(lengths));
    for (const auto& d : devs) {
        const std::size_t n = lengths[d->info().address - 2];
        const std::string want = qvtest::usb::deviceIdOfLength(base, n);
        ASSERT_EQ(want.size(), n);
        auto h = open(d);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
        for (DeviceIdRequest form : {DeviceIdRequest::deviceForm(), DeviceIdRequest{0, 0, 0}}) {
            std::vector<std::uint8_t> buf(256);
            std::size_t got = 0;
            ASSERT_EQ(getDeviceId(*h, form, buf, got), UsbResult::Ok);
            ASSERT_GE(got, 2u);
            const std::size_t total = std::size_t(buf[0]) << 8 | buf[1];
            EXPECT_EQ(total, n + 2);
            EXPECT_EQ(got, std::min<std::size_t>(256, n + 2));
            if (total > 255) {
                buf.assign(total, 0);
                ASSERT_EQ(getDeviceId(*h, form, buf, got), UsbResult::Ok);
                EXPECT_EQ(got, total);
            }
            EXPECT_EQ(std::string(buf.begin() + 2, buf.begin() + std::ptrdiff_t(got)), want.substr(0, got - 2));
        }
        std::uint8_t small[16];
        std::size_t got = 0;
        EXPECT_EQ(getDeviceId(*h, DeviceIdRequest{0, 1, 0}, small, got), UsbResult::PipeStalled);  // no interface 1
    }
}

TEST_F(Libusb, OnlyPrinterInterfacesAreClaimedAndOnlyUsblpIsDetached) {
    struct Case {
        const char* what;
        std::uint8_t interfaceClass;
        std::string driver;
        UsbResult claim;
        std::string driverWhileClaimed;
    } cases[] = {
        {"printer with usblp", 7, "usblp", UsbResult::Ok, ""},
        {"printer without driver", 7, "", UsbResult::Ok, ""},
        {"printer of another driver", 7, "vendor-printer", UsbResult::Busy, "vendor-printer"},
        {"keyboard", 3, "usbhid", UsbResult::NotPermitted, "usbhid"},
        {"mounted disk", 8, "usb-storage", UsbResult::NotPermitted, "usb-storage"},
    };
    std::vector<EmulatedMachine*> machines;
    std::uint8_t address = 2;
    for (const auto& c : cases) {
        MachineModel m = at(MachineModel{}, address - 1, address);
        m.interfaceClass = c.interfaceClass;
        m.kernelDriver = c.driver;
        if (c.interfaceClass != 7) m.deviceId.reset();
        machines.push_back(&emu.plug(m));
        ++address;
    }
    start();
    for (const auto& d : list()) {
        const std::size_t k = d->info().address - 2;
        const Case& c = cases[k];
        EmulatedMachine& m = *machines[k];
        {
            auto h = open(d);
            ASSERT_TRUE(h);
            EXPECT_EQ(h->claimInterface(0), c.claim) << c.what;
            EXPECT_EQ(m.observed().driver, c.driverWhileClaimed) << c.what;
        }
        // Closed: the printer driver has its interface back; the others never lost it.
        auto o = m.observed();
        EXPECT_EQ(o.driver, c.driver) << c.what;
        EXPECT_EQ(o.detaches, c.driver == "usblp" ? 1 : 0) << c.what;
        EXPECT_EQ(o.attaches, o.detaches) << c.what;
        if (c.claim == UsbResult::NotPermitted) {
            EXPECT_EQ(o.refusedClaims, 0) << c.what;  // never even asked
        }
        clean(m);
    }
}

TEST_F(Libusb, AMachineHeldByAnotherClientIsBusyUntilFree) {
    MachineModel m;
    m.busyClaims = 2;
    auto& machine = emu.plug(m);
    start();
    auto d = only();
    auto h = open(d);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->claimInterface(0), UsbResult::Busy);
    EXPECT_EQ(h->claimInterface(0), UsbResult::Busy);
    EXPECT_EQ(h->claimInterface(0), UsbResult::Ok);
    EXPECT_EQ(machine.observed().detaches, 0);

    // A second client of ours while the first holds it.
    auto h2 = open(d);
    EXPECT_EQ(h2->claimInterface(0), UsbResult::Busy);
    h.reset();
    EXPECT_EQ(h2->claimInterface(0), UsbResult::Ok);
    clean(machine);
}

TEST_F(Libusb, JobLanguageExchangeStaleBytesAndEmptyReads) {
    MachineModel m;
    m.staleBytes = "OLD STATUS\r\n\f";
    m.answers["@PJL INFO QVFIRMWARE"] = {"SPEC=\"2.1\"", "MODEL=\"QV-L1000\"", "FIRMID=\"MAIN\"", "FIRMVER=\"1.02\""};
    auto& machine = emu.plug(m);
    start();
    auto h = open(only());
    ASSERT_TRUE(h);
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    std::uint8_t buf[2048];
    std::size_t n = 0;
    ASSERT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::Ok);  // what was waiting
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), m.staleBytes);
    ASSERT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::Timeout);  // drained: an empty read
    EXPECT_EQ(n, 0u);

    const std::string uel = "\x1b%-12345X";
    for (const auto& [cmd, reply] : std::vector<std::pair<std::string, std::string>>{
             {"@PJL DINQUIRE SERIALNUMPRN\r\n", "@PJL DINQUIRE SERIALNUMPRN\r\n\"E12345678\"\r\n\f"},
             {"@PJL INFO QVFIRMWARE\r\n",
              "@PJL INFO "
              "QVFIRMWARE\r\nSPEC=\"2.1\"\r\nMODEL=\"QV-L1000\"\r\nFIRMID=\"MAIN\"\r\nFIRMVER=\"1.02\"\r\n\f"}}) {
        std::string frame = uel + "@PJL\r\n" + cmd + uel + std::string(3, '\0');
        ASSERT_EQ(h->bulkWrite(0x01, bytesOf(frame), 1000ms, n), UsbResult::Ok);
        EXPECT_EQ(n, frame.size());
        ASSERT_EQ(h->bulkRead(0x82, buf, 1000ms, n), UsbResult::Ok);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), reply);
    }
    EXPECT_EQ(machine.commands(), (std::vector<std::string>{"@PJL DINQUIRE SERIALNUMPRN", "@PJL INFO QVFIRMWARE"}));
    clean(machine);
}

TEST_F(Libusb, EveryReadEndsAtItsTimeOutWhenTheMachineNeverAnswers) {
    MachineModel m;
    m.neverAnswers = true;
    m.layout = Layout::BulkPairAndInterrupt;
    auto& machine = emu.plug(m);
    start();
    auto h = open(only());
    ASSERT_TRUE(h);
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    std::size_t n = 0;
    ASSERT_EQ(h->bulkWrite(0x01, bytesOf("@PJL DINQUIRE SERIALNUMPRN\r\n"), 1000ms, n), UsbResult::Ok);
    std::uint8_t buf[64];
    for (auto t : {200ms, 0ms}) {  // 0 is no licence to wait for ever
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(h->bulkRead(0x82, buf, t, n), UsbResult::Timeout);
        EXPECT_EQ(n, 0u);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
    }
    EXPECT_EQ(h->interruptRead(0x83, buf, 100ms, n), UsbResult::Timeout);
    // The cancelled read swallowed nothing that came later.
    machine.queueRead("late");
    ASSERT_EQ(h->bulkRead(0x82, buf, 1000ms, n), UsbResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "late");
    clean(machine);
}

TEST_F(Libusb, AWriteThatTimesOutTellsHowMuchWasWritten) {
    MachineModel m;
    m.outLimit = 16384;  // takes the first of the URBs libusb splits a long write into
    auto& machine = emu.plug(m);
    start();
    auto h = open(only());
    ASSERT_TRUE(h);
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    std::string job(40000, 'j');
    std::size_t n = 0;
    EXPECT_EQ(h->bulkWrite(0x01, bytesOf(job), 300ms, n), UsbResult::Timeout);
    EXPECT_EQ(n, 16384u);
    EXPECT_EQ(machine.observed().bulkOut.size(), 16384u);
    clean(machine);
}

TEST_F(Libusb, StallAndClearHalt) {
    auto& machine = emu.plug(MachineModel{});
    start();
    auto h = open(only());
    ASSERT_TRUE(h);
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    machine.stallNext(0x01);
    std::size_t n = 9;
    EXPECT_EQ(h->bulkWrite(0x01, bytesOf("hello"), 1000ms, n), UsbResult::PipeStalled);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(h->clearHalt(0x01), UsbResult::Ok);
    EXPECT_EQ(h->bulkWrite(0x01, bytesOf("hello"), 1000ms, n), UsbResult::Ok);
    EXPECT_EQ(machine.observed().clearedHalts, (std::vector<unsigned>{1}));
    EXPECT_EQ(machine.observed().bulkOut, "hello");
    clean(machine);
}

TEST_F(Libusb, InterfaceWithoutEndpointsAndItsAlternateSetting) {
    struct Case {
        Layout layout;
        std::size_t alt1Endpoints;  // 0: there is no setting 1
    } cases[] = {{Layout::NoEndpoints, 0}, {Layout::NoEndpointsAlt1Full, 13}, {Layout::NoEndpointsAlt1Short, 2}};
    std::uint8_t address = 2;
    for (const auto& c : cases) {
        MachineModel m = at(MachineModel{}, address - 1, address);
        m.layout = c.layout;
        emu.plug(m);
        ++address;
    }
    start();
    for (const auto& d : list()) {
        const Case& c = cases[d->info().address - 2];
        const InterfaceInfo* i = d->info().config->interface(0);
        ASSERT_TRUE(i);
        ASSERT_TRUE(d->info().printerInterface());
        EXPECT_TRUE(d->info().printerInterface()->endpoints.empty());
        auto h = open(d);
        ASSERT_TRUE(h);
        ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
        std::size_t n = 0;
        EXPECT_NE(h->bulkWrite(0x01, bytesOf("x"), 200ms, n), UsbResult::Ok);  // setting 0 has no pipes
        if (c.alt1Endpoints == 0) {
            EXPECT_EQ(i->alt(1), nullptr);
            EXPECT_NE(h->setAltSetting(0, 1), UsbResult::Ok);
            continue;
        }
        ASSERT_TRUE(i->alt(1));
        EXPECT_EQ(i->alt(1)->endpoints.size(), c.alt1Endpoints);
        ASSERT_EQ(h->setAltSetting(0, 1), UsbResult::Ok);
        EXPECT_EQ(h->bulkWrite(0x01, bytesOf("@PJL INFO ID\r\n"), 1000ms, n), UsbResult::Ok);
        std::uint8_t buf[64];
        EXPECT_EQ(h->bulkRead(0x82, buf, 1000ms, n), UsbResult::Ok);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "@PJL INFO ID\r\n\"QV-L1000\"\r\n\f");
        std::uint8_t alt = 9;
        std::size_t got = 0;
        EXPECT_EQ(h->control({0x81, 10, 0, 0}, std::span(&alt, 1), 1000ms, got), UsbResult::Ok);
        EXPECT_EQ(alt, 1);
    }
}

TEST_F(Libusb, HotplugOnTheRunLoopPresentFirstExactlyTheDepartingOne) {
    PollRunLoop loop;
    auto& a = emu.plug(at(MachineModel{}, 1, 2));
    emu.plug(at(MachineModel{}, 2, 3));
    start();
    const auto self = std::this_thread::get_id();
    std::vector<std::string> log;
    std::map<std::uint32_t, DevicePtr> live;
    HotplugHandler h;
    h.arrived = [&](const DevicePtr& d) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        log.push_back("+" + std::to_string(d->info().address));
        EXPECT_TRUE(live.emplace(d->info().locationId, d).second);
        // Examining the machine right here is allowed: we are outside libusb's callback.
        std::unique_ptr<UsbHandle> handle;
        EXPECT_EQ(d->open(handle), UsbResult::Ok);
        std::string s;
        if (handle) {
            EXPECT_EQ(getStringDescriptor(*handle, 2, kLangIdEnglishUS, s), UsbResult::Ok);
        }
        EXPECT_EQ(s, "QV-L1000");
    };
    h.departed = [&](const DevicePtr& d) {
        EXPECT_EQ(std::this_thread::get_id(), self);
        log.push_back("-" + std::to_string(d->info().address));
        auto it = live.find(d->info().locationId);
        ASSERT_NE(it, live.end());
        EXPECT_EQ(it->second, d);  // the very object reported on arrival
        live.erase(it);
    };
    ASSERT_EQ(bus->startWatching(loop, h), UsbResult::Ok);
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"+2", "+3"}));  // before start returned
    log.clear();

    auto& c = emu.plug(at(MachineModel{}, 3, 4));
    EXPECT_TRUE(loop.runUntil([&] { return log.size() == 1; }, std::chrono::steady_clock::now() + 10s));
    emu.unplug(a);
    EXPECT_TRUE(loop.runUntil([&] { return log.size() == 2; }, std::chrono::steady_clock::now() + 10s));
    loop.runUntil(std::chrono::steady_clock::now() + 300ms);  // nothing else comes
    EXPECT_EQ(log, (std::vector<std::string>{"+4", "-2"}));
    EXPECT_EQ(live.size(), 2u);

    // Plugged in again at the same port under a new address: a new
    // attachment with the same location ID.
    const std::uint32_t location = live.count(0x01300000u) ? 0x01300000u : 0;
    EXPECT_NE(location, 0u);
    emu.unplug(c);
    EXPECT_TRUE(loop.runUntil([&] { return log.size() == 3; }, std::chrono::steady_clock::now() + 10s));
    emu.plug(at(MachineModel{}, 3, 9));
    EXPECT_TRUE(loop.runUntil([&] { return log.size() == 4; }, std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(log[2], "-4");
    EXPECT_EQ(log[3], "+9");
    EXPECT_TRUE(live.count(location));

    EXPECT_EQ(bus->startWatching(loop, h), UsbResult::Busy);  // one watch at a time
    // Stopped (twice is harmless), a restart reports the present machines again.
    bus->stopWatching();
    bus->stopWatching();
    live.clear();
    log.clear();
    ASSERT_EQ(bus->startWatching(loop, h), UsbResult::Ok);
    EXPECT_EQ(log.size(), 2u);
    bus->stopWatching();  // before the loop goes
}

TEST_F(Libusb, AnArrivalLibusbReportsTwiceIsReportedOnce) {
    // Plugged after libusb started and before the watch: libusb knows the
    // machine (so the registration enumerates it) and still holds its
    // arrival message, which it delivers once events are handled.
    start();
    emu.plug(MachineModel{});
    for (int i = 0; i < 100 && list().empty(); ++i) std::this_thread::sleep_for(20ms);
    ASSERT_EQ(list().size(), 1u);
    PollRunLoop loop;
    int arrivals = 0;
    ASSERT_EQ(bus->startWatching(loop, {[&](const DevicePtr&) { ++arrivals; }, {}}), UsbResult::Ok);
    EXPECT_EQ(arrivals, 1);
    loop.runUntil(std::chrono::steady_clock::now() + 500ms);
    EXPECT_EQ(arrivals, 1);
    bus->stopWatching();
}

TEST(LibusbUnprivileged, AMachineWhoseNodeCannotBeOpenedIsDescribedFromSysfs) {
    if (geteuid() == 0) {
        // Root opens every node; take the part of a user.
        ASSERT_EQ(setresgid(65534, 65534, 65534), 0);
        ASSERT_EQ(setresuid(65534, 65534, 65534), 0);
    }
    ASSERT_NE(geteuid(), 0u);
    EmulatedBus emu;
    MachineModel m;
    m.kernelDriver = "usblp";
    emu.plug(m, 0000);
    UsbResult r = UsbResult::Error;
    auto bus = openLibusbBus(&r);
    ASSERT_TRUE(bus);
    PollRunLoop loop;
    std::vector<DevicePtr> got;
    ASSERT_EQ(bus->startWatching(loop, {[&](const DevicePtr& d) { got.push_back(d); }, {}}), UsbResult::Ok);
    ASSERT_EQ(got.size(), 1u);
    std::unique_ptr<UsbHandle> h;
    EXPECT_EQ(got[0]->open(h), UsbResult::NotPermitted);
    const DeviceInfo& i = got[0]->info();
    EXPECT_EQ(i.descriptor.vendorId, m.vendorId);
    EXPECT_EQ(i.sysManufacturer.value_or("-"), "Quorvel");
    EXPECT_EQ(i.sysProduct.value_or("-"), "QV-L1000");
    EXPECT_EQ(i.sysSerial.value_or("-"), "E12345678");
    EXPECT_EQ(i.sysDeviceId.value_or("-"), *m.deviceId);
    bus->stopWatching();
    bus.reset();
}

}  // namespace
}  // namespace qv::usb
