// A machine in setup mode against the real thing: snmpd as the machine on
// its link-local setup network, with a pass_persist agent that logs every
// set in arrival order, published by its own avahi-daemon; the wizard side
// in a namespace of its own with its avahi-daemon. The waits run on a clock
// fifty times faster than real time.

#include "AirTestSupport.h"
#include "SetupModeMachine.h"
#include "qv/NotificationCenter.h"
#include "qv/Process.h"
#include "qv/RunLoop.h"
#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/QVWirelessNetUtility.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/bonjour/Bonjour.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using namespace qv::airwizard;
using namespace qvawtest;
using qv::Value;
using namespace std::chrono_literals;

const std::string E = kEnterprise;
const Bytes kMAC = kMachineMAC;

LoggedSet integer(const std::string& oid, std::int64_t v) { return integerSet(oid, v); }
LoggedSet octets(const std::string& oid, Bytes v) { return octetsSet(oid, std::move(v)); }

std::size_t threadCount() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

class SetupNetwork : public ::testing::Test {
protected:
    void open(const MachineOptions& o = {}) {
        if (!SetupModeMachine::possible()) GTEST_SKIP() << "needs root for network namespaces";
        setLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logged_.emplace_back(line);
        });
        machine_.emplace(o);
        ASSERT_TRUE(machine_->ok()) << machine_->why();
        in_.emplace(*machine_);
        ASSERT_TRUE(in_->ok());
    }

    void TearDown() override {
        setLogSink({});
        in_.reset();
        machine_.reset();
    }

    std::vector<LoggedSet> sets() const { return machine_->sets(); }
    std::vector<std::string> logged() {
        std::lock_guard lock(logMutex_);
        return logged_;
    }
    QVWirelessEnvironment environment() { return {&loop_, &clock_}; }

    // The setting on a worker thread while this thread runs the main loop.
    bool setup(QVMachineWiFiSetter& setter, const Value& models, int timeoutSeconds = 240) {
        std::atomic<bool> done{false};
        bool result = false;
        std::thread worker([&] {
            result = setter.setupMachineWiFiSetting(models, timeoutSeconds);
            done = true;
            loop_.post([] {});
        });
        // The worker needs this loop until it ends (it stops browsing here):
        // its waits are bounded, so keep running it rather than give up.
        while (!loop_.runUntil([&] { return done.load(); }, qv::Clock::system().now() + 1s)) {
        }
        worker.join();
        return result;
    }

    std::optional<SetupModeMachine> machine_;
    std::optional<SetupModeMachine::EnterClient> in_;
    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    qvawtest::ScaledClock clock_{50};
    std::mutex logMutex_;
    std::vector<std::string> logged_;
};

const Value kModels = Value::array({"Quorvel ML-1000", "Quorvel ML-2000"});

struct KeyCase {
    const char* name;
    const char* auth;
    const char* enc;
    std::string key;
    std::vector<LoggedSet> accessPoint;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyForms : public SetupNetwork, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyForms, TheSetsArriveInOrderWithTheKeyInItsForm) {
    open();
    if (IsSkipped() || HasFatalFailure()) return;
    const KeyCase& c = GetParam();
    auto setter = QVMachineWiFiSetter::initWithSSID("Home Net", c.auth, c.enc, c.key, environment());
    ASSERT_TRUE(setter);
    EXPECT_TRUE(setup(*setter, kModels)) << ::testing::PrintToString(logged());
    std::vector<LoggedSet> expected = optionSets("Home Net");
    expected.insert(expected.end(), c.accessPoint.begin(), c.accessPoint.end());
    for (const auto& s : closingSets()) expected.push_back(s);
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(setter->machineIPAddress(), "169.254.10.1");
    EXPECT_EQ(setter->machineMACAddress(), Value(kMAC));
    EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());
}

INSTANTIATE_TEST_SUITE_P(
    Machine, KeyForms,
    ::testing::Values(
        KeyCase{"WPA",
                "WPAWPA2",
                "AES",
                "correct horse",
                {integer(E + ".2.4.3.100.11.11.11.0", 3), integer(E + ".2.4.3.100.11.11.1.0", 4),
                 octets(E + ".2.4.3.100.11.11.102.1.0", scrambled(bytesOf("correct horse")))}},
        // Sixty-four hexadecimal digits go as their characters, not as 32 bytes.
        KeyCase{
            "WPAHex",
            "WPAWPA2",
            "TKIP/AES",
            std::string(32, 'a') + std::string(32, 'F'),
            {integer(E + ".2.4.3.100.11.11.11.0", 3), integer(E + ".2.4.3.100.11.11.1.0", 8),
             octets(E + ".2.4.3.100.11.11.102.1.0", scrambled(bytesOf(std::string(32, 'a') + std::string(32, 'F'))))}},
        KeyCase{"WEPHex",
                "open",
                "WEP",
                "0a1B2c3D4e",
                {integer(E + ".2.4.3.100.11.11.11.0", 1), integer(E + ".2.4.3.100.11.11.1.0", 2),
                 integer(E + ".2.4.3.100.11.11.101.1.0", 1), integer(E + ".2.4.3.100.11.11.101.11.1.2.1", 1),
                 integer(E + ".2.4.3.100.11.11.101.11.1.3.1", 1),
                 octets(E + ".2.4.3.100.11.11.101.11.1.4.1", scrambled({0x0a, 0x1b, 0x2c, 0x3d, 0x4e}))}},
        KeyCase{"WEPText",
                "open",
                "WEP",
                "thirteen-char",
                {integer(E + ".2.4.3.100.11.11.11.0", 1), integer(E + ".2.4.3.100.11.11.1.0", 2),
                 integer(E + ".2.4.3.100.11.11.101.1.0", 1), integer(E + ".2.4.3.100.11.11.101.11.1.2.1", 2),
                 integer(E + ".2.4.3.100.11.11.101.11.1.3.1", 2),
                 octets(E + ".2.4.3.100.11.11.101.11.1.4.1", scrambled(bytesOf("thirteen-char")))}},
        // An open network without encryption gets no key request.
        KeyCase{"Open",
                "open",
                "none",
                "",
                {integer(E + ".2.4.3.100.11.11.11.0", 1), integer(E + ".2.4.3.100.11.11.1.0", 1)}}),
    [](const ::testing::TestParamInfo<KeyCase>& p) { return std::string(p.param.name); });

TEST_F(SetupNetwork, SharedKeyIsWrittenAndThenAFailureOfTheAccessPointStep) {
    open();
    if (IsSkipped() || HasFatalFailure()) return;
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "shared", "WEP", "abcde", environment());
    ASSERT_TRUE(setter);
    EXPECT_FALSE(setup(*setter, kModels));
    std::vector<LoggedSet> expected = optionSets("Home");
    expected.push_back(integer(E + ".2.4.3.100.11.11.11.0", 2));
    expected.push_back(integer(E + ".2.4.3.100.11.11.1.0", 2));
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(logged(), std::vector<std::string>{"! Set AP Error"});
}

TEST_F(SetupNetwork, AFailedSetStopsTheSequenceAndLeavesTheEarlierSetsWritten) {
    MachineOptions o;
    o.refuse = E + ".2.4.3.100.11.1.3.0";  // the network name
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "WPAWPA2", "AES", "passphrase", environment());
    ASSERT_TRUE(setter);
    EXPECT_FALSE(setup(*setter, kModels));
    std::vector<LoggedSet> expected = optionSets("Home");
    expected.pop_back();
    // Five tries of two attempts each, then nothing more.
    for (int i = 0; i < 9; ++i) expected.push_back(expected.back());
    EXPECT_EQ(sets(), expected);
    EXPECT_EQ(logged(), std::vector<std::string>{"! Set WiFi Option Error"});
}

TEST_F(SetupNetwork, AnOEMMachineGetsTheOEMCommunityWhileAnotherThreadTriesToChangeIt) {
    MachineOptions o;
    o.community = "quenlod";  // the default community gets no answer at all
    o.manufacturer = "varn";  // the OEM rule ignores case, the model list does not
    o.model = "LX-5";
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", environment());
    ASSERT_TRUE(setter);
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread meddler([&] {
        while (!stop) {
            if (!QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs()) ++refused;
            std::this_thread::sleep_for(1ms);
        }
    });
    const bool ok = setup(*setter, Value::array({"varn LX-5"}));
    stop = true;
    meddler.join();
    EXPECT_TRUE(ok) << ::testing::PrintToString(logged());
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(sets().size(), 4u + 2u + 3u);
}

TEST_F(SetupNetwork, ACancelledSetterSendsNothing) {
    open();
    if (IsSkipped() || HasFatalFailure()) return;
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", environment());
    ASSERT_TRUE(setter);
    setter->setMachineIPAddress("169.254.10.1");
    setter->setMachineMACAddress(Value(kMAC));
    setter->cancel();
    EXPECT_FALSE(setter->setupMachineWiFiOptionSetting());
    EXPECT_FALSE(setup(*setter, kModels));
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(clock_.slept(), std::chrono::seconds(0)) << "no wait for the machine either";
}

TEST_F(SetupNetwork, AMachineAnsweringActiveInterfaceOneIsNeverReported) {
    MachineOptions o;
    o.activeInterface = 1;
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    std::atomic<int> reported{0};
    const auto token = qv::NotificationCenter::defaultCenter().addObserver(
        kAddDBDeviceNotification, [&](const qv::Notification&) { ++reported; });
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", environment());
    ASSERT_TRUE(setter);
    EXPECT_FALSE(setup(*setter, kModels));
    qv::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(reported.load(), 0);
    EXPECT_TRUE(sets().empty());
    EXPECT_FALSE(setter->machineIPAddress());
    EXPECT_NE(machine_->snmpdLog().find("Connection from"), std::string::npos) << "the machine was asked";
    EXPECT_EQ(logged(),
              (std::vector<std::string>{"! Getting IP Address Error", "! Error : Setting machine information."}));
}

TEST_F(SetupNetwork, AMachineOffTheLinkLocalNetworkIsNeverAsked) {
    MachineOptions o;
    o.machineAddress = "10.79.0.1";
    o.clientAddress = "10.79.0.2";
    o.prefix = "24";
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", environment());
    ASSERT_TRUE(setter);
    EXPECT_FALSE(setup(*setter, kModels));
    EXPECT_TRUE(sets().empty());
    EXPECT_EQ(machine_->snmpdLog().find("Connection from"), std::string::npos) << machine_->snmpdLog();
    // It was seen and matched: its record thread waited the full 10 s.
    const auto sleeps = clock_.sleeps();
    EXPECT_GE(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(250)), 40);
}

TEST_F(SetupNetwork, NoRecordThreadOutlivesTheSearchThatStartedIt) {
    MachineOptions o;
    o.snmpd = false;  // every request of the record thread goes unanswered
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    const std::size_t before = threadCount();
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", environment());
    ASSERT_TRUE(setter);
    const auto start = std::chrono::steady_clock::now();
    // 120 s of search are 2.4 s here; unanswered, the setup-mode test alone
    // would go on for minutes.
    EXPECT_FALSE(setup(*setter, kModels, 120));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(threadCount(), before);
    const auto sleeps = clock_.sleeps();
    EXPECT_GE(std::count(sleeps.begin(), sleeps.end(), std::chrono::milliseconds(250)), 40)
        << "the record thread got past its settling wait";
}

}  // namespace
