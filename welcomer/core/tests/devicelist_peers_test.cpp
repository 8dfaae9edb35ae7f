// Both device list pages against real machines: the machines' side is a
// namespace with its own avahi-daemon publishing them and one snmpd per
// machine answering ActiveIF; the launcher's side a namespace with its
// avahi-daemon, entered by the test thread (and so by the pages' workers).

#include "qv/welcomer/ChooseDeviceView.h"

#include "AvahiPeers.h"
#include "SnmpPeers.h"
#include "qv/NotificationCenter.h"
#include "qv/Process.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVDevice.h"
#include "qv/snmp/Community.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace {

using namespace std::chrono_literals;
using qv::Value;
using qv::welcomer::ChooseDevicePorts;
using qv::welcomer::ChooseDeviceView;
namespace key = qv::device_key;

const char* const kType = "_pdl-datastream._tcp.";

bool run(const std::vector<std::string>& argv) { return qv::Process::run(argv).status.success(); }

struct Machine {
    std::string name, manufacturer, model;
    // Its own host name and address, or empty for the machine daemon's
    // host (one address per link).
    std::string address;
    // Where its snmpd listens, with what it answers; no snmpd when empty.
    std::string snmpAddress;
    std::string community = "bluvarex";
    int activeIF = 1;
};

class DeviceListPeers : public ::testing::Test {
protected:
    void open(int links, const std::vector<Machine>& machines) {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        client_.emplace();
        machine_.emplace();
        ASSERT_TRUE(client_->ok() && machine_->ok());
        const std::string c = client_->name(), m = machine_->name();
        std::vector<std::string> clientIfs, machineIfs;
        for (int i = 0; i < links; ++i) {
            const std::string ci = "dlc" + std::to_string(i), mi = "dlm" + std::to_string(i);
            const std::string net = "10.78." + std::to_string(i) + ".";
            ASSERT_TRUE(run({"ip", "-n", c, "link", "add", ci, "type", "veth", "peer", "name", mi, "netns", m}));
            ASSERT_TRUE(run({"ip", "-n", c, "addr", "add", net + "1/24", "dev", ci}));
            ASSERT_TRUE(run({"ip", "-n", m, "addr", "add", net + "2/24", "dev", mi}));
            ASSERT_TRUE(run({"ip", "-n", c, "link", "set", ci, "up"}));
            ASSERT_TRUE(run({"ip", "-n", m, "link", "set", mi, "up"}));
            clientIfs.push_back(ci);
            machineIfs.push_back(mi);
        }
        // Machines with their own address live on the machine side's
        // loopback, which its daemon leaves alone, routed over the first link.
        ASSERT_TRUE(run({"ip", "-n", c, "route", "add", "10.79.0.0/24", "via", "10.78.0.2"}));
        for (const Machine& mc : machines)
            if (!mc.address.empty()) ASSERT_TRUE(run({"ip", "-n", m, "addr", "add", mc.address + "/32", "dev", "lo"}));

        for (const Machine& mc : machines) {
            if (mc.snmpAddress.empty()) continue;
            const std::string config = "agentAddress udp:" + mc.snmpAddress +
                                       ":161\n"
                                       "rocommunity " +
                                       mc.community +
                                       "\n"
                                       "override .1.3.6.1.4.1.32473.2.4.4.1240.1.2.0 integer " +
                                       std::to_string(mc.activeIF) + "\n";
            snmpds_.push_back(std::make_unique<qvsnmptest::Snmpd>(*machine_, config));
            ASSERT_TRUE(snmpds_.back()->ok()) << snmpds_.back()->log();
        }

        std::string bus = qvavahitest::processBusAddress();
        bus.erase(0, std::string("unix:path=").size());
        const std::string tag = std::to_string(::getpid());
        clientDaemon_.emplace(c, clientIfs, false, "qvdlc" + tag, bus);
        ASSERT_TRUE(clientDaemon_->ok()) << clientDaemon_->log();
        machineDaemon_.emplace(m, machineIfs, false, "qvdlm" + tag);
        ASSERT_TRUE(machineDaemon_->ok()) << machineDaemon_->log();
        for (const Machine& mc : machines) publish(mc);

        in_.emplace(c);
        ASSERT_TRUE(in_->ok());
        bus_.emplace();
    }

    void publish(const Machine& mc) {
        const std::string busEnv = "DBUS_SYSTEM_BUS_ADDRESS=" + machineDaemon_->busAddress();
        std::vector<std::string> service{"avahi-publish", "-s"};
        if (!mc.address.empty()) {
            const std::string host = hostOf(mc);
            auto& a = start({"avahi-publish", "-a", "-R", host, mc.address}, busEnv);
            ASSERT_TRUE(a.waitForLog("Established under name", 10s)) << a.log();
            service.insert(service.end(), {"-H", host});
        }
        service.insert(service.end(), {mc.name, "_pdl-datastream._tcp", "9100", "usb_MFG=" + mc.manufacturer,
                                       "usb_MDL=" + mc.model, "note=Room " + mc.name});
        auto& s = start(service, busEnv);
        ASSERT_TRUE(s.waitForLog("Established under name", 10s)) << s.log();
        services_[mc.name] = &s;
    }
    static std::string hostOf(const Machine& mc) {
        return "qvm-" + std::to_string(::getpid()) + "-" + mc.address.substr(mc.address.rfind('.') + 1) + ".local";
    }
    qvavahitest::Child& start(const std::vector<std::string>& argv, const std::string& env) {
        children_.push_back(std::make_unique<qvavahitest::Child>());
        const auto log = work_.path() / ("child" + std::to_string(children_.size()) + ".log");
        EXPECT_TRUE(children_.back()->start(argv, {env}, log));
        return *children_.back();
    }

    void TearDown() override {
        pages_.clear();
        bus_.reset();
        in_.reset();
        services_.clear();
        children_.clear();
        machineDaemon_.reset();
        clientDaemon_.reset();
        snmpds_.clear();
        machine_.reset();
        client_.reset();
    }

    ChooseDeviceView& page(bool wireless) {
        auto defaults = std::make_unique<qv::UserDefaults>("qv-devicelist-peers-" + std::to_string(::getpid()) + "-" +
                                                           std::to_string(pages_.size()));
        defaults->set(qv::welcomer::kIsFromWifiDefault, wireless);
        defaults->set(qv::welcomer::kIsFirstFlagDefault, wireless);
        ChooseDevicePorts ports;
        ports.mainLoop = &loop_;
        ports.defaults = defaults.get();
        ports.browsingType = [] { return std::string(kType); };
        ports.wirelessWizardName = [] { return std::string("Airwizard"); };
        auto p = std::make_unique<ChooseDeviceView>(ports);
        p->awakeFromNib();
        p->setSearchModelList(Value::array({"Quorvel QX 100", "Varn QX 100"}));
        defaults_.push_back(std::move(defaults));
        pages_.push_back(std::move(p));
        return *pages_.back();
    }
    static std::vector<std::string> names(const ChooseDeviceView& p) {
        std::vector<std::string> out;
        for (const auto& r : p.rows()) out.push_back(r.getString(qv::welcomer::kRowDevice));
        return out;
    }
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
        return loop_.runUntil(done, qv::Clock::system().now() + limit);
    }

    qvtest::TempDir work_;
    std::optional<qvsnmptest::NetNamespace> client_, machine_;
    std::vector<std::unique_ptr<qvsnmptest::Snmpd>> snmpds_;
    std::optional<qvavahitest::AvahiDaemon> clientDaemon_, machineDaemon_;
    std::vector<std::unique_ptr<qvavahitest::Child>> children_;
    std::map<std::string, qvavahitest::Child*> services_;
    std::optional<qvtest::InNetns> in_;
    std::optional<qvavahitest::UseBus> bus_;
    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    std::vector<std::unique_ptr<qv::UserDefaults>> defaults_;
    std::vector<std::unique_ptr<ChooseDeviceView>> pages_;
};

TEST_F(DeviceListPeers, EachPageListsTheChosenModelsOfItsKindAndDropsAMachineThatLeaves) {
    open(1, {
                {"Office Wired", "Quorvel", "QX 100", "10.79.0.11", "10.79.0.11"},
                {"Office Wireless", "Quorvel", "QX 100", "10.79.0.12", "10.79.0.12", "bluvarex", 3},
                {"Other Model", "Quorvel", "QX 900", "10.79.0.13", "10.79.0.13"},
                {"OEM Edition", "Varn", "QX 100", "10.79.0.14", "10.79.0.14", "quenlod"},
                // The OEM community on a machine of the maker: it never answers.
                {"Wrong Community", "Quorvel", "QX 100", "10.79.0.15", "10.79.0.15", "quenlod"},
                {"Silent", "Quorvel", "QX 100", "10.79.0.16", ""},
            });
    if (IsSkipped() || HasFatalFailure()) return;
    QVSNMPSetDefaultCommunity();
    ChooseDeviceView& wired = page(false);
    ChooseDeviceView& wireless = page(true);
    wired.startBrowsing();
    wireless.startBrowsing();
    const std::vector<std::string> wiredWanted{"OEM Edition", "Office Wired"};
    ASSERT_TRUE(runUntil([&] { return names(wired) == wiredWanted && names(wireless).size() == 1; }, 90s))
        << ::testing::PrintToString(names(wired)) << ::testing::PrintToString(names(wireless));
    EXPECT_EQ(names(wireless), std::vector<std::string>{"Office Wireless"});
    const Value& row = wired.rows()[1];
    EXPECT_EQ(row.getString(qv::welcomer::kRowLocation), "10.79.0.11");
    EXPECT_EQ(row[qv::welcomer::kRowQVDevice].getString(qv::welcomer::kDeviceModelName), "Quorvel QX 100");
    EXPECT_EQ(row[qv::welcomer::kRowQVDevice].getString(key::kDeviceURI),
              "dnssd://Office%20Wired._pdl-datastream._tcp.local./?bidi");

    // The silent machines' tests end; nothing more is listed.
    ASSERT_TRUE(
        runUntil([&] { return wired.interfaceTestsPending() == 0 && wireless.interfaceTestsPending() == 0; }, 90s));
    EXPECT_EQ(names(wired), wiredWanted);
    EXPECT_EQ(names(wireless), std::vector<std::string>{"Office Wireless"});
    // The OEM machine was asked with its community; the one in force is
    // still the default.
    std::uint8_t community[16];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(community), QVSNMPCopyCommunity(community, sizeof community)),
              "bluvarex");

    // A machine that leaves goes from its page without being asked.
    services_["Office Wired"]->stop();
    ASSERT_TRUE(runUntil([&] { return names(wired) == std::vector<std::string>{"OEM Edition"}; }, 30s));
    EXPECT_EQ(wired.interfaceTestsPending(), 0u);

    // Refresh empties the list at once and the wait that follows (at most
    // 15 s) fills it, once no silent machine holds up the tests. The limits
    // leave room for a loaded machine; they are no timing check.
    services_["Silent"]->stop();
    services_["Wrong Community"]->stop();
    runUntil([] { return false; }, 2s);
    wireless.refreshBrowsing();
    EXPECT_EQ(wireless.deviceArrayControllerCnt(), 0u);
    ASSERT_TRUE(runUntil([&] { return wireless.deviceArrayControllerCnt() == 1; }, 45s));
    EXPECT_EQ(names(wireless), std::vector<std::string>{"Office Wireless"});
}

TEST_F(DeviceListPeers, AMachineSilentOnItsFirstAddressIsListedFromItsSecond) {
    // The machine daemon's own host: one address per link; its snmpd
    // answers only on the second.
    open(2, {{"Two Links", "Quorvel", "QX 100", "", "10.78.1.2"}});
    if (IsSkipped() || HasFatalFailure()) return;
    ChooseDeviceView& wired = page(false);
    wired.startBrowsing();
    ASSERT_TRUE(runUntil([&] { return wired.deviceArrayControllerCnt() >= 1; }, 120s));
    const Value& device = wired.rows().front()[qv::welcomer::kRowQVDevice];
    EXPECT_EQ(device[key::kIPAddressList], Value::array({"10.78.0.2", "10.78.1.2"}));
    EXPECT_EQ(wired.rows().front().getString(qv::welcomer::kRowLocation), "10.78.0.2");
    EXPECT_EQ(names(wired).front(), "Two Links");
}

}  // namespace
