// The automatic setup's worker and the computer's joiner on the simulated
// wireless world in virtual time, with a fake machine side where SNMP is
// not the point. The notices are delivered by a real main loop on this
// thread; the worker's clock is virtual and scripted.

#include "WorkerTestSupport.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Settings.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qv/airwizard/WizardLog.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <thread>

namespace {

using namespace qv::airwizard;
using namespace qvawtest;
using qv::Value;

// The machine side: answers `result`, or with `block` waits (in real
// time) until cancelled and then answers false.
struct FakeMachine final : QVMachineSetting {
    bool result = true;
    bool block = false;
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
    Value modelNames;
    int timeout = 0;

    bool setupMachineWiFiSetting(const Value& models, int timeoutSeconds) override {
        ++calls;
        std::unique_lock lock(mutex);
        modelNames = models;
        timeout = timeoutSeconds;
        entered = true;
        if (!block) return result;
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return cancelled; });
        return false;
    }
    void cancel() override {
        std::lock_guard lock(mutex);
        cancelled = true;
        changed.notify_all();
    }
};

struct Notice {
    std::string name;
    bool value;
    bool onMainThread;
    double at;  // the worker's seconds when delivered
    friend bool operator==(const Notice& a, const Notice& b) { return a.name == b.name && a.value == b.value; }
};

std::ostream& operator<<(std::ostream& os, const Notice& n) { return os << n.name << "=" << n.value; }

const Value kModels = Value::array({"Quorvel ML-2000"});

class Worker : public ::testing::Test {
protected:
    void SetUp() override {
        setLogSink([this](std::string_view line) {
            std::lock_guard lock(logMutex_);
            logged_.emplace_back(line);
        });
        for (const char* name : {kMachineSerchEnd, kWiFiSettingEnd}) {
            tokens_.push_back(center_.addObserver(name, [this](const qv::Notification& n) {
                const bool* v = std::any_cast<bool>(&n.object);
                notices_.push_back(
                    {n.name, v != nullptr && *v, std::this_thread::get_id() == mainThread_, clock_.elapsed()});
            }));
        }
    }
    void TearDown() override {
        controller_.reset();
        for (auto t : tokens_) center_.removeObserver(t);
        setLogSink({});
    }

    // The world, the controller on it, the settings given, the fake machine.
    void open(const WorldOptions& w = {}, const Value& settings = homeSettings()) {
        auto world = qv::wlan::SimWlan::fromValue(worldValue(w), clock_);
        ASSERT_TRUE(world);
        wlan_ = std::make_shared<KeyRecordingWlan>(world);
        makeController(wlan_, settings);
    }
    void makeController(std::shared_ptr<qv::wlan::WlanBackend> wlan, const Value& settings) {
        controller_ = std::make_unique<QVWiFiSetterController>(std::move(wlan), center_, loop_,
                                                               QVWirelessEnvironment{&loop_, &clock_});
        controller_->setMachineSettingFactory([this](const Value& s, QVWirelessEnvironment) {
            givenToMachine_ = s;
            return machine_;
        });
        controller_->setMacWiFiSetting(settings);
    }
    void start() { controller_->startSynchronizeMachineWiFiSettingThread(kModels); }
    // Runs the main loop until the worker has ended and its notices are in.
    void finish() {
        ASSERT_TRUE(runUntil([&] { return controller_->workerState() == QVWiFiSetterController::WorkerState::Ended; }));
        loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    }
    // The loop in short rounds: the worker changes its state without waking it.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop_.runUntil(done, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        }
        return true;
    }
    std::vector<std::string> journal() const { return wlan_->world().journal(); }
    std::vector<std::string> logged() {
        std::lock_guard lock(logMutex_);
        return logged_;
    }
    std::size_t joinsOf(const std::string& ssid) const {
        auto j = wlan_->joins();
        return std::count_if(j.begin(), j.end(), [&](const auto& p) { return p.first == ssid; });
    }
    std::vector<Notice> notices(std::initializer_list<std::pair<const char*, bool>> list) {
        std::vector<Notice> out;
        for (const auto& [name, value] : list) out.push_back({name, value, true, 0});
        return out;
    }

    const std::thread::id mainThread_ = std::this_thread::get_id();
    ScriptClock clock_;
    qv::PollRunLoop loop_;
    qv::NotificationCenter center_;
    std::vector<qv::NotificationCenter::Token> tokens_;
    std::vector<Notice> notices_;
    std::shared_ptr<FakeMachine> machine_ = std::make_shared<FakeMachine>();
    Value givenToMachine_;
    std::shared_ptr<KeyRecordingWlan> wlan_;
    std::unique_ptr<QVWiFiSetterController> controller_;
    std::mutex logMutex_;
    std::vector<std::string> logged_;
};

const std::string& setupName() { return QVSetupNetwork::builtIn().name; }

TEST_F(Worker, FoundAtOnceSetAndJoinedBackWithNoticesInOrderOnTheMainThread) {
    open();
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
    for (const auto& n : notices_) EXPECT_TRUE(n.onMainThread) << n;
    // The machine and the joiner both get the computer's current network.
    EXPECT_EQ(givenToMachine_, homeSettings());
    EXPECT_EQ(controller_->mMacWiFiSetter()->MacWiFiSSID(), kHomeSSID);
    EXPECT_EQ(machine_->modelNames, kModels);
    EXPECT_EQ(machine_->timeout, 240);
    EXPECT_EQ(wlan_->joins(), (std::vector<std::pair<std::string, std::string>>{
                                  {setupName(), QVSetupNetwork::builtIn().key}, {kHomeSSID, kHomeKey}}));
    const auto j = journal();
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back(), "join wlan0 HomeNet 02:00:00:00:00:01 ok");
    EXPECT_NE(std::find(j.begin(), j.end(), "leave wlan0"), j.end()) << "the setup network is left first";
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    EXPECT_LT(clock_.elapsed(), 5);
    EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());
    // The built-in name and key of the setup network never reach the log.
    for (const auto& line : logged()) {
        EXPECT_EQ(line.find(setupName()), std::string::npos);
        EXPECT_EQ(line.find(QVSetupNetwork::builtIn().key), std::string::npos);
    }
}

TEST_F(Worker, NeverSeenEndsAfter240SecondsWithoutJoiningAnything) {
    WorldOptions w;
    w.setupNetwork = false;
    open(w);
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, false}}));
    EXPECT_GE(notices_.at(0).at, 240);
    EXPECT_LT(notices_.at(0).at, 242);
    EXPECT_TRUE(wlan_->joins().empty());
    EXPECT_EQ(machine_->calls.load(), 0);
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
}

TEST_F(Worker, SeenLateWithinTheTime) {
    WorldOptions w;
    w.setupExtra = Value::dict({{"AppearsAfter", 200}});
    open(w);
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
    EXPECT_GE(notices_.at(0).at, 200);
}

// Cancel (pause) at 10 s, Resume at 130 s: the search still has its full
// 240 s after Resume.
struct PauseCase {
    const char* name;
    double appearsAfter;  // < 0: never
    bool found;
    double endsAfter;  // the search's end is at least this late
};

void PrintTo(const PauseCase& c, std::ostream* os) { *os << c.name; }

class Pause : public Worker, public ::testing::WithParamInterface<PauseCase> {};

TEST_P(Pause, PausedTimeDoesNotCount) {
    const PauseCase& c = GetParam();
    WorldOptions w;
    if (c.appearsAfter < 0)
        w.setupNetwork = false;
    else
        w.setupExtra = Value::dict({{"AppearsAfter", c.appearsAfter}});
    open(w);
    clock_.at(10, [this] { controller_->setStopSerchFlg(true); });
    clock_.at(130, [this] { controller_->setStopSerchFlg(false); });
    start();
    finish();
    ASSERT_FALSE(notices_.empty());
    EXPECT_EQ(notices_[0], (Notice{kMachineSerchEnd, c.found, true, 0}));
    EXPECT_GE(notices_[0].at, c.endsAfter);
    if (!c.found) {
        EXPECT_LT(notices_[0].at, 130 + 242);
    }
}

INSTANTIATE_TEST_SUITE_P(Worker, Pause,
                         ::testing::Values(PauseCase{"NeverSeenEndsAt370", -1, false, 130 + 239},
                                           // 300 s after the start but only 180 s of search time.
                                           PauseCase{"SeenAt300AfterTheResume", 300, true, 300},
                                           // Seen while paused: not taken until the Resume.
                                           PauseCase{"SeenWhilePausedTakenAfterResume", 60, true, 130}),
                         [](const ::testing::TestParamInfo<PauseCase>& p) { return std::string(p.param.name); });

// The three join passes over every access point of the setup network's name.
struct JoinCase {
    const char* name;
    Value setupExtra;
    bool secondAP;
    std::size_t joinAttempts;
    bool joined;
};

void PrintTo(const JoinCase& c, std::ostream* os) { *os << c.name; }

class Join : public Worker, public ::testing::WithParamInterface<JoinCase> {};

TEST_P(Join, ThreePasses) {
    const JoinCase& c = GetParam();
    WorldOptions w;
    w.setupExtra = c.setupExtra;
    w.secondSetupAP = c.secondAP;
    open(w);
    start();
    finish();
    EXPECT_EQ(joinsOf(setupName()), c.joinAttempts);
    if (c.joined) {
        EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
        EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    } else {
        // Seen, then not joined: the machine is never asked, and the
        // computer, which the failed joins took off its own network, is
        // back on it before the failure is reported.
        EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, false}}));
        EXPECT_EQ(machine_->calls.load(), 0);
        EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worker, Join,
    ::testing::Values(JoinCase{"ThreeFailedJoins", Value::dict({{"JoinAlwaysFails", true}}), false, 3, false},
                      JoinCase{"WrongKeyThreeTimes", Value::dict({{"Key", "another-key"}}), false, 3, false},
                      JoinCase{"ThirdPassJoins", Value::dict({{"JoinFailures", 2}}), false, 3, true},
                      JoinCase{"SecondAccessPointJoins", Value::dict({{"JoinAlwaysFails", true}}), true, 2, true}),
    [](const ::testing::TestParamInfo<JoinCase>& p) { return std::string(p.param.name); });

TEST_F(Worker, FailedSettingStillJoinsBack) {
    machine_->result = false;
    open();
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, false}}));
    EXPECT_EQ(machine_->calls.load(), 1);
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
}

// The join back tries for 30 s; its failure is logged, not reported.
struct JoinBackCase {
    const char* name;
    Value homeExtra;
    bool joinedBack;
};

void PrintTo(const JoinBackCase& c, std::ostream* os) { *os << c.name; }

class JoinBack : public Worker, public ::testing::WithParamInterface<JoinBackCase> {};

TEST_P(JoinBack, ForUpTo30Seconds) {
    const JoinBackCase& c = GetParam();
    WorldOptions w;
    w.homeExtra = c.homeExtra;
    open(w);
    start();
    finish();
    const double settingEndedAt = clock_.elapsed();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}})) << "the machine's result alone";
    if (c.joinedBack) {
        EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
        EXPECT_TRUE(logged().empty()) << ::testing::PrintToString(logged());
    } else {
        EXPECT_EQ(currentNetwork(*wlan_), "");
        EXPECT_EQ(logged(), std::vector<std::string>{"! Revert connection Error"});
        EXPECT_GE(settingEndedAt, 30);
        EXPECT_LT(settingEndedAt, 33);
        // One attempt of three passes a second.
        EXPECT_GE(joinsOf(kHomeSSID), 3u * 30u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worker, JoinBack,
    ::testing::Values(JoinBackCase{"FailingFor30SecondsIsNotReported", Value::dict({{"JoinAlwaysFails", true}}), false},
                      // The home network is back 20 s later (a router restarting).
                      JoinBackCase{"HomeGoneForAWhile", Value::dict({{"JoinFailures", 3 * 20}}), true}),
    [](const ::testing::TestParamInfo<JoinBackCase>& p) { return std::string(p.param.name); });

TEST_F(Worker, AnOpenHomeNetworkIsJoinedBackWithAnEmptyKey) {
    WorldOptions w;
    w.homeOpen = true;
    open(w, homeSettings(true));
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
    const auto joins = wlan_->joins();
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(joins[1], (std::pair<std::string, std::string>{kHomeSSID, ""}));
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
}

TEST_F(Worker, NoWirelessInterface) {
    // No backend at all, and a world without an interface.
    auto empty = qv::wlan::SimWlan::fromValue(Value::dict({{"Interfaces", Value::array()}}), clock_);
    ASSERT_TRUE(empty);
    for (std::shared_ptr<qv::wlan::WlanBackend> wlan :
         {std::shared_ptr<qv::wlan::WlanBackend>(), std::shared_ptr<qv::wlan::WlanBackend>(empty)}) {
        notices_.clear();
        {
            std::lock_guard lock(logMutex_);
            logged_.clear();
        }
        makeController(wlan, homeSettings());
        EXPECT_FALSE(controller_->mMacWiFiSetter());
        EXPECT_EQ(logged(), std::vector<std::string>{"Machintosh is not supported Airport"});
        start();
        finish();
        EXPECT_EQ(notices_, notices({{kMachineSerchEnd, false}}));
        EXPECT_EQ(clock_.elapsed(), 0) << "answered at once";
        EXPECT_EQ(machine_->calls.load(), 0);
    }
}

TEST_F(Worker, SettingsTheMachineRefusesAnswerFalseAndStillJoinBack) {
    open();
    controller_->setMachineSettingFactory({});  // the real machine setter, which refuses these
    controller_->setMacWiFiSetting(Value::dict(
        {{"SSID", kHomeSSID}, {"Authentication", "WPAWPA2"}, {"Encryption", "CCMP"}, {"KeyMaterial", kHomeKey}}));
    EXPECT_FALSE(controller_->mMachineWiFiSetter());
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, false}}));
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
}

TEST_F(Worker, NoneKeepsTheSettersAndOneWorkerAtATime) {
    WorldOptions w;
    w.setupExtra = Value::dict({{"AppearsAfter", 10}});
    open(w);
    auto mac = controller_->mMacWiFiSetter();
    controller_->setMacWiFiSetting(Value());
    EXPECT_EQ(controller_->mMacWiFiSetter(), mac);
    clock_.at(1, [this] { controller_->setStopSerchFlg(true); });
    start();
    while (!controller_->mMacWiFiSetter()->stopSerchFlg()) std::this_thread::yield();
    start();  // refused: one is searching
    EXPECT_EQ(logged(), std::vector<std::string>{"! The automatic setup is already running"});
    controller_->setStopSerchFlg(false);
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
    EXPECT_EQ(joinsOf(setupName()), 1u);
    // Started again after the end: a second run.
    notices_.clear();
    start();
    finish();
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}, {kWiFiSettingEnd, true}}));
}

// Exit comes through the exit dialog, so the search is paused by Cancel.
TEST_F(Worker, StopForExitDuringThePausedSearch) {
    WorldOptions w;
    w.setupNetwork = false;
    open(w);
    std::atomic<bool> paused{false};
    clock_.at(5, [&] {
        controller_->setStopSerchFlg(true);
        paused = true;
    });
    start();
    while (!paused) std::this_thread::yield();
    std::thread exit([&] { controller_->stopForExit(); });
    exit.join();
    EXPECT_FALSE(controller_->workerRunning());
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::Ended);
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_TRUE(notices_.empty()) << "nothing moves the window after Exit";
    EXPECT_TRUE(wlan_->joins().empty());
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    controller_->startSynchronizeMachineWiFiSettingThread(kModels);
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::Ended) << "no start after Exit";
}

TEST_F(Worker, StopForExitOnTheSetupNetworkStopsTheSettingAndJoinsBack) {
    machine_->block = true;
    open();
    start();
    // The search's end is delivered before the exit (one still queued then is dropped).
    ASSERT_TRUE(runUntil([&] { return machine_->entered.load() && !notices_.empty(); }));
    EXPECT_EQ(currentNetwork(*wlan_), setupName());
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::SettingMachine);
    std::thread exit([&] { controller_->stopForExit(); });
    exit.join();
    EXPECT_TRUE(machine_->cancelled);
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::Ended);
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}})) << "no result after Exit";
}

TEST_F(Worker, StopForExitDuringTheJoinStillJoinsBack) {
    WorldOptions w;
    w.setupExtra = Value::dict({{"JoinDelay", 5}});
    open(w);
    // The exit arrives while the first join of the setup network takes its
    // time: the join goes on until the exit has been asked for.
    QVMacWiFiSetter* mac = controller_->mMacWiFiSetter().get();
    std::atomic<bool> joining{false};
    clock_.at(0.5, [&] {
        joining = true;
        while (!mac->cancelled()) std::this_thread::yield();
    });
    start();
    while (!joining) std::this_thread::yield();
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::Joining);
    controller_->stopForExit();
    EXPECT_EQ(controller_->workerState(), QVWiFiSetterController::WorkerState::Ended);
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    EXPECT_EQ(machine_->calls.load(), 0) << "the machine is not set after Exit";
}

TEST_F(Worker, DestroyingTheControllerStopsAndJoinsTheWorker) {
    machine_->block = true;
    open();
    start();
    // The search's end is delivered before the exit (one still queued then is dropped).
    ASSERT_TRUE(runUntil([&] { return machine_->entered.load() && !notices_.empty(); }));
    controller_.reset();
    EXPECT_TRUE(machine_->cancelled);
    EXPECT_EQ(currentNetwork(*wlan_), kHomeSSID);
    // A notice still queued for the main loop goes nowhere.
    loop_.runUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(20));
    EXPECT_EQ(notices_, notices({{kMachineSerchEnd, true}}));
}

// The setup network's name and key are settings; a value of the wrong form
// falls back to the built-in one.
struct SetupSettingCase {
    const char* name;
    Value file;
    bool nameFromFile, keyFromFile;
};

void PrintTo(const SetupSettingCase& c, std::ostream* os) { *os << c.name; }

class SetupSetting : public ::testing::TestWithParam<SetupSettingCase> {};

TEST_P(SetupSetting, NameAndKey) {
    const SetupSettingCase& c = GetParam();
    qvtest::TempDir config;
    std::optional<std::string> old;
    if (const char* v = ::getenv("XDG_CONFIG_HOME")) old = v;
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    ASSERT_TRUE(Value::writePlistFile(config.path() / (std::string(kAirwizardSettingsIdentifier) + ".plist"), c.file));
    std::vector<std::string> lines;
    setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    const QVSetupNetwork n = QVSetupNetwork::fromSettings();
    setLogSink({});
    if (old)
        ::setenv("XDG_CONFIG_HOME", old->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(n.name, c.nameFromFile ? c.file.getString(kSetupNetworkNameSetting) : QVSetupNetwork::builtIn().name);
    EXPECT_EQ(n.key, c.keyFromFile ? c.file.getString(kSetupNetworkKeySetting) : QVSetupNetwork::builtIn().key);
    for (const auto& l : lines) {
        EXPECT_EQ(l.find(c.file.getString(kSetupNetworkNameSetting, "\x01")), std::string::npos) << l;
        EXPECT_EQ(l.find(c.file.getString(kSetupNetworkKeySetting, "\x01")), std::string::npos) << l;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Worker, SetupSetting,
    ::testing::Values(SetupSettingCase{"BuiltIn", Value::dict(), false, false},
                      SetupSettingCase{"FromTheFile",
                                       Value::dict({{kSetupNetworkNameSetting, std::string(32, 'S')},
                                                    {kSetupNetworkKeySetting, "abcDEF1234567"}}),
                                       true, true},
                      SetupSettingCase{"NameTooShortKeyWithAPunctuationMark",
                                       Value::dict({{kSetupNetworkNameSetting, std::string(31, 'S')},
                                                    {kSetupNetworkKeySetting, "abcDEF12345-7"}}),
                                       false, false},
                      SetupSettingCase{"NameWithAControlCharacter",
                                       Value::dict({{kSetupNetworkNameSetting, std::string(31, 'S') + "\t"}}), false,
                                       false}),
    [](const ::testing::TestParamInfo<SetupSettingCase>& p) { return std::string(p.param.name); });

TEST(SetupNetworkBuiltIn, IsOfTheMachinesForm) {
    const auto& n = QVSetupNetwork::builtIn();
    EXPECT_EQ(n.name.size(), 32u);
    EXPECT_EQ(n.key.size(), 13u);
    EXPECT_TRUE(std::all_of(n.key.begin(), n.key.end(), [](unsigned char c) { return std::isalnum(c); }));
}

}  // namespace
