// The computer's wireless settings as the wizard reads them, on simulated
// wireless worlds in virtual time.
#include "qv/SystemVersion.h"
#include "qv/airwizard/QVWiFiInfoController.h"
#include "qv/wlan/SimWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

using namespace qv;
using namespace qv::airwizard;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

Value net(const char* ssid, const char* bssid, int channel, const char* security = "none", const char* key = "") {
    return Value::dict({{"SSID", ssid}, {"BSSID", bssid}, {"Channel", channel}, {"Security", security}, {"Key", key}});
}

Value iface(const char* network, const char* extraKey = nullptr, Value extra = {}) {
    Value i = Value::dict({{"Name", "wlan0"}, {"Service", "svc-wifi"}});
    if (network != nullptr) i.set("Network", network);
    if (extraKey != nullptr) i.set(extraKey, extra);
    return i;
}

Value world(Value interfaces, Value networks) {
    return Value::dict({{"Interfaces", std::move(interfaces)}, {"Networks", std::move(networks)}});
}

// The settings file as a plain property list, so a test sees what was handed over.
class PlainFile final : public QVWiFiInfoFileWriter {
public:
    explicit PlainFile(fs::path path) : path_(std::move(path)) {}
    bool checkExistWiFiInfoFile() override { return fs::exists(path_); }
    bool removeWiFiInfoFile() override {
        std::error_code ec;
        return !failRemove && (fs::remove(path_, ec), !ec);
    }
    bool saveWiFiInfoFile(const Value& settings, bool) override {
        saved.push_back(settings);
        return Value::writePlistFile(path_, settings);
    }
    std::vector<Value> saved;
    bool failRemove = false;

private:
    fs::path path_;
};

class WiFiInfo : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        infoPath_ = dir_ / "QV" / "apsetting.xml";
        fs::create_directories(infoPath_.parent_path());
        checker_ = dir_ / "apchecker";
        checkerRan_ = dir_ / "checker-ran";
        // The media's checker tool: it notes that it ran and leaves a settings file.
        std::ofstream(checker_) << "#!/bin/sh\ntouch '" << checkerRan_.string() << "'\necho checked > '"
                                << infoPath_.string() << "'\n";
        fs::permissions(checker_, fs::perms::owner_all);
    }

    std::shared_ptr<QVWiFiInfoController> controller(const Value& w) {
        sim_ = wlan::SimWlan::fromValue(w, clock_);
        if (!sim_) return nullptr;
        file_ = std::make_shared<PlainFile>(infoPath_);
        return QVWiFiInfoController::initWithWirelessWizInfo(QVWiFiInfoConfig{infoPath_.string(), checker_.string()},
                                                             file_, sim_);
    }

    ManualClock clock_;
    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path(), infoPath_, checker_, checkerRan_;
    std::shared_ptr<wlan::SimWlan> sim_;
    std::shared_ptr<PlainFile> file_;
};

std::string show(const Value& v) {
    if (v.isNone()) return "none";
    return v.getString("SSID") + "|" + v.getString("Authentication") + "|" + v.getString("Encryption") + "|" +
           v.getString("KeyMaterial");
}

}  // namespace

TEST(WiFiInfoNames, CandidatesForAFiveGigahertzName) {
    struct Case {
        const char* name;
        std::vector<std::string> candidates;
    } cases[] = {
        {"Home-5G", {"Home-5G", "Hom", "Home"}},
        {"home_5g", {"home_5g", "hom", "home"}},
        {"MyNet-A", {"MyNet-A", "MyNet", "MyNet-G"}},
        {"Lab-A", {"Lab-A", "Lab", "Lgb-A", "Lab-G"}},
        {"Office", {"Office"}},
        {"5G", {"5G"}},                                      // too short to cut
        {"AB5G", {"AB5G", "A", "GB5G"}},                     // four characters: only the three-character cut
        {"Café-5G", {"Café-5G", "Caf", "Café", "Cgfé-5G"}},  // characters, not bytes
        {"", {""}},
    };
    for (const auto& c : cases) EXPECT_EQ(QVWiFiInfoOfMac::similarSSIDArrayWith(c.name), c.candidates) << c.name;
}

TEST(WiFiInfoNames, HexValues) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"ff", 255}, {"FF", -1},  {"ffffffff", -1}, {"fffffff", 0x0fffffff}, {"0", 0}, {"", -1}, {"1g", -1},
        {"-1", -1},  {"0x1", -1}, {" 1", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(QVWiFiInfoOfMac::intValueWithHexString(c.text), c.value) << c.text;
}

TEST(WiFiInfoNames, OnlyChannelsOneToThirteenServe) {
    for (int ch : {1, 6, 13}) EXPECT_TRUE(QVWiFiInfoOfMac::isValidCommunicationZoneWithChannel(ch)) << ch;
    for (int ch : {0, 14, 36, -1}) EXPECT_FALSE(QVWiFiInfoOfMac::isValidCommunicationZoneWithChannel(ch)) << ch;
    EXPECT_EQ(QVWiFiInfoOfAP::escapeSpaceChar(std::string("My Media/AP Checker")), "My\\ Media/AP\\ Checker");
    EXPECT_EQ(QVWiFiInfoOfAP::escapeSpaceChar(std::nullopt), std::nullopt);
}

TEST_F(WiFiInfo, SecurityAndEncryptionByTheCurrentNetwork) {
    auto wpaAES = net("Home", "02:00:00:00:00:01", 6, "wpa-personal", "homekey1");
    wpaAES.set("WPACiphers", "AES");
    auto wpaMixedCiphers = wpaAES;
    wpaMixedCiphers.set("WPACiphers", "TKIP,AES");
    struct Case {
        const char* what;
        Value network;
        const char* settings;
    } cases[] = {
        {"open", net("Home", "02:00:00:00:00:01", 6), "Home|open|none|"},
        {"WEP", net("Home", "02:00:00:00:00:01", 6, "wep", "abcde"), "Home|open|WEP|abcde"},
        {"WPA with AES", wpaAES, "Home|WPAWPA2|AES|homekey1"},
        {"WPA with TKIP and AES", wpaMixedCiphers, "Home|WPAWPA2|AES|homekey1"},
        {"WPA with TKIP", net("Home", "02:00:00:00:00:01", 6, "wpa-personal", "homekey1"),
         "Home|WPAWPA2|TKIP/AES|homekey1"},
        {"WPA mixed", net("Home", "02:00:00:00:00:01", 6, "wpa-mixed", "homekey1"), "Home|WPAWPA2|TKIP/AES|homekey1"},
        {"WPA2", net("Home", "02:00:00:00:00:01", 6, "wpa2-personal", "homekey1"), "Home|WPAWPA2|TKIP/AES|homekey1"},
        {"WPA3", net("Home", "02:00:00:00:00:01", 6, "wpa3-personal", "homekey1"), "none"},
        {"WPA2 enterprise", net("Home", "02:00:00:00:00:01", 6, "wpa2-enterprise"), "none"},
        {"WPA enterprise", net("Home", "02:00:00:00:00:01", 6, "wpa-enterprise"), "none"},
    };
    for (const auto& c : cases) {
        auto ctl = controller(world(Value::array({iface("Home")}), Value::array({c.network})));
        ASSERT_NE(ctl, nullptr) << c.what;
        EXPECT_EQ(show(ctl->wifiInfoOfMac()->getWiFiInformationForKTRV()), c.settings) << c.what;
        // Only WPA (version 1) needs a scan to tell AES from TKIP.
        const bool wpa1 = c.network.getString("Security") == "wpa-personal";
        EXPECT_EQ(sim_->journal().size(), wpa1 ? 1u : 0u) << c.what;
        EXPECT_EQ(show(ctl->getWiFiSettingsForNJU()), c.settings) << c.what;
    }
}

TEST_F(WiFiInfo, TheAESTestLooksAtTheSameAccessPointOnly) {
    // Another access point of the same name offers AES; ours does not.
    auto other = net("Home", "02:00:00:00:00:02", 11, "wpa-personal", "homekey1");
    other.set("WPACiphers", "AES");
    auto ctl =
        controller(world(Value::array({iface("Home", "BSSID", "02:00:00:00:00:01")}),
                         Value::array({net("Home", "02:00:00:00:00:01", 6, "wpa-personal", "homekey1"), other})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(show(ctl->wifiInfoOfMac()->getWiFiInformationForKTRV()), "Home|WPAWPA2|TKIP/AES|homekey1");
    EXPECT_TRUE(ctl->wifiInfoOfMac()->isAESEncryptionWithWPAApSSID("Home", "02:00:00:00:00:02"));
    EXPECT_FALSE(ctl->wifiInfoOfMac()->isAESEncryptionWithWPAApSSID("Home", ""));
    // A scan that cannot run answers no.
    sim_->setAvailable(false);
    EXPECT_FALSE(ctl->wifiInfoOfMac()->isAESEncryptionWithWPAApSSID("Home", "02:00:00:00:00:02"));
}

TEST_F(WiFiInfo, AFiveGigahertzNetworkGivesItsTwoPointFourGigahertzName) {
    struct Case {
        const char* what;
        const char* current;
        int channel;
        std::vector<std::pair<const char*, int>> others;  // seen around, name and channel
        const char* usable;                               // null: no settings
        std::vector<std::string> scanned;
    } cases[] = {
        {"2.4 GHz as it is", "Home", 6, {}, "Home", {}},
        {"channel 13", "Home", 13, {}, "Home", {}},
        {"Home-5G finds Home", "Home-5G", 36, {{"Home", 6}}, "Home", {"Home-5G", "Hom", "Home"}},
        {"the first candidate seen wins", "Home-5G", 36, {{"Home", 6}, {"Hom", 1}}, "Hom", {"Home-5G", "Hom"}},
        {"only on 5 GHz: nothing", "Home-5G", 36, {{"Home", 40}}, nullptr, {"Home-5G", "Hom", "Home"}},
        {"MyNet-A finds MyNet-G", "MyNet-A", 149, {{"MyNet-G", 11}}, "MyNet-G", {"MyNet-A", "MyNet", "MyNet-G"}},
        {"Lab-A finds Lgb-A", "Lab-A", 44, {{"Lgb-A", 3}}, "Lgb-A", {"Lab-A", "Lab", "Lgb-A"}},
        {"channel 14 is not ours", "Home", 14, {}, nullptr, {"Home"}},
    };
    for (const auto& c : cases) {
        Value networks = Value::array({net(c.current, "02:00:00:00:00:01", c.channel, "wpa2-personal", "k1k1k1k1")});
        int i = 2;
        for (const auto& [name, ch] : c.others) {
            const std::string bssid = "02:00:00:00:00:0" + std::to_string(i++);
            networks.append(net(name, bssid.c_str(), ch, "wpa2-personal", "k1k1k1k1"));
        }
        Value w = world(Value::array({iface(c.current)}), networks);
        w.set("ScanDelay", 4.0);
        auto ctl = controller(w);
        ASSERT_NE(ctl, nullptr) << c.what;
        const auto start = clock_.now();
        const Value got = ctl->wifiInfoOfMac()->getWiFiInformationForKTRV();
        if (c.usable == nullptr) {
            EXPECT_TRUE(got.isNone()) << c.what;
        } else {
            EXPECT_EQ(got.getString("SSID"), c.usable) << c.what;
            // The automatic setup keeps the name the computer is on.
            EXPECT_EQ(ctl->wifiInfoOfMac()->gotWiFiInfoDict().getString("SSID"), c.current) << c.what;
        }
        std::vector<std::string> scanned;
        for (const auto& line : sim_->journal()) scanned.push_back(line.substr(std::string("scan wlan0 ").size()));
        EXPECT_EQ(scanned, c.scanned) << c.what;
        // Each scan takes its time, in virtual time.
        EXPECT_EQ(clock_.now() - start, 4s * static_cast<int>(c.scanned.size())) << c.what;
    }
}

TEST_F(WiFiInfo, NoSettingsWithoutAUsableWirelessConnection) {
    const Value home = net("Home", "02:00:00:00:00:01", 6, "wpa2-personal", "homekey1");
    struct Case {
        const char* what;
        Value interfaces;
    } cases[] = {
        {"no interface", Value::array()},
        {"switched off", Value::array({iface("Home", "Power", false)})},
        {"not joined", Value::array({iface(nullptr)})},
        {"ad hoc", Value::array({iface("Home", "Mode", "ibss")})},
        {"key not stored", Value::array({iface("Home", "KeyStored", false)})},
    };
    for (const auto& c : cases) {
        auto ctl = controller(world(c.interfaces, Value::array({home})));
        ASSERT_NE(ctl, nullptr) << c.what;
        EXPECT_TRUE(ctl->wifiInfoOfMac()->getWiFiInformationForKTRV().isNone()) << c.what;
        EXPECT_TRUE(ctl->getWiFiSettingsForNJU().isNone()) << c.what;
        EXPECT_TRUE(ctl->wifiInfoOfMac()->gotWiFiInfoDict().isNone()) << c.what;
    }
    // The computer as access point is fine.
    auto ctl = controller(world(Value::array({iface("Home", "Mode", "hostap")}), Value::array({home})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(show(ctl->wifiInfoOfMac()->getWiFiInformationForKTRV()), "Home|WPAWPA2|TKIP/AES|homekey1");
}

TEST_F(WiFiInfo, TheAutomaticSetupNeedsAUsableIPv4Method) {
    struct Case {
        const char* method;
        bool read;
    } cases[] = {{"dhcp", true},       {"inform", true},  {"manual", true},
                 {"linklocal", false}, {"shared", false}, {"disabled", false}};
    for (const auto& c : cases) {
        auto ctl = controller(world(Value::array({iface("Home", "IPv4Method", c.method)}),
                                    Value::array({net("Home", "02:00:00:00:00:01", 6)})));
        ASSERT_NE(ctl, nullptr) << c.method;
        EXPECT_EQ(!ctl->getWiFiSettingsForNJU().isNone(), c.read) << c.method;
        // The settings file does not care.
        EXPECT_FALSE(ctl->wifiInfoOfMac()->getWiFiInformationForKTRV().isNone()) << c.method;
    }
}

TEST_F(WiFiInfo, TheFirstActiveWirelessServiceInOrderIsUsed) {
    Value w = Value::dict({
        {"Interfaces", Value::array({Value::dict({{"Name", "wlan1"}, {"Service", "svc-idle"}}),
                                     Value::dict({{"Name", "wlan0"}, {"Network", "Home"}, {"Service", "svc-home"}})})},
        {"Services", Value::array({Value::dict({{"Id", "svc-eth"}, {"Device", "eth0"}, {"Active", true}}),
                                   Value::dict({{"Id", "svc-idle"}, {"Device", "wlan1"}}),
                                   Value::dict({{"Id", "svc-home"}, {"Device", "wlan0"}})})},
        {"Networks", Value::array({net("Home", "02:00:00:00:00:01", 6)})},
    });
    auto ctl = controller(w);
    ASSERT_NE(ctl, nullptr);
    auto mac = ctl->wifiInfoOfMac();
    EXPECT_EQ(mac->getDynamicStoreNetServiceOrder(), (std::vector<std::string>{"svc-eth", "svc-idle", "svc-home"}));
    EXPECT_EQ(mac->getDynamicStoreAirPortDeviceNameWithNetService("svc-eth"), std::nullopt);
    EXPECT_EQ(mac->getDynamicStoreAirPortDeviceNameWithNetService("svc-idle"), "wlan1");
    EXPECT_FALSE(mac->getDynamicStoreLinkFlagWithNetworkDeviceName("wlan1"));
    ASSERT_TRUE(ctl->isWiFiOfMacEnable());
    EXPECT_EQ(mac->targetNetworkDeviceName(), "wlan0");
    EXPECT_EQ(mac->targetNetworkServiceName(), "svc-home");
    // Gone: the names found before stay.
    sim_->setPower("wlan0", false);
    EXPECT_FALSE(ctl->isWiFiOfMacEnable());
    EXPECT_EQ(mac->targetNetworkDeviceName(), "wlan0");
}

TEST_F(WiFiInfo, TheSettingsFileForTheUSBTool) {
    auto ctl = controller(world(Value::array({iface("Home-5G")}),
                                Value::array({net("Home-5G", "02:00:00:00:00:01", 48, "wpa2-personal", "homekey1"),
                                              net("Home", "02:00:00:00:00:02", 6, "wpa2-personal", "homekey1")})));
    ASSERT_NE(ctl, nullptr);
    std::ofstream(infoPath_) << "stale";
    ASSERT_TRUE(ctl->getWiFiSettingsForKTRV(false));
    ASSERT_EQ(file_->saved.size(), 1u);
    EXPECT_EQ(show(file_->saved[0]), "Home|WPAWPA2|TKIP/AES|homekey1");
    auto written = Value::readPlistFile(infoPath_);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->getString("SSID"), "Home");
    EXPECT_FALSE(fs::exists(checkerRan_));

    // An old file that cannot be removed stops everything.
    file_->failRemove = true;
    EXPECT_FALSE(ctl->getWiFiSettingsForKTRV(false));
    EXPECT_EQ(file_->saved.size(), 1u);
}

TEST_F(WiFiInfo, WithoutAnActiveWirelessConnectionTheCheckerRuns) {
    const Value home = net("Home", "02:00:00:00:00:01", 6, "wpa2-personal", "homekey1");
    // Switched off, and no other wireless service: the checker's file counts.
    auto ctl = controller(world(Value::array({iface("Home", "Power", false)}), Value::array({home})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_TRUE(ctl->getWiFiSettingsForKTRV(false));
    EXPECT_TRUE(fs::exists(checkerRan_));
    EXPECT_TRUE(file_->saved.empty());

    // Without the checker tool nothing runs and no file is there.
    fs::remove(checkerRan_);
    fs::remove(infoPath_);
    fs::remove(checker_);
    ctl = controller(world(Value::array(), Value::array({home})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_FALSE(ctl->getWiFiSettingsForKTRV(false));
    EXPECT_FALSE(fs::exists(infoPath_));
}

TEST_F(WiFiInfo, AKnownWirelessInterfaceWithoutSettingsRunsNoChecker) {
    auto ctl = controller(
        world(Value::array({iface("Corp")}), Value::array({net("Corp", "02:00:00:00:00:01", 6, "wpa2-enterprise")})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_FALSE(ctl->getWiFiSettingsForKTRV(false));
    EXPECT_FALSE(fs::exists(checkerRan_));
    EXPECT_EQ(ctl->wifiInfoOfMac()->targetNetworkDeviceName(), "wlan0");
}

TEST_F(WiFiInfo, TheCheckerRunsOnlyWhenBothPathsAreNamed) {
    struct Case {
        std::optional<std::string> info, checker;
        bool runs;
    } cases[] = {
        {infoPath_.string(), checker_.string(), true},
        {std::nullopt, checker_.string(), false},
        {infoPath_.string(), std::nullopt, false},
        {infoPath_.string(), (dir_ / "missing").string(), false},
    };
    for (const auto& c : cases) {
        fs::remove(checkerRan_);
        QVWiFiInfoOfAP ap(QVWiFiInfoConfig{c.info, c.checker});
        ap.getWiFiInfoFromAP();
        EXPECT_EQ(fs::exists(checkerRan_), c.runs);
    }
}

TEST_F(WiFiInfo, NoControllerWithoutItsParts) {
    auto sim = wlan::SimWlan::fromValue(Value::dict(), clock_);
    auto file = std::make_shared<PlainFile>(infoPath_);
    EXPECT_EQ(QVWiFiInfoController::initWithWirelessWizInfo(std::nullopt, file, sim), nullptr);
    EXPECT_EQ(QVWiFiInfoController::initWithWirelessWizInfo(QVWiFiInfoConfig{}, nullptr, sim), nullptr);
    EXPECT_EQ(QVWiFiInfoOfAP::initWirelessWizInfo(std::nullopt), nullptr);
    // A simulated world that cannot be read gives no wireless backend at all.
    ::setenv(wlan::kSimWorldVariable, (dir_ / "missing.plist").c_str(), 1);
    EXPECT_EQ(QVWiFiInfoController::initWithWirelessWizInfo(QVWiFiInfoConfig{}, file), nullptr);
    ::unsetenv(wlan::kSimWorldVariable);
}

TEST_F(WiFiInfo, SettingsAreReadOnThisSystem) {
    // The wizard's floor names a macOS release; Debian 12 is past it.
    const std::string osRelease = (dir_ / "os-release").string();
    std::ofstream(osRelease) << "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION_ID=\"12\"\n";
    auto version = SystemVersion::current(osRelease);
    ASSERT_TRUE(version);
    EXPECT_EQ(version->major, 12);
    EXPECT_EQ(version->minor, 0);  // "below 7" read literally would refuse it
    auto ctl = controller(world(Value::array({iface("Home")}), Value::array({net("Home", "02:00:00:00:00:01", 6)})));
    ASSERT_NE(ctl, nullptr);
    EXPECT_EQ(show(ctl->getWiFiSettingsForNJU()), "Home|open|none|");
    EXPECT_TRUE(ctl->getWiFiSettingsForKTRV(false));
}
