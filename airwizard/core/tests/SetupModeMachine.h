#pragma once
// A machine in its wireless setup mode, for real: snmpd as the machine on
// its link-local setup network, with a pass_persist agent that logs every
// set in arrival order, published by an avahi-daemon of its own; the
// computer's side is a second namespace with its own avahi-daemon on the
// process's bus address. The wizard's settings (the key table the agent
// expects, and whatever a test adds) are written to a private
// XDG_CONFIG_HOME for the object's lifetime. Every process is stopped by
// its id and the namespaces go with the object. Needs root.
//
// In-process code talks to the machine from a thread inside the client
// namespace (EnterClient); a program runs there with
//   ip netns exec <clientNetns()> env DBUS_SYSTEM_BUS_ADDRESS=<busAddress()>
//       XDG_CONFIG_HOME=<configHome()> program ...

#include "AvahiPeers.h"
#include "SnmpPeers.h"
#include "qv/Process.h"
#include "qv/Value.h"
#include "qvtest/TempDir.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#ifndef QVAW_SETUPMODE_AGENT
#error "QVAW_SETUPMODE_AGENT: link qv_airwizard_setupmode"
#endif

namespace qvawtest {

using Bytes = qv::Value::Bytes;

// The machine's private MIB.
inline const std::string kEnterprise = ".1.3.6.1.4.1.32473";
inline const Bytes kMachineMAC{0x00, 0x80, 0x77, 0x12, 0xab, 0x34};
// The wireless interface's index the machine reports.
inline constexpr int kMachineWLanIndex = 3;

// The key table the tests give the wizard (and the agent expects).
inline Bytes testKeyTable() {
    Bytes t;
    for (int i = 0; i < 16; ++i) t.push_back(static_cast<std::uint8_t>(0x80 + i * 7));
    return t;
}

inline Bytes scrambled(const Bytes& key) {
    const Bytes t = testKeyTable();
    Bytes out;
    for (std::size_t i = 0; i < key.size(); ++i) out.push_back(key[i] ^ t[i % 16]);
    return out;
}

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One set as the machine's agent logged it.
struct LoggedSet {
    std::string oid;
    std::string type;
    Bytes octets;
    std::int64_t integer = 0;
    friend bool operator==(const LoggedSet&, const LoggedSet&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const LoggedSet& s) {
    os << s.oid << " " << s.type;
    if (s.type == "integer") return os << " " << s.integer;
    for (auto b : s.octets) os << " " << std::hex << int(b) << std::dec;
    return os;
}

inline LoggedSet integerSet(const std::string& oid, std::int64_t v) { return {oid, "integer", {}, v}; }
inline LoggedSet octetsSet(const std::string& oid, Bytes v) { return {oid, "octets", std::move(v), 0}; }

// "<oid> integer 5", "<oid> string "text"", "<oid> octet "00 80 77"".
inline std::vector<LoggedSet> readSets(const std::filesystem::path& file) {
    std::vector<LoggedSet> sets;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        LoggedSet set;
        std::string type;
        s >> set.oid >> type;
        std::string rest;
        std::getline(s, rest);
        if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
        if (type == "integer") {
            set.type = "integer";
            set.integer = std::stoll(rest);
        } else {
            set.type = "octets";
            if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
            if (type == "octet") {
                std::istringstream hex(rest);
                std::string byte;
                while (hex >> byte) set.octets.push_back(static_cast<std::uint8_t>(std::stoul(byte, nullptr, 16)));
            } else {
                set.octets = bytesOf(rest);
            }
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

// The sets a whole successful setting sends before and after the access
// point's own.
inline std::vector<LoggedSet> optionSets(const std::string& ssid) {
    const std::string& E = kEnterprise;
    return {octetsSet(E + ".2.4.3.1.101.1.0", kMachineMAC), integerSet(E + ".2.4.3.100.11.1.2.0", 5),
            octetsSet(E + ".2.4.3.100.11.1.3.0", bytesOf(ssid)), integerSet(E + ".2.4.3.100.11.1.4.0", 1)};
}

inline std::vector<LoggedSet> closingSets() {
    const std::string& E = kEnterprise;
    return {integerSet(E + ".2.4.4.1240.5.2.1.1.4." + std::to_string(kMachineWLanIndex), 0),
            octetsSet(E + ".2.4.3.1240.5.2.12.0", kMachineMAC), integerSet(E + ".2.4.3.100.11.11.21.0", 10)};
}

// What is wrong with the sets a machine was given by a whole automatic
// setting for the network `ssid` with `key`: the option sets first, the key
// scrambled by the table after them, the closing sets last. "" when right.
inline std::string wrongWithSettingSets(const std::vector<LoggedSet>& sets, const std::string& ssid,
                                        const std::string& key) {
    const auto options = optionSets(ssid), closing = closingSets();
    if (sets.size() < options.size() + closing.size() + 1) return "too few sets";
    if (!std::equal(options.begin(), options.end(), sets.begin())) return "the option sets are not first";
    if (!std::equal(closing.begin(), closing.end(), sets.end() - static_cast<std::ptrdiff_t>(closing.size())))
        return "the closing sets are not last";
    const LoggedSet keySet = octetsSet(kEnterprise + ".2.4.3.100.11.11.102.1.0", scrambled(bytesOf(key)));
    if (std::find(sets.begin(), sets.end(), keySet) == sets.end()) return "no set of the scrambled key";
    return {};
}

struct MachineOptions {
    std::string machineAddress = "169.254.10.1";
    std::string clientAddress = "169.254.10.2";
    std::string prefix = "16";
    std::string community = "bluvarex";
    int activeInterface = 2;
    // An OID whose sets the agent refuses ("-": none).
    std::string refuse = "-";
    bool snmpd = true;
    std::string manufacturer = "Quorvel";
    std::string model = "ML-2000";
    // More entries of the wizard's settings ("WLANKeyTable" is always the
    // test table).
    qv::Value settings = qv::Value::dict();
};

class SetupModeMachine {
public:
    explicit SetupModeMachine(const MachineOptions& o = {}) { ok_ = open(o); }
    ~SetupModeMachine() {
        publisher_.reset();
        machineDaemon_.reset();
        clientDaemon_.reset();
        snmpd_.reset();
        machine_.reset();
        client_.reset();
        if (oldConfig_)
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    SetupModeMachine(const SetupModeMachine&) = delete;
    SetupModeMachine& operator=(const SetupModeMachine&) = delete;

    static bool possible() { return ::geteuid() == 0; }
    bool ok() const { return ok_; }
    // What failed, when not ok().
    const std::string& why() const { return why_; }

    const std::string& clientNetns() const { return client_->name(); }
    const std::string& machineNetns() const { return machine_->name(); }
    std::string busAddress() const { return qvavahitest::processBusAddress(); }
    std::filesystem::path configHome() const { return settings_.path(); }
    std::filesystem::path setLog() const { return work_.path() / "sets.log"; }
    std::vector<LoggedSet> sets() const { return readSets(setLog()); }
    std::string snmpdLog() const { return snmpd_ ? snmpd_->log() : std::string(); }

    // The calling thread in the client namespace, on the client's bus.
    class EnterClient {
    public:
        explicit EnterClient(const SetupModeMachine& m) : in_(m.clientNetns()) {}
        bool ok() const { return in_.ok(); }

    private:
        qvtest::InNetns in_;
        qvavahitest::UseBus bus_;
    };

private:
    static bool run(const std::vector<std::string>& argv) { return qv::Process::run(argv).status.success(); }

    bool fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    bool open(const MachineOptions& o) {
        if (!possible()) return fail("needs root for network namespaces");
        if (const char* old = ::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", settings_.path().c_str(), 1);
        qv::Value settings = o.settings.isDict() ? o.settings : qv::Value::dict();
        settings.set("WLANKeyTable", testKeyTable());
        if (!qv::Value::writePlistFile(settings_.path() / "com.ZLT.airwizard.plist", settings))
            return fail("cannot write the settings");

        client_.emplace();
        machine_.emplace();
        if (!client_->ok() || !machine_->ok()) return fail("no namespaces");
        const std::string c = client_->name(), m = machine_->name();
        if (!run({"ip", "-n", c, "link", "add", "awc0", "type", "veth", "peer", "name", "awm0", "netns", m}) ||
            !run({"ip", "-n", c, "addr", "add", o.clientAddress + "/" + o.prefix, "dev", "awc0"}) ||
            !run({"ip", "-n", m, "addr", "add", o.machineAddress + "/" + o.prefix, "dev", "awm0"}) ||
            !run({"ip", "-n", c, "link", "set", "awc0", "up"}) || !run({"ip", "-n", m, "link", "set", "awm0", "up"}))
            return fail("cannot link the namespaces");

        if (o.snmpd) {
            const std::string config =
                "agentAddress udp:" + o.machineAddress + ":161\n" + "rwcommunity " + o.community + "\n" +
                "override .1.3.6.1.2.1.2.2.1.6.1 octet_str 0x00807712ab34\n" + "pass_persist " + kEnterprise +
                ".2 " QVAW_SETUPMODE_AGENT " " + setLog().string() + " " + std::to_string(o.activeInterface) + " " +
                std::to_string(kMachineWLanIndex) + " " + o.refuse + "\n";
            snmpd_.emplace(*machine_, config);
            if (!snmpd_->ok()) return fail("snmpd: " + snmpd_->log());
        }
        std::string bus = qvavahitest::processBusAddress();
        bus.erase(0, std::string("unix:path=").size());
        const std::string tag = std::to_string(::getpid());
        clientDaemon_.emplace(c, std::vector<std::string>{"awc0"}, false, "qvawc" + tag, bus);
        if (!clientDaemon_->ok()) return fail("client avahi-daemon: " + clientDaemon_->log());
        machineDaemon_.emplace(m, std::vector<std::string>{"awm0"}, false, "qvawm" + tag);
        if (!machineDaemon_->ok()) return fail("machine avahi-daemon: " + machineDaemon_->log());
        publisher_.emplace(*machineDaemon_, "QV Setup " + tag, "_pdl-datastream._tcp", 9100,
                           std::vector<std::string>{"usb_MFG=" + o.manufacturer, "usb_MDL=" + o.model,
                                                    "pdl=application/octet-stream"});
        if (!publisher_->ok()) return fail("avahi-publish");
        return true;
    }

    bool ok_ = false;
    std::string why_;
    qvtest::TempDir work_, settings_;
    std::optional<std::string> oldConfig_;
    std::optional<qvsnmptest::NetNamespace> client_, machine_;
    std::optional<qvsnmptest::Snmpd> snmpd_;
    std::optional<qvavahitest::AvahiDaemon> clientDaemon_, machineDaemon_;
    std::optional<qvavahitest::Publisher> publisher_;
};

// The simulated wireless world's journal (its JournalFile), as the
// automatic route's tests read it: the lines from the first join of the
// setup network `setupName` on wlan0 on, and the last "on ..." line (where
// the computer ended up).
inline std::vector<std::string> journalFromSetupJoin(const std::vector<std::string>& journal,
                                                     const std::string& setupName) {
    const std::string join = "join wlan0 " + setupName;
    for (auto it = journal.begin(); it != journal.end(); ++it)
        if (it->rfind(join, 0) == 0) return {it, journal.end()};
    return {};
}
inline std::string journalLastOn(const std::vector<std::string>& journal) {
    for (auto it = journal.rbegin(); it != journal.rend(); ++it)
        if (it->rfind("on ", 0) == 0) return *it;
    return {};
}

}  // namespace qvawtest
