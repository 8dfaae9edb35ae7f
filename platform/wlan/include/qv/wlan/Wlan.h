#pragma once
// The computer's wireless networking: its network services in order, its
// wireless interfaces, the network an interface is on and that network's
// stored key, scans, joins and leaves. Backends: NetworkManager through
// nmcli (NmcliWlan.h) and a simulated world for tests and for running
// without a wireless card (SimWlan.h); openWlan() picks one at run time.
// Knows nothing of printers. Keys are never logged.

#include "qv/Clock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::wlan {

enum class WlanStatus {
    Ok = 0,
    NoInterface,  // no such wireless interface (or none at all)
    NotFound,     // no such network, service or stored key
    Unavailable,  // the wireless service cannot be reached (not running, not installed)
    PoweredOff,   // the interface's radio is off
    BadArgument,  // a name or key that cannot be passed on safely
    JoinFailed,   // the association was refused or timed out
    Failed,       // anything else
};
const char* toString(WlanStatus s);

// Security of a network or an association, numbered as the wizard's
// settings table expects (the macOS wireless framework's numbering).
enum class SecurityMode : int {
    None = 0,
    WEP = 1,
    WPAPersonal = 2,
    WPAPersonalMixed = 3,
    WPA2Personal = 4,
    Personal = 5,
    DynamicWEP = 6,
    WPAEnterprise = 7,
    WPAEnterpriseMixed = 8,
    WPA2Enterprise = 9,
    Enterprise = 10,
    WPA3Personal = 11,
    WPA3Enterprise = 12,
    WPA3Transition = 13,
    Unknown = -1,
};

// Mode of an interface (same numbering): not associated, a station on an
// access point, ad hoc, or the computer is itself the access point.
enum class InterfaceMode : int { None = 0, Station = 1, IBSS = 2, HostAP = 3 };

// Key management and cipher bits of one security element of a beacon
// (the WPA element or the RSN element).
namespace keymgmt {
inline constexpr unsigned Psk = 1, Ieee8021x = 2, Sae = 4, Owe = 8;
}
namespace cipher {
inline constexpr unsigned Wep40 = 1, Wep104 = 2, Tkip = 4, Ccmp = 8;
}

struct SecurityElement {
    bool present = false;
    unsigned keyMgmt = 0;   // keymgmt bits
    unsigned pairwise = 0;  // cipher bits
    unsigned group = 0;     // cipher bits
    friend bool operator==(const SecurityElement&, const SecurityElement&) = default;
};

struct Network {
    std::string ssid;
    std::string bssid;  // "AA:BB:CC:DD:EE:FF", upper case
    int channel = 0;
    int frequencyMHz = 0;
    int signal = 0;        // 0 to 100
    bool privacy = false;  // encrypted (WEP when no element is present)
    bool adHoc = false;
    SecurityElement wpa;  // WPA (version 1) element
    SecurityElement rsn;  // RSN (WPA2/WPA3) element

    // The security a station associates with: personal modes take the
    // pre-shared key; an RSN element offering both a pre-shared key and
    // SAE is joined with the pre-shared key.
    SecurityMode security() const;
    // True when the WPA element offers AES (CCMP), as pairwise or group cipher.
    bool wpaOffersAES() const;
};

// A network service: one configured connection on one device, in the
// system's order of preference.
struct Service {
    std::string id;          // stable identifier (a connection profile's UUID)
    std::string deviceName;  // "wlan0", "eth0"
    bool wireless = false;
    bool linkActive = false;  // the device is up and connected
};

enum class Ipv4Method { Unknown, Dhcp, Inform, Manual, LinkLocal, Shared, Disabled };
const char* toString(Ipv4Method m);

struct InterfaceState {
    std::string name;
    bool powerOn = false;
    InterfaceMode mode = InterfaceMode::None;
    std::optional<Network> current;  // the network it is associated with
    std::string serviceId;           // the service in use, empty when none
};

class WlanBackend {
public:
    virtual ~WlanBackend() = default;
    virtual std::string_view backendName() const = 0;

    // Every network service, wired and wireless, in the system's order.
    virtual WlanStatus services(std::vector<Service>& out) = 0;
    // The wireless interfaces; the first is the default one.
    virtual WlanStatus interfaces(std::vector<std::string>& out) = 0;
    virtual WlanStatus interfaceState(const std::string& ifname, InterfaceState& out) = 0;
    // Networks the interface sees now; with `ssid`, only those of that name.
    virtual WlanStatus scan(const std::string& ifname, const std::string& ssid, std::vector<Network>& out) = 0;
    // The stored key of the network the interface is on ("" for an open one).
    virtual WlanStatus currentKey(const std::string& ifname, std::string& key) = 0;
    virtual WlanStatus ipv4Method(const std::string& serviceId, Ipv4Method& out) = 0;
    // Joins `network` (its name, and its access point when `bssid` is set)
    // with `key` ("" for an open network). Blocks until joined or refused.
    virtual WlanStatus associate(const std::string& ifname, const Network& network, std::string_view key) = 0;
    virtual WlanStatus disassociate(const std::string& ifname) = 0;
};

// The first wireless interface, or none.
std::optional<std::string> defaultInterface(WlanBackend& backend);

// The environment variable that selects the simulated world: the path of
// its property list (SimWlan.h). Unset or empty: NetworkManager.
inline constexpr const char* kSimWorldVariable = "QV_WLAN_SIM";

// The backend for this run: the simulated world named by QV_WLAN_SIM,
// sleeping through `clock`; else NetworkManager through nmcli. Null when the
// named world cannot be read (a run meant to be simulated never touches the
// real network).
std::shared_ptr<WlanBackend> openWlan(Clock& clock = Clock::system());

}  // namespace qv::wlan
