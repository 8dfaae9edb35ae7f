#pragma once
// A simulated wireless world: interfaces, services, networks with their
// channels, security and keys, networks that come and go, joins that fail,
// and scans and joins that take time on the given clock (virtual time in
// tests). Built from a property list, so tests and a real binary (through
// QV_WLAN_SIM) can run without a wireless card. Thread-safe.
//
// The property list is a dict:
//   Interfaces  array of dicts:
//     Name        "wlan0"
//     Power       bool, default true
//     Mode        "station" (default), "ibss", "hostap"; "none" when not joined
//     Network     the SSID it is on at the start (optional)
//     BSSID       which access point of that name (optional: the first)
//     Service     its service id, default "wifi-<Name>"
//     IPv4Method  "dhcp" (default), "inform", "manual", "linklocal", "shared", "disabled"
//     KeyStored   bool, default true: the key of its network is stored
//   Services    array of dicts, the service order (optional; default: the
//               interfaces' services): Id, Device, Active (wired only; a
//               wireless one is active while its interface is joined),
//               IPv4Method
//   Networks    array of dicts:
//     SSID, BSSID, Channel (integer), Signal (0-100, default 70)
//     Security    "none" (default), "wep", "wpa-personal", "wpa-mixed",
//                 "wpa2-personal", "wpa3-personal", "wpa3-transition",
//                 "wpa-enterprise", "wpa2-enterprise"
//     WPACiphers  the WPA element's ciphers: "TKIP" (default), "AES", "TKIP,AES"
//     Key         the network's key ("" for none)
//     AppearsAfter, GoneAfter   seconds since the world began
//     JoinFailures  the first n joins fail; JoinAlwaysFails bool
//     JoinDelay   seconds a join takes (default: the world's)
//   ScanDelay, JoinDelay   seconds (default 0)
//   Available   bool, default true: false answers every call Unavailable
//   JournalFile path of a file the journal's lines are appended to as they
//               happen (so another process can follow the world), with a
//               line "on <interface> <SSID>" when a join has completed

#include "qv/Value.h"
#include "qv/wlan/Wlan.h"

#include <filesystem>
#include <map>
#include <mutex>

namespace qv::wlan {

class SimWlan final : public WlanBackend {
public:
    // Null when `world` is not a dict or names a network or interface twice.
    static std::shared_ptr<SimWlan> fromValue(const Value& world, Clock& clock);
    static std::shared_ptr<SimWlan> fromFile(const std::filesystem::path& path, Clock& clock);

    std::string_view backendName() const override { return "simulated"; }
    WlanStatus services(std::vector<Service>& out) override;
    WlanStatus interfaces(std::vector<std::string>& out) override;
    WlanStatus interfaceState(const std::string& ifname, InterfaceState& out) override;
    WlanStatus scan(const std::string& ifname, const std::string& ssid, std::vector<Network>& out) override;
    WlanStatus currentKey(const std::string& ifname, std::string& key) override;
    WlanStatus ipv4Method(const std::string& serviceId, Ipv4Method& out) override;
    WlanStatus associate(const std::string& ifname, const Network& network, std::string_view key) override;
    WlanStatus disassociate(const std::string& ifname) override;

    // What happened, one line per scan, join and leave ("scan wlan0 Name",
    // "join wlan0 Name AA:..:FF ok" / "... refused" / "... wrong-key",
    // "leave wlan0"); keys never appear.
    std::vector<std::string> journal() const;
    // Changes made while running, for tests.
    void setPower(const std::string& ifname, bool on);
    void setAvailable(bool available);

private:
    struct SimNetwork {
        Network network;
        std::string key;
        double appearsAfter = 0;
        double goneAfter = -1;
        int joinFailures = 0;
        bool joinAlwaysFails = false;
        double joinDelay = -1;
        int joins = 0;
    };
    struct SimInterface {
        std::string name;
        bool power = true;
        InterfaceMode mode = InterfaceMode::Station;
        int joined = -1;  // index into networks_
        std::string serviceId;
        Ipv4Method method = Ipv4Method::Dhcp;
        bool keyStored = true;
    };
    struct SimService {
        std::string id, device;
        bool active = false;
        Ipv4Method method = Ipv4Method::Dhcp;
    };

    explicit SimWlan(Clock& clock) : clock_(clock), start_(clock.now()) {}
    bool visible(const SimNetwork& n) const;  // under the lock
    // Under the lock: a journal line, also written to the journal file;
    // `fileOnly` lines go to the file alone.
    void note(const std::string& line, bool fileOnly = false);
    SimInterface* findInterface(const std::string& name);

    Clock& clock_;
    Clock::time_point start_;
    mutable std::mutex mutex_;
    std::vector<SimInterface> interfaces_;
    std::vector<SimService> services_;
    std::vector<SimNetwork> networks_;
    double scanDelay_ = 0, joinDelay_ = 0;
    bool available_ = true;
    std::vector<std::string> journal_;
    std::filesystem::path journalFile_;
};

}  // namespace qv::wlan
