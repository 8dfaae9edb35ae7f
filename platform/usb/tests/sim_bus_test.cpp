// The simulated bus answers as the libusb backend does, so the library's
// tests over it mean something: claims, requests, pipes, time-outs in
// virtual time, hot-plug on the run loop.
#include "qv/usb/SimBus.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv::usb {
namespace {

using namespace std::chrono_literals;

struct SimFixture : ::testing::Test {
    ManualClock clock;
    SimBus bus{clock};

    std::unique_ptr<UsbHandle> openFirst() {
        std::vector<DevicePtr> devs;
        EXPECT_EQ(bus.devices(devs), UsbResult::Ok);
        EXPECT_FALSE(devs.empty());
        std::unique_ptr<UsbHandle> h;
        if (!devs.empty()) {
            EXPECT_EQ(devs[0]->open(h), UsbResult::Ok);
        }
        return h;
    }
};

TEST_F(SimFixture, DescriptorsStringsAndDeviceIdInBothForms) {
    bus.plug(
        simPrinterSpec(0x1234, 0x0042, "Maker", "Model \xC3\xA9", std::string("SN1"), std::string("MFG:Maker;MDL:M;")));
    auto h = openFirst();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->info().descriptor.vendorId, 0x1234);
    EXPECT_EQ(h->info().locationId, 0x01100000u);

    std::string s;
    for (std::uint16_t lang : {std::uint16_t(0), kLangIdEnglishUS}) {
        EXPECT_EQ(getStringDescriptor(*h, 1, lang, s), UsbResult::Ok);
        EXPECT_EQ(s, "Maker");
        EXPECT_EQ(getStringDescriptor(*h, 3, lang, s), UsbResult::Ok);
        EXPECT_EQ(s, "SN1");
    }
    EXPECT_EQ(getStringDescriptor(*h, 0, 0, s), UsbResult::BadArgument);
    EXPECT_EQ(getStringDescriptor(*h, 9, kLangIdEnglishUS, s), UsbResult::PipeStalled);

    std::uint8_t buf[256];
    std::size_t got = 0;
    EXPECT_EQ(getDeviceId(*h, DeviceIdRequest::deviceForm(), buf, got), UsbResult::Ok);
    ASSERT_EQ(got, 18u);
    EXPECT_EQ(buf[0] << 8 | buf[1], 18);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf + 2), 16), "MFG:Maker;MDL:M;");
    EXPECT_EQ(getDeviceId(*h, DeviceIdRequest{0, 0, 0}, std::span(buf, 5), got), UsbResult::Ok);
    EXPECT_EQ(got, 5u);
    EXPECT_EQ(getDeviceId(*h, DeviceIdRequest{0, 1, 0}, buf, got), UsbResult::PipeStalled);
}

TEST_F(SimFixture, OnlyAPrinterInterfaceIsClaimedAndBusyIsReported) {
    auto spec = simPrinterSpec(1, 2, "A", "B", std::nullopt, std::nullopt);
    spec.config.interfaces[0].altSettings[0].interfaceClass = 3;  // a keyboard
    bus.plug(spec);
    auto h = openFirst();
    ASSERT_TRUE(h);
    EXPECT_EQ(h->claimInterface(0), UsbResult::NotPermitted);

    auto printer = bus.plug([] {
        auto s = simPrinterSpec(1, 3, "A", "C", std::nullopt, std::nullopt);
        s.address = 3;
        s.ports = {2};
        return s;
    }());
    printer->setBusyForClaims(2);
    std::vector<DevicePtr> devs;
    bus.devices(devs);
    std::unique_ptr<UsbHandle> p;
    ASSERT_EQ(devs[1]->open(p), UsbResult::Ok);
    EXPECT_EQ(p->claimInterface(0), UsbResult::Busy);
    EXPECT_EQ(p->claimInterface(0), UsbResult::Busy);
    EXPECT_EQ(p->claimInterface(0), UsbResult::Ok);
    std::unique_ptr<UsbHandle> second;
    ASSERT_EQ(devs[1]->open(second), UsbResult::Ok);
    EXPECT_EQ(second->claimInterface(0), UsbResult::Busy);  // the first handle holds it
    p.reset();
    EXPECT_EQ(second->claimInterface(0), UsbResult::Ok);
    EXPECT_EQ(printer->releases(), 1);
}

TEST_F(SimFixture, PipesTimeOutInVirtualTimeAndPartialWritesTellWhatWasWritten) {
    auto m = bus.plug(simPrinterSpec(1, 2, "A", "B", std::string("S"), std::nullopt));
    m->setOnWrite([](SimMachine& mm, const std::string& got) {
        if (got.find("PING") != std::string::npos) mm.queueRead("PONG");
    });
    auto h = openFirst();
    ASSERT_TRUE(h);
    std::size_t n = 0;
    const std::string ping = "PING";
    auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(ping.data()), ping.size());
    EXPECT_EQ(h->bulkWrite(0x01, bytes, 1000ms, n), UsbResult::NotOpen);  // not claimed
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    EXPECT_EQ(h->bulkWrite(0x01, bytes, 1000ms, n), UsbResult::Ok);
    std::uint8_t buf[16];
    EXPECT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::Ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "PONG");

    auto t0 = clock.now();
    EXPECT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::Timeout);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(clock.now() - t0, 200ms);
    EXPECT_EQ(h->bulkRead(0x82, buf, 0ms, n), UsbResult::Timeout);  // never unbounded
    EXPECT_EQ(clock.now() - t0, 201ms);

    m->setWriteChunk(3);
    const std::string job = "ABCDEFG";
    EXPECT_EQ(h->bulkWrite(0x01, std::span(reinterpret_cast<const std::uint8_t*>(job.data()), job.size()), 50ms, n),
              UsbResult::Timeout);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(m->written(), "PINGABC");

    m->stallNext(0x82);
    EXPECT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::PipeStalled);
    EXPECT_EQ(h->clearHalt(0x82), UsbResult::Ok);
    EXPECT_EQ(h->bulkRead(0x82, buf, 200ms, n), UsbResult::Timeout);
    EXPECT_EQ(h->bulkRead(0x02, buf, 200ms, n), UsbResult::NotFound);
}

TEST(SimBusReal, AReadWakesWhenAnotherThreadQueuesBytes) {
    SimBus bus;  // the system clock
    auto m = bus.plug(simPrinterSpec(1, 2, "A", "B", std::nullopt, std::nullopt));
    std::vector<DevicePtr> devs;
    bus.devices(devs);
    std::unique_ptr<UsbHandle> h;
    ASSERT_EQ(devs[0]->open(h), UsbResult::Ok);
    ASSERT_EQ(h->claimInterface(0), UsbResult::Ok);
    std::thread t([&] {
        std::this_thread::sleep_for(20ms);
        m->queueRead("late");
    });
    std::uint8_t buf[8];
    std::size_t n = 0;
    EXPECT_EQ(h->bulkRead(0x82, buf, 5000ms, n), UsbResult::Ok);
    EXPECT_EQ(n, 4u);
    t.join();
}

TEST_F(SimFixture, HotplugReportsPresentFirstThenExactlyTheDepartingMachine) {
    PollRunLoop loop(clock);
    auto a = bus.plug(simPrinterSpec(1, 2, "A", "A1", std::nullopt, std::nullopt));
    auto bspec = simPrinterSpec(1, 2, "A", "A2", std::nullopt, std::nullopt);
    bspec.ports = {2};
    bspec.address = 3;
    auto b = bus.plug(bspec);
    std::vector<std::string> log;
    HotplugHandler h;
    h.arrived = [&](const DevicePtr& d) { log.push_back("+" + std::to_string(d->info().locationId >> 20 & 0xF)); };
    h.departed = [&](const DevicePtr& d) { log.push_back("-" + std::to_string(d->info().locationId >> 20 & 0xF)); };
    ASSERT_EQ(bus.startWatching(loop, h), UsbResult::Ok);
    EXPECT_EQ(log, (std::vector<std::string>{"+1", "+2"}));  // before start returned

    auto cspec = bspec;
    cspec.ports = {3};
    cspec.address = 4;
    auto c = bus.plug(cspec);
    bus.unplug(b);
    bus.unplug(b);  // a second removal of the same machine is no event
    loop.runUntil(clock.now());
    EXPECT_EQ(log, (std::vector<std::string>{"+1", "+2", "+3", "-2"}));
    std::vector<DevicePtr> devs;
    bus.devices(devs);
    EXPECT_EQ(devs.size(), 2u);

    bus.stopWatching();
    bus.unplug(a);
    loop.runUntil(clock.now());
    EXPECT_EQ(log.size(), 4u);  // nothing after stop
}

TEST_F(SimFixture, AFailedRegistrationIsReported) {
    PollRunLoop loop(clock);
    bus.setWatchResult(UsbResult::Unsupported);
    bool called = false;
    bus.plug(simPrinterSpec(1, 2, "A", "B", std::nullopt, std::nullopt));
    EXPECT_EQ(bus.startWatching(loop, {[&](const DevicePtr&) { called = true; }, {}}), UsbResult::Unsupported);
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace qv::usb
