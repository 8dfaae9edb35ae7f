// The device list's rules with a scripted ActiveIF answer: the interface
// test's address walk in virtual time, the rows, the order of the worker's
// tests, and what removals and Refresh do to tests under way.

#include "qv/welcomer/ChooseDeviceView.h"

#include "qv/NotificationCenter.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVDevice.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::Value;
using qv::welcomer::ActiveIFAnswer;
using qv::welcomer::ChooseDevicePorts;
using qv::welcomer::ChooseDeviceView;
using Kind = QVSNMPCommunityKind;
namespace key = qv::device_key;

Value record(const std::string& name, const std::string& mfg, const std::string& mdl,
             std::vector<std::string> addresses, std::string uri = {}) {
    Value list = Value::array();
    for (auto& a : addresses) list.append(a);
    if (uri.empty()) uri = "dnssd://" + name + "._pdl-datastream._tcp.local./?bidi";
    return Value::dict({{key::kDisplayName, name},
                        {key::kBonjourServiceType, Value::array({"_pdl-datastream._tcp."})},
                        {key::kUsbMFG, mfg},
                        {key::kUsbMDL, mdl},
                        {key::kLocation, ""},
                        {key::kIsUSB, false},
                        {key::kIsNetwork, true},
                        {key::kDeviceURI, uri},
                        {key::kIPAddressList, list},
                        {qv::welcomer::kDeviceModelName, mfg + " " + mdl}});
}

// Scripted machines: per host a list of answers, the last one repeating;
// every request is recorded with its community and thread. A host can be
// held until released, to catch a test while it runs.
class FakeMachines {
public:
    struct Call {
        std::string host;
        Kind community;
        std::thread::id thread;
    };
    static ActiveIFAnswer answers(int v) { return {v, false}; }
    static ActiveIFAnswer silent() { return {std::nullopt, true}; }

    void script(const std::string& host, std::vector<ActiveIFAnswer> a) {
        std::lock_guard lock(m_);
        script_[host] = std::move(a);
    }
    void hold(const std::string& host) {
        std::lock_guard lock(m_);
        held_ = host;
    }
    void release() {
        {
            std::lock_guard lock(m_);
            held_.clear();
        }
        cv_.notify_all();
    }
    bool waitEntered(const std::string& host) {
        std::unique_lock lock(m_);
        return cv_.wait_for(lock, 5s, [&] { return entered_ == host; });
    }
    std::vector<Call> calls() const {
        std::lock_guard lock(m_);
        return calls_;
    }
    std::vector<std::string> hosts() const {
        std::vector<std::string> h;
        for (const auto& c : calls()) h.push_back(c.host);
        return h;
    }
    qv::welcomer::ActiveIFRequest request() {
        return [this](const std::string& host, Kind community) {
            std::unique_lock lock(m_);
            calls_.push_back({host, community, std::this_thread::get_id()});
            entered_ = host;
            cv_.notify_all();
            cv_.wait(lock, [&] { return held_ != host; });
            auto& list = script_[host];
            if (list.empty()) return silent();
            ActiveIFAnswer a = list.front();
            if (list.size() > 1) list.erase(list.begin());
            return a;
        };
    }

private:
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::map<std::string, std::vector<ActiveIFAnswer>> script_;
    std::vector<Call> calls_;
    std::string held_, entered_;
};

struct WalkCase {
    const char* name;
    std::vector<std::string> addresses;
    std::map<std::string, std::vector<ActiveIFAnswer>> script;
    bool wireless;
    bool listed;
    std::vector<std::string> asked;
    std::size_t pauses;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class InterfaceWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(InterfaceWalk, AnswersDecideAsTheAddressesAreWalked) {
    const WalkCase& c = GetParam();
    FakeMachines machines;
    for (const auto& [host, answers] : c.script) machines.script(host, answers);
    qv::ManualClock clock;
    const Value r = record("M", "Quorvel", "QX 100", c.addresses);
    EXPECT_EQ(qv::welcomer::testActiveInterface(r, c.wireless, Kind::Default, machines.request(), clock), c.listed);
    EXPECT_EQ(machines.hosts(), c.asked);
    EXPECT_EQ(clock.sleeps(), std::vector<qv::Clock::duration>(c.pauses, 20ms));
}

const auto A = FakeMachines::answers;
const auto S = FakeMachines::silent;

INSTANTIATE_TEST_SUITE_P(
    DeviceList, InterfaceWalk,
    ::testing::Values(
        WalkCase{"WiredAnswerOnWiredPage", {"10.0.0.1"}, {{"10.0.0.1", {A(1)}}}, false, true, {"10.0.0.1"}, 0},
        WalkCase{"WiredAnswerOnWirelessPage", {"10.0.0.1"}, {{"10.0.0.1", {A(1)}}}, true, false, {"10.0.0.1"}, 0},
        WalkCase{"Wireless3OnWirelessPage", {"10.0.0.1"}, {{"10.0.0.1", {A(3)}}}, true, true, {"10.0.0.1"}, 0},
        WalkCase{"Wireless2OnWirelessPage", {"10.0.0.1"}, {{"10.0.0.1", {A(2)}}}, true, true, {"10.0.0.1"}, 0},
        WalkCase{"Wireless3OnWiredPage", {"10.0.0.1"}, {{"10.0.0.1", {A(3)}}}, false, false, {"10.0.0.1"}, 0},
        // An answer without the value (an SNMP error) decides as 0.
        WalkCase{"NoValueWithoutFailure",
                 {"10.0.0.1"},
                 {{"10.0.0.1", {{std::nullopt, false}}}},
                 false,
                 false,
                 {"10.0.0.1"},
                 0},
        WalkCase{"SilentFirstAddressThenSecond",
                 {"10.0.0.1", "10.0.1.1"},
                 {{"10.0.0.1", {S()}}, {"10.0.1.1", {A(1)}}},
                 false,
                 true,
                 {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.1.1"},
                 2},
        WalkCase{"EverySilent",
                 {"10.0.0.1", "10.0.1.1"},
                 {},
                 false,
                 false,
                 {"10.0.0.1", "10.0.0.1", "10.0.0.1", "10.0.1.1", "10.0.1.1", "10.0.1.1"},
                 4},
        // After a failure the address's later answers do not decide at
        // once; with no address left the last one does.
        WalkCase{"FailureThenAnswersOnTheOnlyAddress",
                 {"10.0.0.1"},
                 {{"10.0.0.1", {S(), A(1)}}},
                 false,
                 true,
                 {"10.0.0.1", "10.0.0.1", "10.0.0.1"},
                 2},
        WalkCase{"NoAddresses", {}, {}, false, false, {}, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(DeviceListRecords, TheOEMEditionIsTheManufacturerVarnExactly) {
    const struct {
        const char* mfg;
        Kind kind;
    } cases[] = {{"Varn", Kind::OEM},
                 {"varn", Kind::Default},
                 {"Varn ", Kind::Default},
                 {"Quorvel", Kind::Default},
                 {"", Kind::Default}};
    for (const auto& c : cases)
        EXPECT_EQ(qv::welcomer::communityFor(record("M", c.mfg, "QX 100", {"10.0.0.1"})), c.kind) << c.mfg;
}

TEST(DeviceListRecords, TheLauncherRecordNamesManufacturerAndModel) {
    auto s = qv::bonjour::Service::create("Hall", "_pdl-datastream._tcp.", "local.");
    s->setResolvedForTesting({"10.0.0.5"}, {"usb_MFG=Quorvel", "usb_MDL=QX 100", "note=Hall"});
    Value r = qv::welcomer::LauncherDevice::initWithService(s, Value::array({"_pdl-datastream._tcp."}));
    EXPECT_EQ(r.getString(qv::welcomer::kDeviceModelName), "Quorvel QX 100");
    EXPECT_EQ(r[key::kIPAddressList], Value::array({"10.0.0.5"}));
    EXPECT_EQ(r.getString(key::kLocation), "Hall");

    auto partial = qv::bonjour::Service::create("Half", "_pdl-datastream._tcp.", "local.");
    partial->setResolvedForTesting({"10.0.0.6"}, {"usb_MFG=Quorvel"});
    EXPECT_EQ(qv::welcomer::LauncherDevice::initWithService(partial, Value()).getString(qv::welcomer::kDeviceModelName),
              "");
    EXPECT_EQ(qv::welcomer::LauncherDevice::initWithService(nullptr, Value()).getString(qv::welcomer::kDeviceModelName),
              "");
}

// Notifications the page posts, by name.
struct Posted {
    Posted() {
        token = qv::NotificationCenter::defaultCenter().addObserver("", [this](const qv::Notification& n) {
            if (n.name.rfind("notification", 0) == 0 || n.name == qv::welcomer::kLaunchWLANToolNotification)
                seen.push_back(n);
        });
    }
    ~Posted() { qv::NotificationCenter::defaultCenter().removeObserver(token); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& n : seen) out.push_back(n.name);
        return out;
    }
    qv::NotificationCenter::Token token;
    std::vector<qv::Notification> seen;
};

class DeviceListPage : public ::testing::Test {
protected:
    std::unique_ptr<ChooseDeviceView> page(bool wireless, bool first = false) {
        auto defaults = std::make_unique<qv::UserDefaults>("qv-devicelist-test-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(defaults_.size()));
        defaults->set(qv::welcomer::kIsFromWifiDefault, wireless);
        defaults->set(qv::welcomer::kIsFirstFlagDefault, first);
        ChooseDevicePorts ports;
        ports.mainLoop = &loop_;
        ports.clock = &clock_;
        ports.defaults = defaults.get();
        ports.browsingType = [] { return std::string(); };
        ports.wirelessWizardName = [] { return std::string("Airwizard"); };
        ports.activeIF = machines_.request();
        defaults_.push_back(std::move(defaults));
        auto p = std::make_unique<ChooseDeviceView>(ports);
        p->awakeFromNib();
        p->setSearchModelList(Value::array({"Quorvel QX 100", "Varn QX 100"}));
        return p;
    }
    bool settle(ChooseDeviceView& p) {
        return loop_.runUntil([&] { return p.interfaceTestsPending() == 0; }, qv::Clock::system().now() + 5s);
    }
    static std::vector<std::string> names(const ChooseDeviceView& p) {
        std::vector<std::string> out;
        for (const auto& r : p.rows()) out.push_back(r.getString(qv::welcomer::kRowDevice));
        return out;
    }

    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    qv::ManualClock clock_;
    FakeMachines machines_;
    std::vector<std::unique_ptr<qv::UserDefaults>> defaults_;
};

TEST_F(DeviceListPage, OnlyTheChosenModelOfThePagesKindIsListed) {
    auto wired = page(false), wireless = page(true);
    machines_.script("10.0.0.1", {A(1)});
    machines_.script("10.0.0.2", {A(3)});
    machines_.script("10.0.0.3", {A(1)});
    const Value w = record("Wired", "Quorvel", "QX 100", {"10.0.0.1"});
    const Value wl = record("Wireless", "Quorvel", "QX 100", {"10.0.0.2"});
    const Value other = record("Other", "Quorvel", "QX 900", {"10.0.0.3"});
    for (auto* p : {wired.get(), wireless.get()})
        for (const Value& r : {w, wl, other}) p->updateQVDevice(r);
    ASSERT_TRUE(settle(*wired));
    ASSERT_TRUE(settle(*wireless));
    EXPECT_EQ(names(*wired), std::vector<std::string>{"Wired"});
    EXPECT_EQ(names(*wireless), std::vector<std::string>{"Wireless"});
    for (const auto& c : machines_.calls()) EXPECT_NE(c.host, "10.0.0.3");

    const Value& row = wired->rows().front();
    EXPECT_EQ(row.getString(qv::welcomer::kRowLocation), "10.0.0.1");
    EXPECT_EQ(row.getString(qv::welcomer::kRowInterface), "Network");
    EXPECT_EQ(row[qv::welcomer::kRowQVDevice], w);
}

TEST_F(DeviceListPage, TestsRunOnOneWorkerInReportOrderWithTheirOwnCommunity) {
    auto p = page(false);
    const std::vector<std::string> order{"C", "A", "D", "B"};
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string host = "10.0.0." + std::to_string(i + 1);
        machines_.script(host, {A(1)});
        p->updateQVDevice(record(order[i], i == 2 ? "Varn" : "Quorvel", "QX 100", {host}));
    }
    ASSERT_TRUE(settle(*p));
    const auto calls = machines_.calls();
    ASSERT_EQ(calls.size(), 4u);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].host, "10.0.0." + std::to_string(i + 1));
        EXPECT_EQ(calls[i].thread, calls[0].thread);
        EXPECT_NE(calls[i].thread, std::this_thread::get_id());
        EXPECT_EQ(calls[i].community, i == 2 ? Kind::OEM : Kind::Default);
    }
    // Sorted by name.
    EXPECT_EQ(names(*p), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(DeviceListPage, ARemovalTakesTheRowsOfItsURIAndDropsTheTestUnderWay) {
    auto p = page(false);
    machines_.script("10.0.0.1", {A(1)});
    machines_.script("10.0.1.1", {A(1)});
    const Value first = record("Hall", "Quorvel", "QX 100", {"10.0.0.1"});
    const Value moved = record("Hall", "Quorvel", "QX 100", {"10.0.1.1"});
    p->updateQVDevice(first);
    p->updateQVDevice(moved);
    ASSERT_TRUE(settle(*p));
    // Another address makes another row.
    ASSERT_EQ(p->deviceArrayControllerCnt(), 2u);
    const auto asked = machines_.calls().size();
    p->removeQVDevice(record("Hall", "", "", {}));
    EXPECT_EQ(p->deviceArrayControllerCnt(), 0u);
    EXPECT_EQ(machines_.calls().size(), asked);

    // A test under way when its machine goes: its result is dropped.
    machines_.hold("10.0.0.1");
    p->updateQVDevice(first);
    ASSERT_TRUE(machines_.waitEntered("10.0.0.1"));
    p->removeQVDevice(first);
    machines_.release();
    loop_.runUntil(qv::Clock::system().now() + 200ms);
    EXPECT_EQ(p->deviceArrayControllerCnt(), 0u);
    EXPECT_EQ(p->interfaceTestsPending(), 0u);
    EXPECT_EQ(machines_.calls().size(), asked + 1);
}

TEST_F(DeviceListPage, StoppingDropsTheTestsUnderWaySoRowsChangeOnlyWhileBrowsing) {
    auto p = page(false);
    p->startBrowsing();
    machines_.script("10.0.0.1", {A(1)});
    machines_.hold("10.0.0.1");
    p->updateQVDevice(record("Hall", "Quorvel", "QX 100", {"10.0.0.1"}));
    p->updateQVDevice(record("Hall", "Quorvel", "QX 100", {"10.0.0.1"}));
    ASSERT_TRUE(machines_.waitEntered("10.0.0.1"));
    EXPECT_EQ(p->interfaceTestsPending(), 2u);
    p->stopBrowsing();
    EXPECT_EQ(p->interfaceTestsPending(), 0u);
    machines_.release();
    loop_.runUntil(qv::Clock::system().now() + 200ms);
    EXPECT_EQ(p->deviceArrayControllerCnt(), 0u);
    // The queued second test never ran.
    EXPECT_EQ(machines_.calls().size(), 1u);
}

TEST_F(DeviceListPage, AddReportsListWithoutATestAndRecordsWithoutAddressesAreNotAsked) {
    auto p = page(false);
    p->addQVDevice(record("Added", "Quorvel", "QX 100", {}));
    p->addQVDevice(record("Wrong", "Quorvel", "QX 900", {"10.0.0.9"}));
    p->updateQVDevice(record("Bare", "Quorvel", "QX 100", {}));
    EXPECT_EQ(names(*p), std::vector<std::string>{"Added"});
    EXPECT_EQ(p->interfaceTestsPending(), 0u);
    EXPECT_TRUE(machines_.calls().empty());
}

TEST_F(DeviceListPage, RefreshEmptiesTheListAtOnceAndAsksForAThreeSecondWait) {
    auto p = page(false);
    machines_.script("10.0.0.1", {A(1)});
    p->updateQVDevice(record("Hall", "Quorvel", "QX 100", {"10.0.0.1"}));
    ASSERT_TRUE(settle(*p));
    ASSERT_EQ(p->deviceArrayControllerCnt(), 1u);

    machines_.hold("10.0.0.1");
    p->updateQVDevice(record("Hall", "Quorvel", "QX 100", {"10.0.0.1"}));
    ASSERT_TRUE(machines_.waitEntered("10.0.0.1"));
    Posted posted;
    p->perform(ChooseDeviceView::MenuAction::Refresh);
    EXPECT_EQ(p->deviceArrayControllerCnt(), 0u);
    EXPECT_TRUE(p->isBrowsing());
    machines_.release();
    loop_.runUntil(qv::Clock::system().now() + 200ms);
    EXPECT_EQ(p->deviceArrayControllerCnt(), 0u);

    const qv::Notification* wait = nullptr;
    for (const auto& n : posted.seen)
        if (n.name == qv::welcomer::kDeviceWaitNotification) wait = &n;
    ASSERT_NE(wait, nullptr);
    ASSERT_NE(std::any_cast<ChooseDeviceView*>(&wait->object), nullptr);
    EXPECT_EQ(std::any_cast<ChooseDeviceView*>(wait->object), p.get());
    ASSERT_NE(wait->get<int>("WAIT_TIME"), nullptr);
    EXPECT_EQ(*wait->get<int>("WAIT_TIME"), 3);
    p->stopBrowsing();
    EXPECT_FALSE(p->isBrowsing());
}

TEST_F(DeviceListPage, OnlyTheWirelessPageOffersTheWizardAndBothRefresh) {
    auto wireless = page(true, true), wired = page(false, false);
    ASSERT_EQ(wireless->menuItems().size(), 2u);
    EXPECT_EQ(wireless->menuItems()[0].title, "Airwizard...");
    EXPECT_EQ(wireless->menuItems()[0].action, ChooseDeviceView::MenuAction::Airwizard);
    EXPECT_EQ(wireless->menuItems()[1].title, "INST_TXT_REFRESH");
    ASSERT_EQ(wired->menuItems().size(), 1u);
    EXPECT_EQ(wired->menuItems()[0].action, ChooseDeviceView::MenuAction::Refresh);
    EXPECT_EQ(wired->titleText(), "INST_TXT_DEVLIST");
    EXPECT_EQ(wired->columnTitles(),
              (std::vector<std::string>{"INST_TXT_DEVICE", "INST_TXT_CONNECTION", "INST_TXT_IPADDRESS"}));
    EXPECT_EQ(wired->progressText(), "INST_WAIT");
    EXPECT_FALSE(wired->progressShown());

    wireless->startBrowsing();
    Posted posted;
    wireless->perform(ChooseDeviceView::MenuAction::Airwizard);
    EXPECT_FALSE(wireless->isBrowsing());
    EXPECT_EQ(posted.names(), std::vector<std::string>{qv::welcomer::kLaunchWLANToolNotification});
}

TEST_F(DeviceListPage, ARowStaysSelectedWhileThereAreRowsAndNextFollowsIt) {
    auto p = page(false);
    Posted posted;
    p->addQVDevice(record("M", "Quorvel", "QX 100", {"10.0.0.1"}));
    EXPECT_EQ(p->selectedRow(), 0u);
    EXPECT_EQ(posted.names().back(), qv::welcomer::kNextButtonEnableNotification);
    // A row sorted before the selected one leaves the selection on it.
    p->addQVDevice(record("B", "Quorvel", "QX 100", {"10.0.0.2"}));
    EXPECT_EQ(p->selectedRow(), 1u);
    EXPECT_EQ(p->choosedDevice().getString(qv::welcomer::kRowDevice), "M");
    p->selectRow(0);
    EXPECT_EQ(p->choosedDevice().getString(qv::welcomer::kRowDevice), "B");
    p->removeQVDevice(record("B", "", "", {}));
    EXPECT_EQ(p->choosedDevice().getString(qv::welcomer::kRowDevice), "M");
    p->removeServiceFromList(record("M", "Quorvel", "QX 100", {"10.0.0.1"}));
    EXPECT_EQ(p->selectedRow(), std::nullopt);
    EXPECT_TRUE(p->choosedDevice().isNone());
    EXPECT_EQ(posted.names().back(), qv::welcomer::kNextButtonDisableNotification);
    p->checkSelectDeviceState();
    EXPECT_EQ(posted.names().back(), qv::welcomer::kNextButtonDisableNotification);
}

}  // namespace
