#pragma once
// The wireless backend over NetworkManager: nmcli run with an argument
// vector (never a shell) in terse mode. A key goes to nmcli only through a
// passwd-file of mode 0600 in a private folder of mode 0700, removed once
// nmcli has ended; it is never an argument and never logged. Profiles it
// has to add for a network it joins are its own (named "qv-join ...", not
// connected automatically) and are deleted again when it leaves them or
// the join fails.

#include "qv/wlan/Wlan.h"

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace qv::wlan {

namespace nmcli {

// One line of terse output split at its unescaped colons, "\:" and "\\"
// read back.
std::vector<std::string> splitTerse(std::string_view line);

// "pair_tkip pair_ccmp group_tkip psk" -> the element; "(none)", "--" or
// "" -> not present.
SecurityElement parseFlags(std::string_view flags);

struct ListedNetwork {
    bool inUse = false;
    Network network;
};
// Output of `-t -f IN-USE,SSID-HEX,BSSID,MODE,CHAN,FREQ,SIGNAL,SECURITY,WPA-FLAGS,RSN-FLAGS
// device wifi list`. Names come in hexadecimal: a name is any 32 bytes a
// neighbour chooses, line breaks included, and must not make a line of its
// own. Lines of another shape are passed over.
std::vector<ListedNetwork> parseWifiList(std::string_view output);
inline constexpr const char* kWifiListFields =
    "IN-USE,SSID-HEX,BSSID,MODE,CHAN,FREQ,SIGNAL,SECURITY,WPA-FLAGS,RSN-FLAGS";
// "486F6D65" -> "Home"; none for an odd length or a non-hex digit.
std::optional<std::string> decodeHex(std::string_view hex);

struct DeviceRow {
    std::string name, type, state, connectionUuid;
};
// Output of `-t -f DEVICE,TYPE,STATE,CON-UUID device status`.
std::vector<DeviceRow> parseDeviceStatus(std::string_view output);
inline constexpr const char* kDeviceFields = "DEVICE,TYPE,STATE,CON-UUID";

// ipv4.method of a profile: "auto", "manual", "link-local", "shared", "disabled".
Ipv4Method parseIpv4Method(std::string_view text);

}  // namespace nmcli

class NmcliWlan final : public WlanBackend {
public:
    // `program`: the nmcli to run (looked up in PATH without a "/");
    // `secretsBase`: where the private passwd-file folders are made
    // (default: $XDG_RUNTIME_DIR, else the temporary folder).
    explicit NmcliWlan(std::string program = "nmcli", std::filesystem::path secretsBase = {});

    std::string_view backendName() const override { return "networkmanager"; }
    WlanStatus services(std::vector<Service>& out) override;
    WlanStatus interfaces(std::vector<std::string>& out) override;
    WlanStatus interfaceState(const std::string& ifname, InterfaceState& out) override;
    WlanStatus scan(const std::string& ifname, const std::string& ssid, std::vector<Network>& out) override;
    WlanStatus currentKey(const std::string& ifname, std::string& key) override;
    WlanStatus ipv4Method(const std::string& serviceId, Ipv4Method& out) override;
    WlanStatus associate(const std::string& ifname, const Network& network, std::string_view key) override;
    WlanStatus disassociate(const std::string& ifname) override;

    // How long nmcli may wait for a join (its --wait), in seconds.
    void setJoinWait(int seconds) { joinWait_ = seconds; }

private:
    struct Run {
        bool started = false;
        int exitCode = -1;
        std::string output;
    };
    Run run(const std::vector<std::string>& args);
    static WlanStatus statusOf(const Run& r, WlanStatus notFound);
    WlanStatus devices(std::vector<nmcli::DeviceRow>& out);
    WlanStatus profileValue(const std::string& uuid, const std::string& field, bool secret, std::string& out);
    WlanStatus findProfile(const std::string& ssid, std::string& uuid);
    std::optional<Network> ownAccessPoint(const std::string& ifname, const std::string& uuid);
    WlanStatus activate(const std::string& uuid, const std::string& ifname, const std::string& bssid,
                        const std::string& secretField, std::string_view key);

    std::string program_;
    std::filesystem::path secretsBase_;
    int joinWait_ = 30;
    std::mutex mutex_;
    std::set<std::string> ownProfiles_;
};

}  // namespace qv::wlan
