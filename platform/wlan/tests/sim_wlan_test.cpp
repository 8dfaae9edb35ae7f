// The simulated wireless world: what it is built from, what it refuses,
// and scans and joins in virtual time.
#include "qv/wlan/SimWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <fstream>

using namespace qv;
using namespace qv::wlan;
using namespace std::chrono_literals;

namespace {

Value net(const char* ssid, const char* bssid, int channel, const char* security = "none", const char* key = "") {
    return Value::dict({{"SSID", ssid}, {"BSSID", bssid}, {"Channel", channel}, {"Security", security}, {"Key", key}});
}

Value homeWorld() {
    Value setup = net("QVSETUP", "02:00:00:00:00:99", 1, "wpa2-personal", "setupkey12345");
    setup.set("AppearsAfter", 120.0);
    setup.set("JoinDelay", 5.0);
    Value flaky = net("Flaky", "02:00:00:00:00:05", 11, "wpa2-personal", "flakykey");
    flaky.set("JoinFailures", 2);
    return Value::dict({
        {"ScanDelay", 3.0},
        {"Interfaces", Value::array({Value::dict({{"Name", "wlan0"}, {"Network", "Home"}, {"Service", "svc-home"}})})},
        {"Networks",
         Value::array({net("Home", "02:00:00:00:00:01", 6, "wpa2-personal", "homekey1"),
                       net("Home-5G", "02:00:00:00:00:02", 36, "wpa2-personal", "homekey1"), setup, flaky})},
    });
}

}  // namespace

TEST(SimWlanWorld, RefusesMalformedWorlds) {
    ManualClock clock;
    struct Case {
        const char* what;
        Value world;
    } cases[] = {
        {"not a dict", Value::array()},
        {"network without SSID", Value::dict({{"Networks", Value::array({net("", "02:00:00:00:00:01", 1)})}})},
        {"network without BSSID", Value::dict({{"Networks", Value::array({net("A", "", 1)})}})},
        {"two networks on one BSSID", Value::dict({{"Networks", Value::array({net("A", "02:00:00:00:00:01", 1),
                                                                              net("B", "02:00:00:00:00:01", 6)})}})},
        {"unknown security", Value::dict({{"Networks", Value::array({net("A", "02:00:00:00:00:01", 1, "wpa9")})}})},
        {"interface twice",
         Value::dict({{"Interfaces", Value::array({Value::dict({{"Name", "w"}}), Value::dict({{"Name", "w"}})})}})},
        {"interface on an unknown network",
         Value::dict({{"Interfaces", Value::array({Value::dict({{"Name", "w"}, {"Network", "Nowhere"}})})}})},
        {"unknown IPv4 method",
         Value::dict({{"Interfaces", Value::array({Value::dict({{"Name", "w"}, {"IPv4Method", "bootp"}})})}})},
    };
    for (const auto& c : cases) EXPECT_EQ(SimWlan::fromValue(c.world, clock), nullptr) << c.what;
    EXPECT_NE(SimWlan::fromValue(Value::dict(), clock), nullptr);
}

TEST(SimWlanWorld, SecurityKindsGiveTheirModes) {
    ManualClock clock;
    struct Case {
        const char* security;
        const char* wpaCiphers;
        SecurityMode mode;
        bool wpaAES;
    } cases[] = {
        {"none", "", SecurityMode::None, false},
        {"wep", "", SecurityMode::WEP, false},
        {"wpa-personal", "", SecurityMode::WPAPersonal, false},
        {"wpa-personal", "AES", SecurityMode::WPAPersonal, true},
        {"wpa-personal", "TKIP,AES", SecurityMode::WPAPersonal, true},
        {"wpa-mixed", "", SecurityMode::WPAPersonalMixed, true},
        {"wpa2-personal", "", SecurityMode::WPA2Personal, false},
        {"wpa3-personal", "", SecurityMode::WPA3Personal, false},
        {"wpa3-transition", "", SecurityMode::WPA2Personal, false},
        {"wpa-enterprise", "", SecurityMode::WPAEnterprise, false},
        {"wpa2-enterprise", "", SecurityMode::WPA2Enterprise, false},
    };
    for (const auto& c : cases) {
        Value n = net("N", "02:00:00:00:00:01", 6, c.security);
        n.set("WPACiphers", c.wpaCiphers);
        auto sim = SimWlan::fromValue(Value::dict({{"Interfaces", Value::array({Value::dict({{"Name", "wlan0"}})})},
                                                   {"Networks", Value::array({n})}}),
                                      clock);
        ASSERT_NE(sim, nullptr) << c.security;
        std::vector<Network> found;
        ASSERT_EQ(sim->scan("wlan0", "N", found), WlanStatus::Ok);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].security(), c.mode) << c.security << " " << c.wpaCiphers;
        EXPECT_EQ(found[0].wpaOffersAES(), c.wpaAES) << c.security << " " << c.wpaCiphers;
    }
}

TEST(SimWlanWorld, CurrentNetworkServiceAndKey) {
    ManualClock clock;
    auto sim = SimWlan::fromValue(homeWorld(), clock);
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(defaultInterface(*sim), "wlan0");
    InterfaceState state;
    ASSERT_EQ(sim->interfaceState("wlan0", state), WlanStatus::Ok);
    EXPECT_TRUE(state.powerOn);
    EXPECT_EQ(state.mode, InterfaceMode::Station);
    ASSERT_TRUE(state.current);
    EXPECT_EQ(state.current->ssid, "Home");
    EXPECT_EQ(state.current->channel, 6);
    EXPECT_EQ(state.serviceId, "svc-home");
    std::string key;
    EXPECT_EQ(sim->currentKey("wlan0", key), WlanStatus::Ok);
    EXPECT_EQ(key, "homekey1");
    std::vector<Service> services;
    ASSERT_EQ(sim->services(services), WlanStatus::Ok);
    ASSERT_EQ(services.size(), 1u);
    EXPECT_TRUE(services[0].wireless);
    EXPECT_TRUE(services[0].linkActive);

    // Switched off: the service's link goes down and nothing is current.
    sim->setPower("wlan0", false);
    ASSERT_EQ(sim->services(services), WlanStatus::Ok);
    EXPECT_FALSE(services[0].linkActive);
    ASSERT_EQ(sim->interfaceState("wlan0", state), WlanStatus::Ok);
    EXPECT_FALSE(state.powerOn);
    EXPECT_FALSE(state.current);
    std::vector<Network> found;
    EXPECT_EQ(sim->scan("wlan0", "", found), WlanStatus::PoweredOff);
    EXPECT_EQ(sim->currentKey("wlan0", key), WlanStatus::NotFound);
    EXPECT_EQ(sim->scan("wlan9", "", found), WlanStatus::NoInterface);

    sim->setAvailable(false);
    EXPECT_EQ(sim->services(services), WlanStatus::Unavailable);
    EXPECT_EQ(defaultInterface(*sim), std::nullopt);
}

TEST(SimWlanWorld, ScansTakeVirtualTimeAndNetworksAppearLater) {
    ManualClock clock;
    const auto start = clock.now();
    auto sim = SimWlan::fromValue(homeWorld(), clock);
    ASSERT_NE(sim, nullptr);
    std::vector<Network> found;
    ASSERT_EQ(sim->scan("wlan0", "QVSETUP", found), WlanStatus::Ok);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(clock.now() - start, 3s);
    clock.advance(117s);  // 120 s since the world began
    ASSERT_EQ(sim->scan("wlan0", "QVSETUP", found), WlanStatus::Ok);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].channel, 1);
    ASSERT_EQ(sim->scan("wlan0", "", found), WlanStatus::Ok);
    EXPECT_EQ(found.size(), 4u);
}

TEST(SimWlanWorld, JoinResults) {
    struct Step {
        const char* ssid;
        const char* key;
        WlanStatus result;
        const char* journal;
    } steps[] = {
        {"QVSETUP", "setupkey12345", WlanStatus::NotFound, "join wlan0 QVSETUP not-found"},  // not yet seen
        {"Home-5G", "bad-secret", WlanStatus::JoinFailed, "join wlan0 Home-5G wrong-key"},
        {"Flaky", "flakykey", WlanStatus::JoinFailed, "join wlan0 Flaky refused"},
        {"Flaky", "flakykey", WlanStatus::JoinFailed, "join wlan0 Flaky refused"},
        {"Flaky", "flakykey", WlanStatus::Ok, "join wlan0 Flaky ok"},
        {"Home", "homekey1", WlanStatus::Ok, "join wlan0 Home ok"},
    };
    ManualClock clock;
    auto sim = SimWlan::fromValue(homeWorld(), clock);
    ASSERT_NE(sim, nullptr);
    for (const auto& s : steps) {
        Network n;
        n.ssid = s.ssid;
        EXPECT_EQ(sim->associate("wlan0", n, s.key), s.result) << s.ssid;
        EXPECT_EQ(sim->journal().back(), s.journal);
        InterfaceState state;
        ASSERT_EQ(sim->interfaceState("wlan0", state), WlanStatus::Ok);
        if (s.result == WlanStatus::Ok) {
            ASSERT_TRUE(state.current);
            EXPECT_EQ(state.current->ssid, s.ssid);
        } else if (s.result == WlanStatus::NotFound) {
            // Nothing to join: the interface stays where it was.
            EXPECT_TRUE(state.current) << s.ssid;
        } else {
            // A failed join leaves the interface on no network.
            EXPECT_FALSE(state.current) << s.ssid;
        }
    }
    // No key is ever written down.
    for (const auto& line : sim->journal())
        for (const char* key : {"setupkey12345", "flakykey", "homekey1", "bad-secret"})
            EXPECT_EQ(line.find(key), std::string::npos) << line;
}

TEST(SimWlanWorld, JoinDelayAndLeave) {
    ManualClock clock;
    auto sim = SimWlan::fromValue(homeWorld(), clock);
    ASSERT_NE(sim, nullptr);
    clock.advance(200s);
    Network setup;
    setup.ssid = "QVSETUP";
    setup.bssid = "02:00:00:00:00:99";
    const auto before = clock.now();
    EXPECT_EQ(sim->associate("wlan0", setup, "setupkey12345"), WlanStatus::Ok);
    EXPECT_EQ(clock.now() - before, 5s);
    // The wrong access point of a right name is not there.
    setup.bssid = "02:00:00:00:00:01";
    EXPECT_EQ(sim->associate("wlan0", setup, "setupkey12345"), WlanStatus::NotFound);
    EXPECT_EQ(sim->disassociate("wlan0"), WlanStatus::Ok);
    InterfaceState state;
    ASSERT_EQ(sim->interfaceState("wlan0", state), WlanStatus::Ok);
    EXPECT_FALSE(state.current);
    std::vector<Service> services;
    ASSERT_EQ(sim->services(services), WlanStatus::Ok);
    EXPECT_FALSE(services[0].linkActive);
}

// Another process follows the world through its journal file: every
// line as it happens, a completed join as "on", and no key.
TEST(SimWlanWorld, JournalFileFollowsTheWorld) {
    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string file = tmp.file("journal");
    Value world = homeWorld();
    world.set("JournalFile", file);
    ManualClock clock;
    auto sim = SimWlan::fromValue(world, clock);
    ASSERT_NE(sim, nullptr);
    auto lines = [&] {
        std::vector<std::string> out;
        std::ifstream in(file);
        for (std::string l; std::getline(in, l);) out.push_back(l);
        return out;
    };
    std::vector<Network> found;
    ASSERT_EQ(sim->scan("wlan0", "Home", found), WlanStatus::Ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"scan wlan0 Home"}));
    Network n;
    n.ssid = "Home-5G";
    EXPECT_EQ(sim->associate("wlan0", n, "bad-secret"), WlanStatus::JoinFailed);
    EXPECT_EQ(sim->associate("wlan0", n, "homekey1"), WlanStatus::Ok);
    EXPECT_EQ(sim->disassociate("wlan0"), WlanStatus::Ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"scan wlan0 Home", "join wlan0 Home-5G wrong-key",
                                                 "join wlan0 Home-5G ok", "on wlan0 Home-5G", "leave wlan0"}));
    // The in-process journal is what it always was.
    EXPECT_EQ(sim->journal(), (std::vector<std::string>{"scan wlan0 Home", "join wlan0 Home-5G wrong-key",
                                                        "join wlan0 Home-5G ok", "leave wlan0"}));
}

TEST(OpenWlan, TheEnvironmentSelectsTheSimulatedWorld) {
    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const std::string dir = tmp.path().string();
    const std::string good = dir + "/world.plist", bad = dir + "/bad.plist";
    ASSERT_TRUE(Value::writePlistFile(good, homeWorld()));
    std::ofstream(bad) << "not a property list";
    ManualClock clock;

    ::setenv(kSimWorldVariable, good.c_str(), 1);
    auto backend = openWlan(clock);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->backendName(), "simulated");
    EXPECT_EQ(defaultInterface(*backend), "wlan0");

    // A world that cannot be read gives nothing, never the real network.
    ::setenv(kSimWorldVariable, bad.c_str(), 1);
    EXPECT_EQ(openWlan(clock), nullptr);
    ::setenv(kSimWorldVariable, (dir + "/missing.plist").c_str(), 1);
    EXPECT_EQ(openWlan(clock), nullptr);

    ::unsetenv(kSimWorldVariable);
    backend = openWlan(clock);
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->backendName(), "networkmanager");
}

TEST(OpenWlan, TheBundledWorldReads) {
    ManualClock clock;
    ::setenv(kSimWorldVariable, QV_WLAN_WORLDS_DIR "/home-5g.plist", 1);
    auto backend = openWlan(clock);
    ::unsetenv(kSimWorldVariable);
    ASSERT_NE(backend, nullptr);
    InterfaceState state;
    ASSERT_EQ(backend->interfaceState("wlan0", state), WlanStatus::Ok);
    ASSERT_TRUE(state.current);
    EXPECT_EQ(state.current->ssid, "Home-5G");
    EXPECT_EQ(state.current->channel, 36);
    std::vector<Network> found;
    ASSERT_EQ(backend->scan("wlan0", "Home", found), WlanStatus::Ok);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].channel, 6);
}
