#include "qv/wlan/NmcliWlan.h"

#include "qv/Process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace qv::wlan {

namespace nmcli {

std::vector<std::string> splitTerse(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\\' && i + 1 < line.size()) {
            fields.back() += line[++i];
        } else if (c == ':') {
            fields.emplace_back();
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

SecurityElement parseFlags(std::string_view flags) {
    SecurityElement e;
    std::size_t pos = 0;
    while (pos < flags.size()) {
        std::size_t end = flags.find(' ', pos);
        if (end == std::string_view::npos) end = flags.size();
        const std::string_view word = flags.substr(pos, end - pos);
        pos = end + 1;
        static const std::pair<const char*, unsigned> ciphers[] = {
            {"wep40", cipher::Wep40}, {"wep104", cipher::Wep104}, {"tkip", cipher::Tkip}, {"ccmp", cipher::Ccmp}};
        bool known = true;
        if (word == "psk") {
            e.keyMgmt |= keymgmt::Psk;
        } else if (word == "802.1X") {
            e.keyMgmt |= keymgmt::Ieee8021x;
        } else if (word == "sae") {
            e.keyMgmt |= keymgmt::Sae;
        } else if (word == "owe" || word == "owe_tm") {
            e.keyMgmt |= keymgmt::Owe;
        } else if (word.starts_with("pair_") || word.starts_with("group_")) {
            const bool pair = word.starts_with("pair_");
            const std::string_view name = word.substr(pair ? 5 : 6);
            known = false;
            for (const auto& [n, bit] : ciphers) {
                if (name != n) continue;
                (pair ? e.pairwise : e.group) |= bit;
                known = true;
            }
        } else {
            known = false;
        }
        if (known) e.present = true;
    }
    return e;
}

std::optional<std::string> decodeHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

std::vector<ListedNetwork> parseWifiList(std::string_view output) {
    std::vector<ListedNetwork> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        const auto f = splitTerse(output.substr(pos, end - pos));
        pos = end + 1;
        if (f.size() != 10) continue;
        ListedNetwork l;
        l.inUse = f[0] == "*";
        Network& n = l.network;
        auto ssid = decodeHex(f[1]);
        if (!ssid) continue;
        n.ssid = std::move(*ssid);
        n.bssid = f[2];
        for (auto& c : n.bssid)
            if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
        n.adHoc = f[3] == "Ad-Hoc";
        n.channel = std::atoi(f[4].c_str());
        n.frequencyMHz = std::atoi(f[5].c_str());  // "2437 MHz"
        n.signal = std::atoi(f[6].c_str());
        n.wpa = parseFlags(f[8]);
        n.rsn = parseFlags(f[9]);
        n.privacy = n.wpa.present || n.rsn.present || f[7].find("WEP") != std::string::npos;
        if (n.bssid.empty()) continue;
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<DeviceRow> parseDeviceStatus(std::string_view output) {
    std::vector<DeviceRow> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        std::size_t end = output.find('\n', pos);
        if (end == std::string_view::npos) end = output.size();
        auto f = splitTerse(output.substr(pos, end - pos));
        pos = end + 1;
        if (f.size() != 4 || f[0].empty()) continue;
        out.push_back({std::move(f[0]), std::move(f[1]), std::move(f[2]), std::move(f[3])});
    }
    return out;
}

Ipv4Method parseIpv4Method(std::string_view text) {
    if (text == "auto") return Ipv4Method::Dhcp;
    if (text == "manual") return Ipv4Method::Manual;
    if (text == "link-local") return Ipv4Method::LinkLocal;
    if (text == "shared") return Ipv4Method::Shared;
    if (text == "disabled") return Ipv4Method::Disabled;
    return Ipv4Method::Unknown;
}

}  // namespace nmcli

namespace {

std::string chompOne(std::string s) {
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

bool connected(const std::string& state) { return state.starts_with("connected"); }

std::string newUuid() {
    unsigned char b[16] = {};
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const bool ok = ::read(fd, b, sizeof b) == static_cast<ssize_t>(sizeof b);
    ::close(fd);
    if (!ok) return {};
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// A passwd-file in a folder of its own, both readable by us alone, gone
// with the object.
class SecretFile {
public:
    SecretFile(const std::filesystem::path& base, const std::string& field, std::string_view key) {
        std::string tmpl = (base / "qvwlan-XXXXXX").string();
        if (::mkdtemp(tmpl.data()) == nullptr) return;
        folder_ = tmpl;
        path_ = folder_ + "/secrets";
        const int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return;
        std::string line = field + ":";
        line.append(key);
        line += '\n';
        bool written = ::fchmod(fd, 0600) == 0;
        for (std::size_t off = 0; written && off < line.size();) {
            const ssize_t n = ::write(fd, line.data() + off, line.size() - off);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0)
                written = false;
            else
                off += static_cast<std::size_t>(n);
        }
        // Wipe our copy of the line before it is freed.
        for (auto& c : line) c = '\0';
        ok_ = ::close(fd) == 0 && written;
    }
    ~SecretFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!folder_.empty()) ::rmdir(folder_.c_str());
    }
    SecretFile(const SecretFile&) = delete;
    SecretFile& operator=(const SecretFile&) = delete;
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string folder_, path_;
    bool ok_ = false;
};

std::filesystem::path defaultSecretsBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) return runtime;
    }
    std::error_code ec;
    auto tmp = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : tmp;
}

// nmcli's exit codes.
constexpr int kExitCannotRun = 126, kExitNoProgram = 127;  // env's own
constexpr int kExitInput = 2, kExitTimeout = 3, kExitActivation = 4, kExitNotRunning = 8, kExitNotFound = 10;

}  // namespace

NmcliWlan::NmcliWlan(std::string program, std::filesystem::path secretsBase)
    : program_(std::move(program)), secretsBase_(secretsBase.empty() ? defaultSecretsBase() : std::move(secretsBase)) {}

NmcliWlan::Run NmcliWlan::run(const std::vector<std::string>& args) {
    // A fixed locale keeps nmcli's words untranslated and its SSIDs in UTF-8.
    std::vector<std::string> argv{"env", "LC_ALL=C.UTF-8", "LANGUAGE=", program_};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.captureStdout = true;
    RunResult r = Process::run(argv, options);
    Run out;
    out.started = r.status.error == 0;
    out.exitCode = r.status.exited() ? r.status.exitCode : -1;
    out.output = std::move(r.output);
    return out;
}

WlanStatus NmcliWlan::statusOf(const Run& r, WlanStatus notFound) {
    if (!r.started) return WlanStatus::Unavailable;
    switch (r.exitCode) {
    case kExitCannotRun:
    case kExitNoProgram: return WlanStatus::Unavailable;
    case 0: return WlanStatus::Ok;
    case kExitNotRunning: return WlanStatus::Unavailable;
    case kExitNotFound: return notFound;
    case kExitInput: return WlanStatus::BadArgument;
    case kExitTimeout:
    case kExitActivation: return WlanStatus::JoinFailed;
    default: return WlanStatus::Failed;
    }
}

WlanStatus NmcliWlan::devices(std::vector<nmcli::DeviceRow>& out) {
    out.clear();
    Run r = run({"-t", "-e", "yes", "-f", nmcli::kDeviceFields, "device", "status"});
    if (WlanStatus s = statusOf(r, WlanStatus::NotFound); s != WlanStatus::Ok) return s;
    out = nmcli::parseDeviceStatus(r.output);
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::services(std::vector<Service>& out) {
    out.clear();
    std::vector<nmcli::DeviceRow> rows;
    if (WlanStatus s = devices(rows); s != WlanStatus::Ok) return s;
    // NetworkManager lists devices best first; a device without a profile in
    // use offers no service.
    for (const auto& row : rows) {
        if (row.type == "loopback" || row.connectionUuid.empty()) continue;
        out.push_back({row.connectionUuid, row.name, row.type == "wifi", connected(row.state)});
    }
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::interfaces(std::vector<std::string>& out) {
    out.clear();
    std::vector<nmcli::DeviceRow> rows;
    if (WlanStatus s = devices(rows); s != WlanStatus::Ok) return s;
    for (const auto& row : rows)
        if (row.type == "wifi") out.push_back(row.name);
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::profileValue(const std::string& uuid, const std::string& field, bool secret, std::string& out) {
    out.clear();
    std::vector<std::string> args;
    if (secret) args.push_back("-s");
    for (const char* a : {"-e", "no", "-g"}) args.push_back(a);
    args.push_back(field);
    for (const char* a : {"connection", "show", "uuid"}) args.push_back(a);
    args.push_back(uuid);
    Run r = run(args);
    if (WlanStatus s = statusOf(r, WlanStatus::NotFound); s != WlanStatus::Ok) return s;
    out = chompOne(std::move(r.output));
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::interfaceState(const std::string& ifname, InterfaceState& out) {
    out = {};
    std::vector<nmcli::DeviceRow> rows;
    if (WlanStatus s = devices(rows); s != WlanStatus::Ok) return s;
    const nmcli::DeviceRow* row = nullptr;
    for (const auto& r : rows)
        if (r.name == ifname && r.type == "wifi") row = &r;
    if (row == nullptr) return WlanStatus::NoInterface;
    out.name = ifname;
    // The radio switched off leaves the device unavailable.
    out.powerOn = row->state != "unavailable" && row->state != "unmanaged";
    if (!connected(row->state) || row->connectionUuid.empty()) return WlanStatus::Ok;
    out.serviceId = row->connectionUuid;
    std::string mode;
    profileValue(row->connectionUuid, "802-11-wireless.mode", false, mode);
    out.mode = mode == "ap" ? InterfaceMode::HostAP : mode == "adhoc" ? InterfaceMode::IBSS : InterfaceMode::Station;
    Run r = run({"-t", "-e", "yes", "-f", nmcli::kWifiListFields, "device", "wifi", "list", "ifname", ifname,
                 "--rescan", "no"});
    if (WlanStatus s = statusOf(r, WlanStatus::NoInterface); s != WlanStatus::Ok) return s;
    for (auto& l : nmcli::parseWifiList(r.output))
        if (l.inUse) out.current = std::move(l.network);
    if (!out.current && out.mode == InterfaceMode::HostAP) out.current = ownAccessPoint(ifname, row->connectionUuid);
    return WlanStatus::Ok;
}

std::optional<Network> NmcliWlan::ownAccessPoint(const std::string& ifname, const std::string& uuid) {
    // The computer's own access point is in no scan: its profile and the
    // device's address describe it.
    Network n;
    std::string channel, keyMgmt;
    if (profileValue(uuid, "802-11-wireless.ssid", false, n.ssid) != WlanStatus::Ok || n.ssid.empty())
        return std::nullopt;
    Run r = run({"-e", "no", "-g", "GENERAL.HWADDR", "device", "show", ifname});
    if (statusOf(r, WlanStatus::NoInterface) != WlanStatus::Ok) return std::nullopt;
    n.bssid = chompOne(std::move(r.output));
    for (auto& c : n.bssid)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    profileValue(uuid, "802-11-wireless.channel", false, channel);
    n.channel = std::atoi(channel.c_str());
    profileValue(uuid, "802-11-wireless-security.key-mgmt", false, keyMgmt);
    if (keyMgmt == "wpa-psk") {
        n.rsn = {true, keymgmt::Psk, cipher::Ccmp, cipher::Ccmp};
    } else if (keyMgmt == "sae") {
        n.rsn = {true, keymgmt::Sae, cipher::Ccmp, cipher::Ccmp};
    } else if (!keyMgmt.empty() && keyMgmt != "none") {
        return std::nullopt;
    }
    n.privacy = !keyMgmt.empty();
    return n;
}

WlanStatus NmcliWlan::scan(const std::string& ifname, const std::string& ssid, std::vector<Network>& out) {
    out.clear();
    if (ifname.empty() || ifname.front() == '-') return WlanStatus::BadArgument;
    Run r = run({"-t", "-e", "yes", "-f", nmcli::kWifiListFields, "device", "wifi", "list", "ifname", ifname,
                 "--rescan", "yes"});
    // A fresh scan may be refused for a while after the last one: then the
    // list NetworkManager has is the answer.
    if (statusOf(r, WlanStatus::NoInterface) == WlanStatus::Failed)
        r = run({"-t", "-e", "yes", "-f", nmcli::kWifiListFields, "device", "wifi", "list", "ifname", ifname,
                 "--rescan", "auto"});
    if (WlanStatus s = statusOf(r, WlanStatus::NoInterface); s != WlanStatus::Ok) return s;
    for (auto& l : nmcli::parseWifiList(r.output))
        if (ssid.empty() || l.network.ssid == ssid) out.push_back(std::move(l.network));
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::currentKey(const std::string& ifname, std::string& key) {
    key.clear();
    InterfaceState state;
    if (WlanStatus s = interfaceState(ifname, state); s != WlanStatus::Ok) return s;
    if (state.serviceId.empty() || !state.current) return WlanStatus::NotFound;
    if (state.current->security() == SecurityMode::None) return WlanStatus::Ok;
    std::string keyMgmt;
    if (profileValue(state.serviceId, "802-11-wireless-security.key-mgmt", false, keyMgmt) != WlanStatus::Ok)
        return WlanStatus::NotFound;
    std::string field;
    if (keyMgmt == "none") {
        std::string index;
        profileValue(state.serviceId, "802-11-wireless-security.wep-tx-keyidx", false, index);
        const int i = index.empty() ? 0 : std::atoi(index.c_str());
        if (i < 0 || i > 3) return WlanStatus::NotFound;
        field = "802-11-wireless-security.wep-key" + std::to_string(i);
    } else if (keyMgmt == "wpa-psk" || keyMgmt == "sae") {
        field = "802-11-wireless-security.psk";
    } else {
        return WlanStatus::NotFound;
    }
    if (WlanStatus s = profileValue(state.serviceId, field, true, key); s != WlanStatus::Ok) {
        key.clear();
        return s == WlanStatus::Unavailable ? s : WlanStatus::NotFound;
    }
    // A secret kept by the user's agent rather than the profile reads empty.
    return key.empty() ? WlanStatus::NotFound : WlanStatus::Ok;
}

WlanStatus NmcliWlan::ipv4Method(const std::string& serviceId, Ipv4Method& out) {
    out = Ipv4Method::Unknown;
    if (serviceId.empty() || serviceId.front() == '-') return WlanStatus::BadArgument;
    std::string text;
    if (WlanStatus s = profileValue(serviceId, "ipv4.method", false, text); s != WlanStatus::Ok) return s;
    out = nmcli::parseIpv4Method(text);
    return WlanStatus::Ok;
}

WlanStatus NmcliWlan::findProfile(const std::string& ssid, std::string& uuid) {
    uuid.clear();
    Run r = run({"-t", "-e", "yes", "-f", "UUID,TYPE", "connection", "show"});
    if (WlanStatus s = statusOf(r, WlanStatus::NotFound); s != WlanStatus::Ok) return s;
    std::size_t pos = 0;
    while (pos < r.output.size()) {
        std::size_t end = r.output.find('\n', pos);
        if (end == std::string::npos) end = r.output.size();
        const auto f = nmcli::splitTerse(std::string_view(r.output).substr(pos, end - pos));
        pos = end + 1;
        if (f.size() != 2 || f[1] != "802-11-wireless" || f[0].empty()) continue;
        std::string name;
        if (profileValue(f[0], "802-11-wireless.ssid", false, name) == WlanStatus::Ok && name == ssid) {
            uuid = f[0];
            return WlanStatus::Ok;
        }
    }
    return WlanStatus::NotFound;
}

WlanStatus NmcliWlan::activate(const std::string& uuid, const std::string& ifname, const std::string& bssid,
                               const std::string& secretField, std::string_view key) {
    std::vector<std::string> args{"-w", std::to_string(joinWait_), "connection", "up", "uuid", uuid, "ifname", ifname};
    if (!bssid.empty()) {
        args.push_back("ap");
        args.push_back(bssid);
    }
    std::unique_ptr<SecretFile> secrets;
    if (!secretField.empty()) {
        secrets = std::make_unique<SecretFile>(secretsBase_, secretField, key);
        if (!secrets->ok()) return WlanStatus::Failed;
        args.push_back("passwd-file");
        args.push_back(secrets->path());
    }
    return statusOf(run(args), WlanStatus::NoInterface);
}

WlanStatus NmcliWlan::associate(const std::string& ifname, const Network& network, std::string_view key) {
    auto unsafe = [](std::string_view s) {
        return s.find('\0') != std::string_view::npos || s.find('\n') != std::string_view::npos ||
               s.find('\r') != std::string_view::npos;
    };
    if (ifname.empty() || ifname.front() == '-' || network.ssid.empty() || unsafe(network.ssid) || unsafe(key) ||
        network.bssid.find('\0') != std::string::npos || (!network.bssid.empty() && network.bssid.front() == '-'))
        return WlanStatus::BadArgument;

    const SecurityMode security = network.security();
    std::string secretField, keyMgmt;
    switch (security) {
    case SecurityMode::None: break;
    case SecurityMode::WEP:
        keyMgmt = "none";
        secretField = "802-11-wireless-security.wep-key0";
        break;
    case SecurityMode::WPAPersonal:
    case SecurityMode::WPAPersonalMixed:
    case SecurityMode::WPA2Personal:
    case SecurityMode::Personal:
        keyMgmt = "wpa-psk";
        secretField = "802-11-wireless-security.psk";
        break;
    case SecurityMode::WPA3Personal:
        keyMgmt = "sae";
        secretField = "802-11-wireless-security.psk";
        break;
    default: return WlanStatus::JoinFailed;  // enterprise networks need more than a key
    }
    if (security != SecurityMode::None && key.empty()) return WlanStatus::BadArgument;

    std::lock_guard lock(mutex_);
    std::string uuid;
    bool own = false;
    WlanStatus found = findProfile(network.ssid, uuid);
    if (found == WlanStatus::Unavailable) return found;
    if (found != WlanStatus::Ok) {
        uuid = newUuid();
        if (uuid.empty()) return WlanStatus::Failed;
        std::vector<std::string> args{"connection",
                                      "add",
                                      "type",
                                      "wifi",
                                      "ifname",
                                      ifname,
                                      "con-name",
                                      "qv-join " + network.ssid,
                                      "connection.uuid",
                                      uuid,
                                      "connection.autoconnect",
                                      "no",
                                      "802-11-wireless.ssid",
                                      network.ssid};
        if (!keyMgmt.empty()) {
            args.insert(args.end(), {"802-11-wireless-security.key-mgmt", keyMgmt});
            if (security == SecurityMode::WEP) args.insert(args.end(), {"802-11-wireless-security.wep-key-type", "1"});
        }
        if (WlanStatus s = statusOf(run(args), WlanStatus::Failed); s != WlanStatus::Ok) return s;
        own = true;
        ownProfiles_.insert(uuid);
    } else if (security == SecurityMode::WEP) {
        // An existing profile may keep its WEP key in another slot.
        std::string index;
        profileValue(uuid, "802-11-wireless-security.wep-tx-keyidx", false, index);
        const int i = index.empty() ? 0 : std::atoi(index.c_str());
        if (i >= 0 && i <= 3) secretField = "802-11-wireless-security.wep-key" + std::to_string(i);
    }
    WlanStatus result = activate(uuid, ifname, network.bssid, secretField, key);
    if (result != WlanStatus::Ok && own) {
        run({"connection", "delete", "uuid", uuid});
        ownProfiles_.erase(uuid);
    }
    return result;
}

WlanStatus NmcliWlan::disassociate(const std::string& ifname) {
    if (ifname.empty() || ifname.front() == '-') return WlanStatus::BadArgument;
    std::vector<nmcli::DeviceRow> rows;
    if (WlanStatus s = devices(rows); s != WlanStatus::Ok) return s;
    const nmcli::DeviceRow* row = nullptr;
    for (const auto& r : rows)
        if (r.name == ifname && r.type == "wifi") row = &r;
    if (row == nullptr) return WlanStatus::NoInterface;
    WlanStatus result = statusOf(run({"device", "disconnect", ifname}), WlanStatus::NoInterface);
    std::lock_guard lock(mutex_);
    if (!row->connectionUuid.empty() && ownProfiles_.erase(row->connectionUuid) > 0)
        run({"connection", "delete", "uuid", row->connectionUuid});
    return result;
}

}  // namespace qv::wlan
