// The tool's transport and conversations through the real libusb backend,
// against the wireless setup machine emulated at the kernel's interface
// (umockdev). The tool's own waits run in virtual time; the pipes' time-outs
// are libusb's. Run under umockdev-wrapper; without its preload every case
// skips.
#include "qv/Clock.h"
#include "qv/cablewise/KTRVLog.h"
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/usb/LibusbBus.h"
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using namespace qv::cablewise;
using qvtest::usb::JobKind;
using qvtest::usb::MachineModel;
using qvtest::usb::WirelessScript;
using qvtest::usb::WirelessSetupMachine;

const std::string kUEL = "\x1b%-12345X";

struct Emulated : ::testing::Test {
    qv::ManualClock clock;
    std::unique_ptr<qvtest::usb::EmulatedBus> machines;
    std::shared_ptr<qv::usb::UsbBus> bus;
    std::vector<qvtest::usb::EmulatedMachine*> plugged;

    void SetUp() override {
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        machines = std::make_unique<qvtest::usb::EmulatedBus>();
    }
    void TearDown() override {
        // What the tool must never do: a pipe used without a claim, a request
        // the kernel would not know, a buffer it could not address.
        for (auto* m : plugged) {
            const auto o = m->observed();
            EXPECT_EQ(o.unclaimedUse, 0);
            EXPECT_EQ(o.badBuffers, 0);
            EXPECT_TRUE(o.unknownIoctls.empty());
            EXPECT_EQ(o.claims, o.releases);
        }
        bus.reset();
        machines.reset();
    }
    static MachineModel model(const std::string& product, const std::string& serial, std::uint8_t port,
                              std::shared_ptr<qvtest::usb::JobPeer> jobs = nullptr) {
        MachineModel m;
        m.product = product;
        m.serial = serial;
        m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:" + product + ";CLS:PRINTER;";
        m.ports = {port};
        m.address = static_cast<std::uint8_t>(port + 1);
        m.jobs = std::move(jobs);
        return m;
    }
    qvtest::usb::EmulatedMachine& plug(const MachineModel& m) {
        auto& machine = machines->plug(m);
        plugged.push_back(&machine);
        return machine;
    }
    KTRVUSBEnvironment env() {
        if (!bus) {
            qv::usb::UsbResult r{};
            bus = std::shared_ptr<qv::usb::UsbBus>(qv::usb::openLibusbBus(&r));
            EXPECT_TRUE(bus) << qv::usb::toString(r);
        }
        return {bus, &clock};
    }
};

TEST_F(Emulated, ScanThenSettingThroughLibusb) {
    auto wireless = std::make_shared<WirelessSetupMachine>(clock);
    plug(model("QV-L1000", "E1", 1));
    auto& target = plug(model("QV-W3000", "E2", 2, wireless));
    KTRVSetupMachineController tool("QV-W3000", env());
    ASSERT_EQ(tool.machine().transport().mDeviceURI(), "usb://Quorvel/QV-W3000?serial=E2");

    std::int32_t start = -1;
    auto scan = tool.getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(scan);
    EXPECT_EQ(start, 0);
    ASSERT_EQ(scan->size(), 2u);
    EXPECT_EQ(scan->at(0).getString("458971.2"), "00:80:92:aa:bb:cc");
    EXPECT_EQ(scan->at(1).getString("458848.*"), "HomeNet");

    KTRVSettingInfo info;
    info.deviceInfo->macAddress = scan->at(0).getString("458971.2");
    auto& u = *info.userSettings;
    u.ssid = "HomeNet";
    u.authentication = 3;
    u.encryption = 4;
    u.networkKey = "correct horse battery staple";
    u.wlanCommMode = 1;
    u.wlanMode = 5;
    info.isSimpleWiz = true;
    EXPECT_EQ(tool.setAndGetStatusWirelessNetworkSetting(info), qv::Value(0));

    const auto settings = wireless->jobs(JobKind::Setting);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].value("458877"), "48-6f-6d-65-4e-65-74");
    EXPECT_EQ(settings[0].value("458890"),
              "63-6f-72-72-65-63-74-20-68-6f-72-73-65-20-62-61-74-74-65-72-79-20-73-74-61-"
              "70-6c-65");
    EXPECT_EQ(settings[0].ids().back(), "458865");
    EXPECT_EQ(wireless->jobs(JobKind::StatusInquiry).size(), 1u);
    // What went down the pipe is the jobs, one after another, nothing else.
    std::string frames;
    for (const auto& j : wireless->jobs()) frames += j.frame;
    EXPECT_EQ(target.observed().bulkOut, frames);
    EXPECT_EQ(plugged[0]->observed().bulkOut, "");
}

TEST_F(Emulated, StaleBytesAreDrainedAndAFailedSettingGoesBackToWired) {
    WirelessScript s;
    s.statusPerAttempt = {"2"};
    s.reportCode = "3";
    auto wireless = std::make_shared<WirelessSetupMachine>(clock, s);
    MachineModel m = model("QV-W3000", "E2", 1, wireless);
    m.staleBytes = "@PJL INQUIRE OBJQVNET\r\n\"458867:1\"\r\n\f";
    plug(m);
    KTRVSetupMachine tool("QV-W3000", env());
    KTRVSettingInfo info;
    info.deviceInfo->macAddress = "00:80:92:aa:bb:cc";
    info.userSettings->ssid = "Net";
    info.userSettings->authentication = 3;
    info.userSettings->encryption = 4;
    EXPECT_EQ(tool.setAndGetStatusWirelessNetworkSetting(info), 3);
    std::vector<JobKind> kinds;
    for (const auto& j : wireless->jobs()) kinds.push_back(j.kind);
    EXPECT_EQ(kinds, (std::vector<JobKind>{JobKind::Setting, JobKind::StatusInquiry, JobKind::ReportInquiry,
                                           JobKind::BackToWired}));
}

TEST_F(Emulated, AMachineOfAnotherModelIsNotTouched) {
    auto& other = plug(model("QV-L1000", "E1", 1));
    KTRVSetupMachine tool("QV-W3000", env());
    std::int32_t start = -1;
    EXPECT_FALSE(tool.getWirelessNetworkScanDataArray(start));
    EXPECT_EQ(start, -1);
    EXPECT_EQ(other.observed().bulkOut, "");
    EXPECT_EQ(other.observed().claims, 0);
}

}  // namespace
