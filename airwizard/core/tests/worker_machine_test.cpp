// The automatic setup's worker against the real machine side: snmpd as the
// machine in setup mode on its link-local network, found over Bonjour and
// set over SNMP by the wizard's machine setter, while the computer's side
// leaves and rejoins its own network in the simulated wireless world. The
// waits run on a clock fifty times faster than real time.

#include "AirTestSupport.h"
#include "SetupModeMachine.h"
#include "WorkerTestSupport.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/bonjour/Bonjour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <thread>

namespace {

using namespace qv::airwizard;
using namespace qvawtest;
using qv::Value;

const Value kModels = Value::array({"Quorvel ML-1000", "Quorvel ML-2000"});

class WorkerOnTheMachine : public ::testing::Test {
protected:
    void open(const MachineOptions& o = {}) {
        if (!SetupModeMachine::possible()) GTEST_SKIP() << "needs root for network namespaces";
        setLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logged_.emplace_back(line);
        });
        machine_.emplace(o);
        ASSERT_TRUE(machine_->ok()) << machine_->why();
        // The worker thread starts from here and so works in the client namespace.
        in_.emplace(*machine_);
        ASSERT_TRUE(in_->ok());
        auto world = qv::wlan::SimWlan::fromValue(worldValue(), clock_);
        ASSERT_TRUE(world);
        wlan_ = world;
        for (const char* name : {kMachineSerchEnd, kWiFiSettingEnd}) {
            tokens_.push_back(center_.addObserver(name, [this](const qv::Notification& n) {
                const bool* v = std::any_cast<bool>(&n.object);
                notices_.emplace_back(n.name, v != nullptr && *v);
            }));
        }
        controller_.emplace(wlan_, center_, loop_, QVWirelessEnvironment{&loop_, &clock_});
    }

    void TearDown() override {
        controller_.reset();
        for (auto t : tokens_) center_.removeObserver(t);
        setLogSink({});
        in_.reset();
        machine_.reset();
    }

    // The whole run, this thread being the main loop.
    void run(const Value& settings) {
        controller_->setMacWiFiSetting(settings);
        ASSERT_TRUE(controller_->mMachineWiFiSetter());
        controller_->startSynchronizeMachineWiFiSettingThread(kModels);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto ended = [&] { return controller_->workerState() == QVWiFiSetterController::WorkerState::Ended; };
        while (!ended() && std::chrono::steady_clock::now() < end)
            loop_.runUntil(ended, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        ASSERT_TRUE(ended());
        loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }

    std::vector<std::string> logged() {
        std::lock_guard lock(logMutex_);
        return logged_;
    }

    using Notices = std::vector<std::pair<std::string, bool>>;

    std::optional<SetupModeMachine> machine_;
    std::optional<SetupModeMachine::EnterClient> in_;
    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    ScaledClock clock_{50};
    qv::NotificationCenter center_;
    std::vector<qv::NotificationCenter::Token> tokens_;
    Notices notices_;
    std::shared_ptr<qv::wlan::SimWlan> wlan_;
    std::optional<QVWiFiSetterController> controller_;
    std::mutex logMutex_;
    std::vector<std::string> logged_;
};

std::vector<LoggedSet> wpaSets(const std::string& ssid, const std::string& key) {
    const std::string& E = kEnterprise;
    std::vector<LoggedSet> s = optionSets(ssid);
    s.push_back(integerSet(E + ".2.4.3.100.11.11.11.0", 3));
    s.push_back(integerSet(E + ".2.4.3.100.11.11.1.0", 4));
    s.push_back(octetsSet(E + ".2.4.3.100.11.11.102.1.0", scrambled(bytesOf(key))));
    for (const auto& c : closingSets()) s.push_back(c);
    return s;
}

TEST_F(WorkerOnTheMachine, TheMachineGetsTheComputersNetworkAndTheComputerGoesHome) {
    open();
    if (IsSkipped() || HasFatalFailure()) return;
    run(homeSettings());
    EXPECT_EQ(notices_, (Notices{{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}))
        << ::testing::PrintToString(logged());
    EXPECT_EQ(machine_->sets(), wpaSets(kHomeSSID, kHomeKey));
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    const auto journal = wlan_->journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.back(), "join wlan0 HomeNet 02:00:00:00:00:01 ok");
    EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());
}

TEST_F(WorkerOnTheMachine, AFailedSettingStillTakesTheComputerHome) {
    MachineOptions o;
    o.refuse = kEnterprise + ".2.4.3.100.11.1.3.0";  // the network name
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    run(homeSettings());
    EXPECT_EQ(notices_, (Notices{{kMachineSerchEnd, true}, {kWiFiSettingEnd, false}}));
    const auto sets = machine_->sets();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.back(), octetsSet(kEnterprise + ".2.4.3.100.11.1.3.0", bytesOf(kHomeSSID)));
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    EXPECT_EQ(logged(), std::vector<std::string>{"! Set WiFi Option Error"});
}

// Exit while the setter waits for a machine that never reports itself
// (its active interface is 1): the wait ends at once, nothing is set and
// the computer goes home; the main loop runs all along, as the window's.
TEST_F(WorkerOnTheMachine, ExitWhileWaitingForTheMachine) {
    MachineOptions o;
    o.activeInterface = 1;
    open(o);
    if (IsSkipped() || HasFatalFailure()) return;
    controller_->setMacWiFiSetting(homeSettings());
    controller_->startSynchronizeMachineWiFiSettingThread(kModels);
    auto setting = [&] { return controller_->workerState() == QVWiFiSetterController::WorkerState::SettingMachine; };
    while (!setting()) loop_.runUntil(setting, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    // Into the wait for the machine's address (its 240 s take 4.8 s here).
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(500));
    std::atomic<bool> stopped{false};
    std::thread exit([&] {
        controller_->stopForExit();
        stopped = true;
    });
    while (!stopped) loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
    exit.join();
    // Far fewer than the 80 steps of 3 s a full wait takes.
    const auto sleeps = clock_.sleeps();
    EXPECT_LT(std::count(sleeps.begin(), sleeps.end(), std::chrono::seconds(3)), 40);
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(notices_, (Notices{{kMachineSerchEnd, true}}));
    EXPECT_TRUE(machine_->sets().empty());
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
}

}  // namespace
