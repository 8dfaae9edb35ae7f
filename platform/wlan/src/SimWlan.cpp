#include "qv/wlan/SimWlan.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <set>

namespace qv::wlan {

namespace {

std::optional<Ipv4Method> methodFromText(const std::string& text) {
    static const std::pair<const char*, Ipv4Method> table[] = {
        {"dhcp", Ipv4Method::Dhcp},           {"inform", Ipv4Method::Inform}, {"manual", Ipv4Method::Manual},
        {"linklocal", Ipv4Method::LinkLocal}, {"shared", Ipv4Method::Shared}, {"disabled", Ipv4Method::Disabled},
    };
    if (text.empty()) return Ipv4Method::Dhcp;
    for (const auto& [name, m] : table)
        if (text == name) return m;
    return std::nullopt;
}

std::optional<InterfaceMode> modeFromText(const std::string& text) {
    if (text.empty() || text == "station") return InterfaceMode::Station;
    if (text == "ibss") return InterfaceMode::IBSS;
    if (text == "hostap") return InterfaceMode::HostAP;
    if (text == "none") return InterfaceMode::None;
    return std::nullopt;
}

std::optional<unsigned> ciphersFromText(const std::string& text) {
    if (text.empty() || text == "TKIP") return cipher::Tkip;
    if (text == "AES") return cipher::Ccmp;
    if (text == "TKIP,AES" || text == "AES,TKIP") return cipher::Tkip | cipher::Ccmp;
    return std::nullopt;
}

// Fills the beacon's elements the way an access point of that kind sends them.
bool applySecurity(Network& n, const std::string& security, unsigned wpaCiphers) {
    const SecurityElement wpaPsk{true, keymgmt::Psk, wpaCiphers, cipher::Tkip};
    const SecurityElement rsnPsk{true, keymgmt::Psk, cipher::Ccmp, cipher::Ccmp};
    if (security.empty() || security == "none") return true;
    n.privacy = true;
    if (security == "wep") return true;
    if (security == "wpa-personal") {
        n.wpa = wpaPsk;
    } else if (security == "wpa-mixed") {
        n.wpa = {true, keymgmt::Psk, cipher::Tkip | cipher::Ccmp, cipher::Tkip};
        n.rsn = {true, keymgmt::Psk, cipher::Tkip | cipher::Ccmp, cipher::Tkip};
    } else if (security == "wpa2-personal") {
        n.rsn = rsnPsk;
    } else if (security == "wpa3-personal") {
        n.rsn = {true, keymgmt::Sae, cipher::Ccmp, cipher::Ccmp};
    } else if (security == "wpa3-transition") {
        n.rsn = {true, keymgmt::Psk | keymgmt::Sae, cipher::Ccmp, cipher::Ccmp};
    } else if (security == "wpa-enterprise") {
        n.wpa = {true, keymgmt::Ieee8021x, wpaCiphers, cipher::Tkip};
    } else if (security == "wpa2-enterprise") {
        n.rsn = {true, keymgmt::Ieee8021x, cipher::Ccmp, cipher::Ccmp};
    } else {
        return false;
    }
    return true;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

}  // namespace

std::shared_ptr<SimWlan> SimWlan::fromFile(const std::filesystem::path& path, Clock& clock) {
    auto world = Value::readPlistFile(path);
    if (!world) return nullptr;
    return fromValue(*world, clock);
}

std::shared_ptr<SimWlan> SimWlan::fromValue(const Value& world, Clock& clock) {
    if (!world.isDict()) return nullptr;
    std::shared_ptr<SimWlan> sim(new SimWlan(clock));
    sim->scanDelay_ = std::max(0.0, world.getDouble("ScanDelay"));
    sim->joinDelay_ = std::max(0.0, world.getDouble("JoinDelay"));
    sim->available_ = world.getBool("Available", true);
    sim->journalFile_ = world.getString("JournalFile");

    std::set<std::string> bssids;
    for (const auto& item : world.getArray("Networks")) {
        SimNetwork n;
        n.network.ssid = item.getString("SSID");
        n.network.bssid = upper(item.getString("BSSID"));
        n.network.channel = static_cast<int>(item.getInt("Channel"));
        n.network.frequencyMHz = n.network.channel <= 14 ? 2407 + 5 * n.network.channel : 5000 + 5 * n.network.channel;
        n.network.signal = static_cast<int>(item.getInt("Signal", 70));
        auto ciphers = ciphersFromText(item.getString("WPACiphers"));
        if (n.network.ssid.empty() || n.network.bssid.empty() || !ciphers ||
            !applySecurity(n.network, item.getString("Security"), *ciphers) || !bssids.insert(n.network.bssid).second)
            return nullptr;
        n.key = item.getString("Key");
        n.appearsAfter = item.getDouble("AppearsAfter");
        n.goneAfter = item.getDouble("GoneAfter", -1);
        n.joinFailures = static_cast<int>(item.getInt("JoinFailures"));
        n.joinAlwaysFails = item.getBool("JoinAlwaysFails");
        n.joinDelay = item.getDouble("JoinDelay", -1);
        sim->networks_.push_back(std::move(n));
    }

    std::set<std::string> names;
    for (const auto& item : world.getArray("Interfaces")) {
        SimInterface i;
        i.name = item.getString("Name");
        auto mode = modeFromText(item.getString("Mode"));
        auto method = methodFromText(item.getString("IPv4Method"));
        if (i.name.empty() || !mode || !method || !names.insert(i.name).second) return nullptr;
        i.power = item.getBool("Power", true);
        i.mode = *mode;
        i.method = *method;
        i.keyStored = item.getBool("KeyStored", true);
        i.serviceId = item.getString("Service", "wifi-" + i.name);
        const std::string ssid = item.getString("Network"), bssid = upper(item.getString("BSSID"));
        if (!ssid.empty()) {
            for (std::size_t k = 0; k < sim->networks_.size(); ++k) {
                const auto& n = sim->networks_[k].network;
                if (n.ssid == ssid && (bssid.empty() || n.bssid == bssid)) {
                    i.joined = static_cast<int>(k);
                    break;
                }
            }
            if (i.joined < 0) return nullptr;
        }
        sim->interfaces_.push_back(std::move(i));
    }

    if (const Value* list = world.find("Services"); list != nullptr && list->isArray()) {
        for (const auto& item : list->asArray()) {
            SimService s;
            s.id = item.getString("Id");
            s.device = item.getString("Device");
            s.active = item.getBool("Active");
            auto method = methodFromText(item.getString("IPv4Method"));
            if (s.id.empty() || !method) return nullptr;
            s.method = *method;
            sim->services_.push_back(std::move(s));
        }
    } else {
        for (const auto& i : sim->interfaces_) sim->services_.push_back({i.serviceId, i.name, false, i.method});
    }
    return sim;
}

void SimWlan::note(const std::string& line, bool fileOnly) {
    if (!fileOnly) journal_.push_back(line);
    if (journalFile_.empty()) return;
    // Opened for each line, so every line is on disk before the call returns.
    if (std::FILE* f = std::fopen(journalFile_.c_str(), "ae")) {
        std::fprintf(f, "%s\n", line.c_str());
        std::fclose(f);
    }
}

bool SimWlan::visible(const SimNetwork& n) const {
    const double t = std::chrono::duration<double>(clock_.now() - start_).count();
    return t >= n.appearsAfter && (n.goneAfter < 0 || t < n.goneAfter);
}

SimWlan::SimInterface* SimWlan::findInterface(const std::string& name) {
    for (auto& i : interfaces_)
        if (i.name == name) return &i;
    return nullptr;
}

WlanStatus SimWlan::services(std::vector<Service>& out) {
    std::lock_guard lock(mutex_);
    out.clear();
    if (!available_) return WlanStatus::Unavailable;
    for (const auto& s : services_) {
        Service svc{s.id, s.device, false, s.active};
        for (const auto& i : interfaces_) {
            if (i.name != s.device) continue;
            svc.wireless = true;
            // A wireless service is up while its interface is on a network.
            svc.linkActive = i.power && i.joined >= 0 && i.serviceId == s.id;
        }
        out.push_back(std::move(svc));
    }
    return WlanStatus::Ok;
}

WlanStatus SimWlan::interfaces(std::vector<std::string>& out) {
    std::lock_guard lock(mutex_);
    out.clear();
    if (!available_) return WlanStatus::Unavailable;
    for (const auto& i : interfaces_) out.push_back(i.name);
    return WlanStatus::Ok;
}

WlanStatus SimWlan::interfaceState(const std::string& ifname, InterfaceState& out) {
    std::lock_guard lock(mutex_);
    out = {};
    if (!available_) return WlanStatus::Unavailable;
    SimInterface* i = findInterface(ifname);
    if (i == nullptr) return WlanStatus::NoInterface;
    out.name = i->name;
    out.powerOn = i->power;
    if (i->power && i->joined >= 0) {
        out.mode = i->mode;
        out.current = networks_[static_cast<std::size_t>(i->joined)].network;
        out.serviceId = i->serviceId;
    }
    return WlanStatus::Ok;
}

WlanStatus SimWlan::scan(const std::string& ifname, const std::string& ssid, std::vector<Network>& out) {
    out.clear();
    Clock::duration delay{};
    {
        std::lock_guard lock(mutex_);
        if (!available_) return WlanStatus::Unavailable;
        SimInterface* i = findInterface(ifname);
        if (i == nullptr) return WlanStatus::NoInterface;
        if (!i->power) return WlanStatus::PoweredOff;
        note("scan " + ifname + (ssid.empty() ? "" : " " + ssid));
        delay = seconds(scanDelay_);
    }
    // The scan takes its time without holding the world.
    clock_.sleep(delay);
    std::lock_guard lock(mutex_);
    for (const auto& n : networks_)
        if (visible(n) && (ssid.empty() || n.network.ssid == ssid)) out.push_back(n.network);
    return WlanStatus::Ok;
}

WlanStatus SimWlan::currentKey(const std::string& ifname, std::string& key) {
    std::lock_guard lock(mutex_);
    key.clear();
    if (!available_) return WlanStatus::Unavailable;
    SimInterface* i = findInterface(ifname);
    if (i == nullptr) return WlanStatus::NoInterface;
    if (!i->power || i->joined < 0 || !i->keyStored) return WlanStatus::NotFound;
    key = networks_[static_cast<std::size_t>(i->joined)].key;
    return WlanStatus::Ok;
}

WlanStatus SimWlan::ipv4Method(const std::string& serviceId, Ipv4Method& out) {
    std::lock_guard lock(mutex_);
    out = Ipv4Method::Unknown;
    if (!available_) return WlanStatus::Unavailable;
    for (const auto& s : services_) {
        if (s.id != serviceId) continue;
        out = s.method;
        return WlanStatus::Ok;
    }
    return WlanStatus::NotFound;
}

WlanStatus SimWlan::associate(const std::string& ifname, const Network& network, std::string_view key) {
    Clock::duration delay{};
    int target = -1;
    WlanStatus result = WlanStatus::Ok;
    {
        std::lock_guard lock(mutex_);
        if (!available_) return WlanStatus::Unavailable;
        SimInterface* i = findInterface(ifname);
        if (i == nullptr) return WlanStatus::NoInterface;
        if (!i->power) return WlanStatus::PoweredOff;
        const std::string bssid = upper(network.bssid);
        for (std::size_t k = 0; k < networks_.size(); ++k) {
            const auto& n = networks_[k];
            if (n.network.ssid == network.ssid && (bssid.empty() || n.network.bssid == bssid) && visible(n)) {
                target = static_cast<int>(k);
                break;
            }
        }
        std::string line = "join " + ifname + " " + network.ssid + (bssid.empty() ? "" : " " + bssid);
        if (target < 0) {
            note(line + " not-found");
            return WlanStatus::NotFound;
        }
        auto& n = networks_[static_cast<std::size_t>(target)];
        delay = seconds(n.joinDelay >= 0 ? n.joinDelay : joinDelay_);
        ++n.joins;
        if (n.joinAlwaysFails || n.joins <= n.joinFailures) {
            result = WlanStatus::JoinFailed;
            line += " refused";
        } else if (n.network.security() != SecurityMode::None && key != n.key) {
            result = WlanStatus::JoinFailed;
            line += " wrong-key";
        } else {
            line += " ok";
        }
        note(line);
        // Leaving the old network happens at once; the new one is joined
        // when the association completes.
        i->joined = -1;
    }
    clock_.sleep(delay);
    if (result != WlanStatus::Ok) return result;
    std::lock_guard lock(mutex_);
    SimInterface* i = findInterface(ifname);
    if (i == nullptr || !i->power) return WlanStatus::JoinFailed;
    i->joined = target;
    i->mode = InterfaceMode::Station;
    note("on " + ifname + " " + network.ssid, true);
    return WlanStatus::Ok;
}

WlanStatus SimWlan::disassociate(const std::string& ifname) {
    std::lock_guard lock(mutex_);
    if (!available_) return WlanStatus::Unavailable;
    SimInterface* i = findInterface(ifname);
    if (i == nullptr) return WlanStatus::NoInterface;
    note("leave " + ifname);
    i->joined = -1;
    return WlanStatus::Ok;
}

std::vector<std::string> SimWlan::journal() const {
    std::lock_guard lock(mutex_);
    return journal_;
}

void SimWlan::setPower(const std::string& ifname, bool on) {
    std::lock_guard lock(mutex_);
    if (SimInterface* i = findInterface(ifname)) {
        i->power = on;
        if (!on) i->joined = -1;
    }
}

void SimWlan::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

}  // namespace qv::wlan
