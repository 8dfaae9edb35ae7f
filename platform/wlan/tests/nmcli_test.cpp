// The NetworkManager backend: nmcli's terse output read back, and what is
// asked of nmcli, checked against a recording stand-in (every argument
// vector written down, the passwd-file looked at while it exists).
#include "qv/wlan/NmcliWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace qv::wlan;
namespace fs = std::filesystem;

TEST(NmcliParse, TerseFields) {
    struct Case {
        const char* line;
        std::vector<std::string> fields;
    } cases[] = {
        {"a:b:c", {"a", "b", "c"}},
        {"*:Home:02\\:00\\:00\\:00\\:00\\:01", {"*", "Home", "02:00:00:00:00:01"}},
        {"back\\\\slash:x", {"back\\slash", "x"}},
        {"::", {"", "", ""}},
        {"trailing\\", {"trailing\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(nmcli::splitTerse(c.line), c.fields) << c.line;
}

TEST(NmcliParse, SecurityFlags) {
    struct Case {
        const char* flags;
        SecurityElement element;
    } cases[] = {
        {"(none)", {}},
        {"", {}},
        {"--", {}},
        {"pair_tkip pair_ccmp group_tkip psk", {true, keymgmt::Psk, cipher::Tkip | cipher::Ccmp, cipher::Tkip}},
        {"pair_ccmp group_ccmp sae", {true, keymgmt::Sae, cipher::Ccmp, cipher::Ccmp}},
        {"pair_ccmp group_ccmp 802.1X", {true, keymgmt::Ieee8021x, cipher::Ccmp, cipher::Ccmp}},
        {"pair_wep104 group_wep40", {true, 0, cipher::Wep104, cipher::Wep40}},
    };
    for (const auto& c : cases) EXPECT_EQ(nmcli::parseFlags(c.flags), c.element) << c.flags;
}

TEST(NmcliParse, WifiListGivesNetworksAndTheirSecurity) {
    const std::string out =
        "*:486F6D65:02\\:00\\:00\\:00\\:00\\:0a:Infra:6:2437 MHz:80:WPA1:pair_tkip pair_ccmp group_tkip psk:(none)\n"
        " :54776F3A576F726473203547:02\\:00\\:00\\:00\\:00\\:02:Infra:36:5180 MHz:60:WPA2:(none):pair_ccmp group_ccmp "
        "psk\n"
        " :436166C3A9:02\\:00\\:00\\:00\\:00\\:03:Infra:11:2462 MHz:40:WEP:(none):(none)\n"
        " :4F70656E:02\\:00\\:00\\:00\\:00\\:04:Ad-Hoc:1:2412 MHz:30::(none):(none)\n"
        "garbage line\n"
        " :4E6F4273736964::Infra:1:2412 MHz:30::(none):(none)\n";
    const auto list = nmcli::parseWifiList(out);
    ASSERT_EQ(list.size(), 4u);
    struct Want {
        bool inUse;
        const char* ssid;
        const char* bssid;
        int channel;
        SecurityMode mode;
        bool aes;
    } want[] = {
        {true, "Home", "02:00:00:00:00:0A", 6, SecurityMode::WPAPersonal, true},
        {false, "Two:Words 5G", "02:00:00:00:00:02", 36, SecurityMode::WPA2Personal, false},
        {false, "Café", "02:00:00:00:00:03", 11, SecurityMode::WEP, false},
        {false, "Open", "02:00:00:00:00:04", 1, SecurityMode::None, false},
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(list[i].inUse, want[i].inUse) << i;
        EXPECT_EQ(list[i].network.ssid, want[i].ssid) << i;
        EXPECT_EQ(list[i].network.bssid, want[i].bssid) << i;
        EXPECT_EQ(list[i].network.channel, want[i].channel) << i;
        EXPECT_EQ(list[i].network.security(), want[i].mode) << i;
        EXPECT_EQ(list[i].network.wpaOffersAES(), want[i].aes) << i;
    }
    EXPECT_TRUE(list[3].network.adHoc);

    // A name holding a line break and a made-up row stays one name.
    const std::string evil = "Evil\n*:Home:02\\:00\\:00\\:00\\:00\\:01:Infra:6";
    std::string hexName;
    for (unsigned char c : evil) {
        static const char* digits = "0123456789ABCDEF";
        hexName += digits[c >> 4];
        hexName += digits[c & 15];
    }
    const auto spoof =
        nmcli::parseWifiList(" :" + hexName + ":02\\:00\\:00\\:00\\:00\\:66:Infra:1:2412 MHz:9::(none):(none)\n");
    ASSERT_EQ(spoof.size(), 1u);
    EXPECT_FALSE(spoof[0].inUse);
    EXPECT_EQ(spoof[0].network.ssid, evil);
    // Names that are not hexadecimal are passed over.
    EXPECT_TRUE(nmcli::parseWifiList(" :Home:02\\:00\\:00\\:00\\:00\\:01:Infra:1:2412 MHz:9::(none):(none)\n").empty());
    EXPECT_EQ(nmcli::decodeHex("486f6D65"), "Home");
    EXPECT_EQ(nmcli::decodeHex("486"), std::nullopt);
    EXPECT_EQ(nmcli::decodeHex("zz"), std::nullopt);
    EXPECT_EQ(nmcli::decodeHex(""), "");
    EXPECT_EQ(list[0].network.frequencyMHz, 2437);
}

TEST(NmcliParse, DeviceStatusAndIpv4Method) {
    const auto rows = nmcli::parseDeviceStatus("wlan0:wifi:connected:u-1\neth0:ethernet:unavailable:\nbad\n");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "wlan0");
    EXPECT_EQ(rows[0].connectionUuid, "u-1");
    EXPECT_EQ(rows[1].state, "unavailable");
    EXPECT_EQ(nmcli::parseIpv4Method("auto"), Ipv4Method::Dhcp);
    EXPECT_EQ(nmcli::parseIpv4Method("manual"), Ipv4Method::Manual);
    EXPECT_EQ(nmcli::parseIpv4Method("link-local"), Ipv4Method::LinkLocal);
    EXPECT_EQ(nmcli::parseIpv4Method("shared"), Ipv4Method::Shared);
    EXPECT_EQ(nmcli::parseIpv4Method("disabled"), Ipv4Method::Disabled);
    EXPECT_EQ(nmcli::parseIpv4Method("bogus"), Ipv4Method::Unknown);
}

namespace {

const char* kKey = "s3cret:with colon";

std::string hex(const std::string& text) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A stand-in nmcli: it writes each call's arguments, one per line, after a
// "--call" line, copies what a passwd-file holds and its mode while nmcli
// would read it, and answers from files the test can change.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ / "secrets");
        write("devices", "eth0:ethernet:connected:uuid-eth\nwlan0:wifi:connected:uuid-home\nlo:loopback:unmanaged:\n");
        write("up-exit", "0\n");
        write("list",
              "*:" + hex("Home") +
                  ":02\\:00\\:00\\:00\\:00\\:01:Infra:6:2437 MHz:80:WPA1:pair_tkip pair_ccmp group_tkip psk:(none)\n"
                  " :" +
                  hex("QV Setup") +
                  ":02\\:00\\:00\\:00\\:00\\:99:Infra:1:2412 MHz:70:WPA2:(none):pair_ccmp group_ccmp psk\n");
        const std::string d = dir_.string();
        write(
            "nmcli",
            "#!/bin/sh\n"
            "D='" +
                d +
                "'\n"
                "{ echo --call; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >> \"$D/calls\"\n"
                "prev=''\n"
                "for a in \"$@\"; do\n"
                "  if [ \"$prev\" = passwd-file ]; then\n"
                "    stat -c '%a' \"$a\" >> \"$D/seen\"; stat -c '%a' \"$(dirname \"$a\")\" >> \"$D/seen\";\n"
                "    cat \"$a\" >> \"$D/seen\"; echo \"$a\" >> \"$D/paths\"; fi\n"
                "  prev=\"$a\"\n"
                "done\n"
                "list() { cat \"$D/list\"; }\n"
                "case \"$*\" in\n"
                "  *'device status') cat \"$D/devices\";;\n"
                "  *'device wifi list ifname wlan0 --rescan yes') [ -f \"$D/refuse-rescan\" ] && exit 1; list;;\n"
                "  *'device wifi list ifname wlan0'*) list;;\n"
                "  *'device wifi list'*) exit 10;;\n"
                "  *'-g 802-11-wireless.mode connection show uuid uuid-home') echo infrastructure;;\n"
                "  *'-g 802-11-wireless-security.key-mgmt connection show uuid uuid-home') echo wpa-psk;;\n"
                "  '-s -e no -g 802-11-wireless-security.psk connection show uuid uuid-home') echo '" +
                std::string(kKey) +
                "';;\n"
                "  *'-g ipv4.method connection show uuid uuid-home') echo auto;;\n"
                "  *'-g ipv4.method connection show uuid uuid-eth') echo manual;;\n"
                "  *'-f UUID,TYPE connection show') printf 'uuid-home:802-11-wireless\\nuuid-eth:802-3-ethernet\\n';;\n"
                "  *'-g 802-11-wireless.ssid connection show uuid uuid-home') echo Home;;\n"
                "  *'-g 802-11-wireless.mode connection show uuid uuid-ap') echo ap;;\n"
                "  *'-g 802-11-wireless.ssid connection show uuid uuid-ap') echo 'My Hotspot';;\n"
                "  *'-g 802-11-wireless.channel connection show uuid uuid-ap') echo 11;;\n"
                "  *'-g 802-11-wireless-security.key-mgmt connection show uuid uuid-ap') echo wpa-psk;;\n"
                "  *'-g GENERAL.HWADDR device show wlan0') echo 'aa:bb:cc:00:11:22';;\n"
                "  *'connection up'*) exit \"$(cat \"$D/up-exit\")\";;\n"
                "  'connection add'*|'connection delete'*|'device disconnect'*) ;;\n"
                "  *) exit 10;;\n"
                "esac\n");
        fs::permissions(dir_ / "nmcli", fs::perms::owner_all);
        backend_ = std::make_unique<NmcliWlan>((dir_ / "nmcli").string(), dir_ / "secrets");
    }

    void write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
    std::string read(const std::string& name) {
        std::ifstream in(dir_ / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Each call's argument vector.
    std::vector<std::vector<std::string>> calls() {
        std::vector<std::vector<std::string>> out;
        std::istringstream in(read("calls"));
        for (std::string line; std::getline(in, line);) {
            if (line == "--call")
                out.emplace_back();
            else if (!out.empty())
                out.back().push_back(line);
        }
        return out;
    }
    std::vector<std::vector<std::string>> callsWith(const std::string& word) {
        std::vector<std::vector<std::string>> out;
        for (auto& c : calls())
            if (std::find(c.begin(), c.end(), word) != c.end()) out.push_back(c);
        return out;
    }
    void expectKeyInNoArgument(const std::string& key) {
        for (const auto& c : calls())
            for (const auto& a : c) EXPECT_EQ(a.find(key), std::string::npos) << a;
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::unique_ptr<NmcliWlan> backend_;
};

}  // namespace

TEST_F(StandIn, ServicesInterfacesAndTheCurrentNetwork) {
    std::vector<Service> services;
    ASSERT_EQ(backend_->services(services), WlanStatus::Ok);
    ASSERT_EQ(services.size(), 2u);  // the loopback offers none
    EXPECT_EQ(services[0].id, "uuid-eth");
    EXPECT_FALSE(services[0].wireless);
    EXPECT_EQ(services[1].deviceName, "wlan0");
    EXPECT_TRUE(services[1].wireless);
    EXPECT_TRUE(services[1].linkActive);
    EXPECT_EQ(defaultInterface(*backend_), "wlan0");

    InterfaceState state;
    ASSERT_EQ(backend_->interfaceState("wlan0", state), WlanStatus::Ok);
    EXPECT_TRUE(state.powerOn);
    EXPECT_EQ(state.mode, InterfaceMode::Station);
    EXPECT_EQ(state.serviceId, "uuid-home");
    ASSERT_TRUE(state.current);
    EXPECT_EQ(state.current->ssid, "Home");
    EXPECT_EQ(state.current->bssid, "02:00:00:00:00:01");
    EXPECT_EQ(state.current->security(), SecurityMode::WPAPersonal);
    EXPECT_EQ(backend_->interfaceState("eth0", state), WlanStatus::NoInterface);

    std::string key;
    ASSERT_EQ(backend_->currentKey("wlan0", key), WlanStatus::Ok);
    EXPECT_EQ(key, kKey);  // read as it stands: no escapes, no trimming
    Ipv4Method method;
    ASSERT_EQ(backend_->ipv4Method("uuid-home", method), WlanStatus::Ok);
    EXPECT_EQ(method, Ipv4Method::Dhcp);
    ASSERT_EQ(backend_->ipv4Method("uuid-eth", method), WlanStatus::Ok);
    EXPECT_EQ(method, Ipv4Method::Manual);

    std::vector<Network> found;
    ASSERT_EQ(backend_->scan("wlan0", "QV Setup", found), WlanStatus::Ok);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].channel, 1);
    EXPECT_EQ(backend_->scan("wlan7", "", found), WlanStatus::NoInterface);

    // A refused fresh scan falls back on the list NetworkManager has.
    write("refuse-rescan", "");
    ASSERT_EQ(backend_->scan("wlan0", "QV Setup", found), WlanStatus::Ok);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_EQ(callsWith("auto").size(), 1u);
}

TEST_F(StandIn, TheComputersOwnAccessPointIsItsCurrentNetwork) {
    write("devices", "wlan0:wifi:connected:uuid-ap\n");
    write("list", "");
    InterfaceState state;
    ASSERT_EQ(backend_->interfaceState("wlan0", state), WlanStatus::Ok);
    EXPECT_EQ(state.mode, InterfaceMode::HostAP);
    ASSERT_TRUE(state.current);
    EXPECT_EQ(state.current->ssid, "My Hotspot");
    EXPECT_EQ(state.current->bssid, "AA:BB:CC:00:11:22");
    EXPECT_EQ(state.current->channel, 11);
    EXPECT_EQ(state.current->security(), SecurityMode::WPA2Personal);
}

TEST_F(StandIn, AKnownNetworkIsJoinedWithItsProfileAndTheKeyInAPrivateFile) {
    Network home;
    home.ssid = "Home";
    home.bssid = "02:00:00:00:00:01";
    home.wpa = nmcli::parseFlags("pair_tkip group_tkip psk");
    ASSERT_EQ(backend_->associate("wlan0", home, kKey), WlanStatus::Ok);
    const auto up = callsWith("up");
    ASSERT_EQ(up.size(), 1u);
    const std::vector<std::string> head{"-w",    "30", "connection",        "up",         "uuid", "uuid-home", "ifname",
                                        "wlan0", "ap", "02:00:00:00:00:01", "passwd-file"};
    ASSERT_EQ(up[0].size(), head.size() + 1);
    EXPECT_EQ(std::vector<std::string>(up[0].begin(), up[0].end() - 1), head);
    EXPECT_EQ(read("seen"), "600\n700\n802-11-wireless-security.psk:" + std::string(kKey) + "\n");
    EXPECT_TRUE(callsWith("add").empty());
    expectKeyInNoArgument(kKey);
    // The file and its folder are gone once nmcli has ended.
    EXPECT_FALSE(fs::exists(up[0].back()));
    EXPECT_TRUE(fs::is_empty(dir_ / "secrets"));
}

TEST_F(StandIn, ANewNetworkGetsAProfileOfOurOwnThatAFailedJoinRemoves) {
    const std::string key = "setup-key-123";
    Network setup;
    setup.ssid = "QV Setup";
    setup.rsn = nmcli::parseFlags("pair_ccmp group_ccmp psk");
    write("up-exit", "4\n");
    EXPECT_EQ(backend_->associate("wlan0", setup, key), WlanStatus::JoinFailed);
    const auto add = callsWith("add"), del = callsWith("delete");
    ASSERT_EQ(add.size(), 1u);
    ASSERT_EQ(del.size(), 1u);
    auto after = [](const std::vector<std::string>& c, const std::string& word) {
        auto it = std::find(c.begin(), c.end(), word);
        return it != c.end() && it + 1 != c.end() ? *(it + 1) : std::string();
    };
    const std::string uuid = after(add[0], "connection.uuid");
    EXPECT_EQ(uuid.size(), 36u);
    EXPECT_EQ(after(add[0], "802-11-wireless.ssid"), "QV Setup");
    EXPECT_EQ(after(add[0], "802-11-wireless-security.key-mgmt"), "wpa-psk");
    EXPECT_EQ(after(add[0], "connection.autoconnect"), "no");
    EXPECT_EQ(after(del[0], "uuid"), uuid);
    EXPECT_EQ(read("seen"), "600\n700\n802-11-wireless-security.psk:" + key + "\n");
    expectKeyInNoArgument(key);
    EXPECT_TRUE(fs::is_empty(dir_ / "secrets"));
}

TEST_F(StandIn, LeavingANetworkJoinedThroughOurProfileRemovesIt) {
    Network setup;
    setup.ssid = "QV Setup";
    setup.rsn = nmcli::parseFlags("pair_ccmp group_ccmp psk");
    ASSERT_EQ(backend_->associate("wlan0", setup, "setup-key-123"), WlanStatus::Ok);
    const auto add = callsWith("add");
    ASSERT_EQ(add.size(), 1u);
    const std::string uuid = *(std::find(add[0].begin(), add[0].end(), "connection.uuid") + 1);
    write("devices", "wlan0:wifi:connected:" + uuid + "\n");
    ASSERT_EQ(backend_->disassociate("wlan0"), WlanStatus::Ok);
    ASSERT_EQ(callsWith("disconnect").size(), 1u);
    const auto del = callsWith("delete");
    ASSERT_EQ(del.size(), 1u);
    EXPECT_EQ(del[0].back(), uuid);

    // The user's own profile is left alone.
    write("devices", "wlan0:wifi:connected:uuid-home\n");
    ASSERT_EQ(backend_->disassociate("wlan0"), WlanStatus::Ok);
    EXPECT_EQ(callsWith("delete").size(), 1u);
}

TEST_F(StandIn, OpenNetworksPassNoFileAndUnsafeTextsAreRefused) {
    Network open;
    open.ssid = "Cafe";
    ASSERT_EQ(backend_->associate("wlan0", open, ""), WlanStatus::Ok);
    EXPECT_TRUE(callsWith("passwd-file").empty());
    EXPECT_EQ(callsWith("802-11-wireless-security.key-mgmt").size(), 0u);

    Network secured;
    secured.ssid = "Home";
    secured.rsn = nmcli::parseFlags("pair_ccmp group_ccmp psk");
    const auto before = calls().size();
    struct Case {
        const char* ifname;
        std::string ssid;
        std::string key;
    } cases[] = {
        {"wlan0", "Home", "line\nbreak"}, {"wlan0", "Home", std::string("nul\0byte", 8)},
        {"wlan0", "Ho\nme", "goodkey1"},  {"wlan0", "", "goodkey1"},
        {"-wlan0", "Home", "goodkey1"},   {"wlan0", "Home", ""},  // a secured network needs its key
    };
    for (const auto& c : cases) {
        secured.ssid = c.ssid;
        EXPECT_EQ(backend_->associate(c.ifname, secured, c.key), WlanStatus::BadArgument) << c.ssid;
    }
    EXPECT_EQ(calls().size(), before);
}

TEST(NmcliBackend, NoNmcliOrNoNetworkManagerIsUnavailable) {
    NmcliWlan missing("/nonexistent/nmcli");
    std::vector<std::string> names;
    EXPECT_EQ(missing.interfaces(names), WlanStatus::Unavailable);
    EXPECT_EQ(defaultInterface(missing), std::nullopt);

    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const fs::path script = tmp / "nmcli";
    std::ofstream(script) << "#!/bin/sh\necho 'Error: NetworkManager is not running.' >&2\nexit 8\n";
    fs::permissions(script, fs::perms::owner_all);
    NmcliWlan notRunning(script.string());
    std::vector<Service> services;
    EXPECT_EQ(notRunning.services(services), WlanStatus::Unavailable);
    Network n;
    n.ssid = "Home";
    EXPECT_EQ(notRunning.associate("wlan0", n, ""), WlanStatus::Unavailable);
}
