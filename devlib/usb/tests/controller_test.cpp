// The device controllers over the simulated bus: which machine a URI's
// names find, busy machines, the printer interface's settings and pipes,
// and the timed reads and writes in virtual time.
#include "qv/usb/QVDeviceURI.h"
#include "qv/usb/QVUSBController.h"

#include "SimFixture.h"

#include <chrono>
#include <vector>

namespace {

using namespace qvusbtest;
using namespace std::chrono_literals;
using qv::QVUSBDeviceController;
using qv::usb::UsbResult;

struct Controller : SimLibrary {
    std::unique_ptr<QVUSBDeviceController> forURI(const std::string& uri) {
        return QVUSBDeviceController::initWithDeviceURIDict(qv::QVDeviceURICopyDict(uri, ""));
    }
    // The machine's pipes opened and ready.
    std::unique_ptr<QVUSBDeviceController> opened(const std::string& serial = "E1") {
        auto c = forURI("usb://Quorvel/QV-L1000?serial=" + serial);
        EXPECT_TRUE(c);
        if (c) {
            EXPECT_EQ(c->openUSBDevice(), 0);
        }
        return c;
    }
    qv::Clock::duration since(qv::Clock::time_point t) const { return clock.now() - t; }
};

TEST_F(Controller, NeedsVendorModelAndSerialNumber) {
    EXPECT_TRUE(QVUSBDeviceController::initWithDeviceURIDict(
        qv::Value::dict({{"VendorName", "Q"}, {"ModelName", "M"}, {"SerialNumber", "1"}})));
    EXPECT_FALSE(
        QVUSBDeviceController::initWithDeviceURIDict(qv::Value::dict({{"VendorName", "Q"}, {"ModelName", "M"}})));
    EXPECT_FALSE(forURI("usb://Quorvel/QV-L1000"));
    EXPECT_FALSE(QVUSBDeviceController::initWithDeviceURIDict({}));
}

TEST_F(Controller, TheMachineWhoseSerialNumberMatchesIsTaken) {
    auto first = bus->plug(printer("QV-L1000", "E1", 1));
    auto second = bus->plug(printer("QV-L1000", "E2", 2));
    auto c = opened("E2");
    ASSERT_TRUE(c && c->deviceIsValid());
    EXPECT_EQ(c->locationID(), std::nullopt);
    EXPECT_EQ(c->vendorName(), "Quorvel");
    EXPECT_EQ(c->deviceCMD(), qv::Value::array({"PJL", "PCL"}));
    const std::uint8_t bytes[] = {'h', 'i'};
    EXPECT_EQ(c->writePipeWithBuffer(bytes, 2, 10, 35), 0);
    EXPECT_EQ(second->written(), "hi");
    EXPECT_EQ(first->written(), "");
    EXPECT_EQ(first->claims(), 0);
    c->closeUSBDevice();
    EXPECT_FALSE(c->deviceIsValid());
    EXPECT_EQ(second->openHandles(), 0);
    EXPECT_EQ(second->releases(), 1);
}

TEST_F(Controller, WhatTheSearchSkips) {
    struct Case {
        const char* name;
        qv::usb::SimMachineSpec spec;
        std::string uri;
    } cases[] = {
        {"a location-only URI", printer("QV-L1000", std::string(), 1), "usb://Quorvel/QV-L1000?location=1100000"},
        {"no serial-number string", printer("QV-L1000", std::nullopt, 1), "usb://Quorvel/QV-L1000?serial=1100000"},
        {"another model", printer("QV-L1000", "E1", 1), "usb://Quorvel/QV-L100?serial=E1"},
        {"another serial number", printer("QV-L1000", "E1", 1), "usb://Quorvel/QV-L1000?serial=e1"},
        {"an Apple device", printer("QV-L1000", "E1", 1, std::nullopt, qv::kQVAppleVendorID),
         "usb://Quorvel/QV-L1000?serial=E1"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = bus->plug(c.spec);
        auto controller = forURI(c.uri);
        ASSERT_TRUE(controller);
        EXPECT_EQ(controller->openUSBDevice(), -1);
        EXPECT_FALSE(controller->deviceIsValid());
        EXPECT_EQ(m->claims(), 0);
        if (c.spec.descriptor.vendorId == qv::kQVAppleVendorID) {
            EXPECT_EQ(m->opens(), 0);
        }
        bus->unplug(m);
    }
}

TEST_F(Controller, AMachineHeldByAnotherClientIsBusy) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    m->setBusy(true);
    auto c = forURI("usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_EQ(c->openUSBDevice(), qv::kQVIOReturnExclusiveAccess);
    EXPECT_FALSE(c->deviceIsValid());
    EXPECT_EQ(m->openHandles(), 0);
    m->setBusy(false);
    EXPECT_EQ(c->openUSBDevice(), 0);
}

TEST_F(Controller, AnIdentifierUpTo253BytesIsTakenWhole) {
    const std::string head = "MFG:Quorvel;CMD:PJL;DES:";
    const std::string tail = ";MDL:QV-L1000;";
    for (std::size_t length : {128u, 200u, 253u}) {
        SCOPED_TRACE(length);
        const std::string id = head + std::string(length - 2 - head.size() - tail.size(), 'x') + tail;
        auto m = bus->plug(printer("QV-L1000", "E1", 1, id));
        EXPECT_EQ(opened()->deviceName(), "QV-L1000");
        bus->unplug(m);
    }
    // Nothing after the identifier's own end is read: a model standing
    // there does not count.
    auto m = bus->plug(printer("QV-L1000", "E1", 1, "MFG:Quorvel;"));
    m->setControlHook([](const qv::usb::ControlSetup& s, std::span<std::uint8_t> data, std::size_t& moved) {
        if (s.requestType != 0xA1) return std::optional<UsbResult>();
        const std::string reply = std::string("\x00\x0e", 2) + "MFG:Quorvel;MDL:QV-L1000;";
        moved = std::min(reply.size(), data.size());
        std::copy_n(reply.begin(), moved, data.begin());
        return std::optional<UsbResult>(UsbResult::Ok);
    });
    EXPECT_EQ(forURI("usb://Quorvel/QV-L1000?serial=E1")->openUSBDevice(), -1);
}

qv::usb::SimMachineSpec withoutEndpoints(std::size_t altEndpoints) {
    auto spec = SimLibrary::printer("QV-L1000", "E1");
    auto& interface = spec.config.interfaces[0];
    auto alt1 = interface.altSettings[0];
    alt1.alternateSetting = 1;
    alt1.endpoints.clear();
    for (std::size_t i = 0; i < altEndpoints; ++i)
        alt1.endpoints.push_back(
            {static_cast<std::uint8_t>((i % 2 ? 0x80 : 0) | (i + 1)), static_cast<std::uint8_t>(i < 2 ? 2 : 3), 64, 0});
    interface.altSettings[0].endpoints.clear();
    interface.altSettings.push_back(alt1);
    return spec;
}

TEST_F(Controller, AnInterfaceWithoutEndpointsUsesAlternateSettingOne) {
    auto m = bus->plug(withoutEndpoints(13));
    auto c = opened();
    ASSERT_TRUE(c->deviceIsValid());
    EXPECT_EQ(c->numPipes(), 13);
    EXPECT_EQ(c->bulkPipeOut(), 1);
    EXPECT_EQ(c->bulkPipeIn(), 2);
    EXPECT_EQ(c->intPipeIn(), 4);
    EXPECT_EQ(c->maxBulkPacketSize(), 64u);
    // The search then sets the interface back to setting 0.
    EXPECT_EQ(m->altSetting(), 0);
}

TEST_F(Controller, AnAlternateSettingWithFewerThan13PipesLosesTheInterface) {
    auto m = bus->plug(withoutEndpoints(4));
    auto c = forURI("usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_EQ(c->openUSBDevice(), -1);
    EXPECT_EQ(m->openHandles(), 0);
}

TEST_F(Controller, TimedRead) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    auto c = opened();
    std::uint8_t buffer[64];

    // Nothing at first with no-data time-out 0: timed out at once, 0 bytes.
    std::uint32_t size = sizeof buffer;
    auto start = clock.now();
    EXPECT_EQ(c->readPipeToBuffer(buffer, size, 0, 35), qv::kQVIOReturnBadArgument);
    EXPECT_EQ(size, 0u);
    EXPECT_LE(since(start), 1s);

    // Pieces are collected until the first empty read after data.
    m->queueRead("@PJL ");
    m->queueRead("INFO\r\n");
    size = sizeof buffer;
    EXPECT_EQ(c->readPipeToBuffer(buffer, size, 10, 35), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), size), "@PJL INFO\r\n");

    // A machine that never answers: timed out after the no-data time-out,
    // in short attempts.
    size = sizeof buffer;
    start = clock.now();
    EXPECT_EQ(c->readPipeToBuffer(buffer, size, 10, 35), qv::kQVIOReturnBadArgument);
    EXPECT_EQ(size, 0u);
    EXPECT_GT(since(start), 10s);
    EXPECT_LT(since(start), 11s);
    for (auto d : clock.sleeps()) EXPECT_LE(d, 500ms);

    // A full buffer ends the read; a cancel before it reads nothing.
    m->queueRead(std::string(100, 'x'));
    size = 10;
    EXPECT_EQ(c->readPipeToBuffer(buffer, size, 10, 35), 0);
    EXPECT_EQ(size, 10u);
    c->cancelPipe();
    size = sizeof buffer;
    EXPECT_EQ(c->readPipeToBuffer(buffer, size, 10, 35), 0);
    EXPECT_EQ(size, 0u);
}

TEST_F(Controller, ADribblingMachineMeetsTheCompletionTimeOut) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    auto c = opened();
    m->setOnWrite([](qv::usb::SimMachine&, const std::string&) {});
    std::vector<std::uint8_t> buffer(4096);
    for (int i = 0; i < 400; ++i) m->queueRead("x");  // one byte per read, never an empty one
    std::uint32_t size = static_cast<std::uint32_t>(buffer.size());
    const auto start = clock.now();
    EXPECT_EQ(c->readPipeToBuffer(buffer.data(), size, 10, 5), qv::kQVIOReturnBadArgument);
    EXPECT_GT(size, 0u);
    EXPECT_GT(since(start), 5s);
    EXPECT_LT(since(start), 6s);
}

TEST_F(Controller, TimedWriteResendsOnlyWhatWasNotWritten) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    auto c = opened();
    m->setWriteChunk(7);
    const std::string job = "\x1b%-12345X@PJL\r\n@PJL INFO ID\r\n\x1b%-12345X";
    EXPECT_EQ(c->writePipeWithBuffer(reinterpret_cast<const std::uint8_t*>(job.data()), job.size(), 10, 35), 0);
    EXPECT_EQ(m->written(), job);
}

TEST_F(Controller, TimedWriteThatKeepsFailingGivesUpAfterThreeSeconds) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    auto c = opened();
    m->setWritesTimeOut(true);
    const std::uint8_t bytes[] = {1, 2, 3};
    auto start = clock.now();
    EXPECT_EQ(c->writePipeWithBuffer(bytes, 3, 10, 35), qv::kQVIOReturnBadArgument);
    EXPECT_GT(since(start), 3s);
    EXPECT_LT(since(start), 14s);  // at most one more attempt's time-out past the 3 s

    // A stalled pipe fails each attempt at once; cancelled, the failure itself comes back.
    m->setWritesTimeOut(false);
    for (int i = 0; i < 100; ++i) m->stallNext(0x01);
    c->cancelPipe();
    EXPECT_EQ(c->writePipeWithBuffer(bytes, 3, 10, 35), qv::QVUSBResult(UsbResult::PipeStalled));
}

TEST_F(Controller, CloseClearsBothBulkEndpoints) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    opened()->closeUSBDevice();
    EXPECT_EQ(m->clearedHalts(), (std::vector<std::uint8_t>{0x82, 0x01}));
}

TEST_F(Controller, AControllerDestroyedOpenGivesTheMachineBack) {
    auto m = bus->plug(printer("QV-L1000", "E1"));
    opened().reset();
    EXPECT_EQ(m->openHandles(), 0);
    EXPECT_EQ(m->releases(), 1);
    EXPECT_EQ(m->clearedHalts().size(), 2u);
}

TEST_F(Controller, ScannerPathTakesNoPrinterInterface) {
    auto spec = printer("QV-S1", "E1");
    qv::usb::InterfaceInfo scanner{2, {{2, 0, 255, 255, 255, 0, {{0x03, 2, 64, 0}, {0x84, 2, 64, 0}}}}};
    spec.config.interfaces.push_back(scanner);
    auto m = bus->plug(spec);
    // Only a printer interface is ever claimed, so the scanner's stays free.
    auto c = qv::QVUSBController::initScannerWithVendorID(qv::QVUSBMakerVendorID());
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->deviceIsValid());
    EXPECT_EQ(m->claims(), 0);
    EXPECT_EQ(m->openHandles(), 0);
    EXPECT_FALSE(qv::QVUSBController::initScannerWithLocationID(0x0ABCDEF0)->deviceIsValid());
}

}  // namespace
