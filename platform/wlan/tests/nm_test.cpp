// The NetworkManager backend against NetworkManager itself, in a namespace
// of the test's own with devices but no wireless one.
#include "NetworkManagerPeer.h"

#include "qv/Process.h"
#include "qv/wlan/NmcliWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace qv::wlan;
using qvwlantest::NetworkManagerPeer;
using qvwlantest::UsePeerBus;
namespace fs = std::filesystem;

namespace {

class RealNetworkManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto why = NetworkManagerPeer::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
        peer_ = std::make_unique<NetworkManagerPeer>();
        ASSERT_TRUE(peer_->ok()) << peer_->log();
        bus_ = std::make_unique<UsePeerBus>(*peer_);
        ASSERT_FALSE(secrets_.empty());
        backend_ = std::make_unique<NmcliWlan>("nmcli", secrets_);
    }
    void TearDown() override {
        backend_.reset();
        bus_.reset();
        peer_.reset();
    }
    std::string nmcli(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"nmcli"};
        argv.insert(argv.end(), args.begin(), args.end());
        qv::RunOptions o;
        o.captureStdout = true;
        return qv::Process::run(argv, o).output;
    }

    std::unique_ptr<NetworkManagerPeer> peer_;
    std::unique_ptr<UsePeerBus> bus_;
    qvtest::TempDir tmp_;
    fs::path secrets_ = tmp_.path();
    std::unique_ptr<NmcliWlan> backend_;
};

}  // namespace

TEST_F(RealNetworkManager, NoWirelessDevice) {
    // Devices are there, none of them wireless.
    EXPECT_NE(nmcli({"-t", "-f", "DEVICE,TYPE", "device", "status"}).find("qvnm0:ethernet"), std::string::npos);
    std::vector<std::string> names{"stale"};
    ASSERT_EQ(backend_->interfaces(names), WlanStatus::Ok);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(defaultInterface(*backend_), std::nullopt);
    std::vector<Service> services;
    ASSERT_EQ(backend_->services(services), WlanStatus::Ok);
    for (const auto& s : services) EXPECT_FALSE(s.wireless) << s.deviceName;
    InterfaceState state;
    EXPECT_EQ(backend_->interfaceState("wlan0", state), WlanStatus::NoInterface);
    std::vector<Network> found;
    EXPECT_EQ(backend_->scan("wlan0", "", found), WlanStatus::NoInterface);
    std::string key;
    EXPECT_EQ(backend_->currentKey("wlan0", key), WlanStatus::NoInterface);
    EXPECT_EQ(backend_->disassociate("wlan0"), WlanStatus::NoInterface);
}

TEST_F(RealNetworkManager, AJoinWithoutTheDeviceFailsAndLeavesNoProfileOrSecret) {
    Network setup;
    setup.ssid = "Café Setup & Co";
    setup.bssid = "02:00:00:00:00:99";
    setup.rsn = nmcli::parseFlags("pair_ccmp group_ccmp psk");
    const WlanStatus joined = backend_->associate("wlan0", setup, "setup-key-123");
    EXPECT_TRUE(joined == WlanStatus::NoInterface || joined == WlanStatus::JoinFailed) << toString(joined);
    // NetworkManager took the profile we asked for (so its arguments were
    // right), and it was deleted again.
    EXPECT_NE(peer_->log().find("qv-join Café Setup & Co"), std::string::npos) << peer_->log();
    EXPECT_EQ(nmcli({"-t", "-f", "NAME", "connection", "show"}).find("qv-join"), std::string::npos);
    EXPECT_TRUE(fs::is_empty(secrets_));
}

TEST_F(RealNetworkManager, Ipv4MethodOfAProfile) {
    struct Case {
        const char* method;
        Ipv4Method want;
    } cases[] = {{"auto", Ipv4Method::Dhcp}, {"link-local", Ipv4Method::LinkLocal}, {"disabled", Ipv4Method::Disabled}};
    for (const auto& c : cases) {
        const std::string name = std::string("qvtest-") + c.method;
        nmcli({"connection", "add", "type", "ethernet", "ifname", "qvnm0", "con-name", name, "connection.autoconnect",
               "no", "ipv4.method", c.method});
        std::string uuid = nmcli({"-e", "no", "-g", "connection.uuid", "connection", "show", "id", name});
        if (!uuid.empty() && uuid.back() == '\n') uuid.pop_back();
        ASSERT_EQ(uuid.size(), 36u) << c.method;
        Ipv4Method got = Ipv4Method::Unknown;
        ASSERT_EQ(backend_->ipv4Method(uuid, got), WlanStatus::Ok) << c.method;
        EXPECT_EQ(got, c.want) << c.method;
    }
    Ipv4Method got;
    EXPECT_EQ(backend_->ipv4Method("00000000-0000-4000-8000-000000000000", got), WlanStatus::NotFound);
}

TEST_F(RealNetworkManager, StoppedNetworkManagerIsUnavailable) {
    peer_->stopNetworkManager();
    std::vector<std::string> names;
    EXPECT_EQ(backend_->interfaces(names), WlanStatus::Unavailable);
}
