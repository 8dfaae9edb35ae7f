#include "qv/airwizard/QVWiFiInfoController.h"

#include <algorithm>
#include <cctype>

namespace qv::airwizard {

namespace {

// The characters of a name: a valid UTF-8 sequence is one character, any
// other byte one of its own, so cutting and replacing never splits one.
std::vector<std::string> characters(const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
        if (i + len > s.size()) len = 1;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) len = 1;
        out.push_back(s.substr(i, len));
        i += len;
    }
    return out;
}

std::string join(const std::vector<std::string>& chars, std::size_t from, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < to; ++i) out += chars[i];
    return out;
}

std::string upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

QVWiFiInfoOfMac::QVWiFiInfoOfMac(std::shared_ptr<wlan::WlanBackend> backend) : backend_(std::move(backend)) {}

std::vector<std::string> QVWiFiInfoOfMac::getDynamicStoreNetServiceOrder() {
    std::vector<wlan::Service> services;
    std::vector<std::string> order;
    if (backend_->services(services) != wlan::WlanStatus::Ok) return order;
    for (const auto& s : services) order.push_back(s.id);
    return order;
}

std::optional<std::string> QVWiFiInfoOfMac::getDynamicStoreAirPortDeviceNameWithNetService(const std::string& service) {
    std::vector<wlan::Service> services;
    if (backend_->services(services) != wlan::WlanStatus::Ok) return std::nullopt;
    for (const auto& s : services)
        if (s.id == service && s.wireless && !s.deviceName.empty()) return s.deviceName;
    return std::nullopt;
}

bool QVWiFiInfoOfMac::getDynamicStoreLinkFlagWithNetworkDeviceName(const std::string& ifname) {
    std::vector<wlan::Service> services;
    if (backend_->services(services) != wlan::WlanStatus::Ok) return false;
    return std::any_of(services.begin(), services.end(),
                       [&](const wlan::Service& s) { return s.deviceName == ifname && s.linkActive; });
}

bool QVWiFiInfoOfMac::setEnableWiFiNetworkDeviceNameAndServiceName() {
    for (const auto& service : getDynamicStoreNetServiceOrder()) {
        auto device = getDynamicStoreAirPortDeviceNameWithNetService(service);
        if (!device || !getDynamicStoreLinkFlagWithNetworkDeviceName(*device)) continue;
        targetNetworkDeviceName_ = *device;
        targetNetworkServiceName_ = service;
        return true;
    }
    return false;
}

std::vector<std::string> QVWiFiInfoOfMac::similarSSIDArrayWith(const std::string& ssid) {
    std::vector<std::string> out{ssid};
    const auto chars = characters(ssid);
    const std::size_t n = chars.size();
    auto tailHas = [&](std::size_t count, std::initializer_list<const char*> marks) {
        const std::string tail = join(chars, n - count, n);
        return std::any_of(marks.begin(), marks.end(),
                           [&](const char* m) { return tail.find(m) != std::string::npos; });
    };
    if (n > 4 && tailHas(4, {"5G", "5g"})) out.push_back(join(chars, 0, n - 4));
    if (n > 3 && tailHas(3, {"5G", "5g"})) out.push_back(join(chars, 0, n - 3));
    if (n > 2 && tailHas(2, {"A", "a"})) out.push_back(join(chars, 0, n - 2));
    for (std::size_t i = 0; i < n; ++i) {
        if (chars[i] != "a" && chars[i] != "A") continue;
        auto copy = chars;
        copy[i] = chars[i] == "a" ? "g" : "G";
        out.push_back(join(copy, 0, n));
    }
    return out;
}

std::optional<std::string> QVWiFiInfoOfMac::serchNetworkSSIDWithSSIDArray(const std::vector<std::string>& candidates,
                                                                          const std::string& wlanInterface) {
    for (const auto& candidate : candidates) {
        std::vector<wlan::Network> found;
        if (backend_->scan(wlanInterface, candidate, found) != wlan::WlanStatus::Ok) continue;
        for (const auto& n : found)
            if (n.ssid == candidate && isValidCommunicationZoneWithChannel(n.channel)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> QVWiFiInfoOfMac::validNetworkSSIDWithNetworkDeviceName(const std::string& ifname,
                                                                                  const std::string& targetSSID) {
    wlan::InterfaceState state;
    if (backend_->interfaceState(ifname, state) != wlan::WlanStatus::Ok) return std::nullopt;
    if (state.mode != wlan::InterfaceMode::Station && state.mode != wlan::InterfaceMode::HostAP) return std::nullopt;
    if (state.current && isValidCommunicationZoneWithChannel(state.current->channel)) return targetSSID;
    return serchNetworkSSIDWithSSIDArray(similarSSIDArrayWith(targetSSID), ifname);
}

bool QVWiFiInfoOfMac::isAESEncryptionWithWPAApSSID(const std::string& ssid, const std::string& bssid) {
    auto ifname = targetNetworkDeviceName_ ? targetNetworkDeviceName_ : wlan::defaultInterface(*backend_);
    if (!ifname || ssid.empty() || bssid.empty()) return false;
    std::vector<wlan::Network> found;
    // A scan that cannot run says no: the mixed setting still joins.
    if (backend_->scan(*ifname, ssid, found) != wlan::WlanStatus::Ok) return false;
    const std::string want = upper(bssid);
    return std::any_of(found.begin(), found.end(), [&](const wlan::Network& n) {
        return n.ssid == ssid && upper(n.bssid) == want && n.wpaOffersAES();
    });
}

std::optional<std::string> QVWiFiInfoOfMac::getPasswordWithNetworkDeviceName(const std::string& ifname) {
    std::string key;
    if (backend_->currentKey(ifname, key) != wlan::WlanStatus::Ok) return std::nullopt;
    return key;
}

bool QVWiFiInfoOfMac::isIPConfigrationValidWithNetworkServiceName(const std::string& service) {
    wlan::Ipv4Method method = wlan::Ipv4Method::Unknown;
    if (backend_->ipv4Method(service, method) != wlan::WlanStatus::Ok) return false;
    return method == wlan::Ipv4Method::Dhcp || method == wlan::Ipv4Method::Inform || method == wlan::Ipv4Method::Manual;
}

Value QVWiFiInfoOfMac::getWiFiInfoDictonaryWithInformations(const std::optional<std::string>& ssid,
                                                            const std::optional<std::string>& networkKey,
                                                            const std::optional<std::string>& authenticationType,
                                                            const std::optional<std::string>& encryptionType) {
    if (!ssid || !networkKey || !authenticationType || !encryptionType) return {};
    return Value::dict({{kWiFiSSIDKey, *ssid},
                        {kWiFiAuthenticationKey, *authenticationType},
                        {kWiFiEncryptionKey, *encryptionType},
                        {kWiFiKeyMaterialKey, *networkKey}});
}

Value QVWiFiInfoOfMac::getWiFiInfoDictonaryWithNetworkDeviceName(const std::string& ifname,
                                                                 const std::string& /*netwrokServiceName*/,
                                                                 const std::string& targetSSID,
                                                                 const std::string& targetBSSID) {
    gotWiFiInfoDict_ = {};
    wlan::InterfaceState state;
    if (backend_->interfaceState(ifname, state) != wlan::WlanStatus::Ok || !state.current) return {};
    std::optional<std::string> auth, enc, key;
    switch (state.current->security()) {
    case wlan::SecurityMode::None:
        auth = kAuthOpen;
        enc = kEncNone;
        key = std::string();
        break;
    case wlan::SecurityMode::WEP:
        auth = kAuthOpen;
        enc = kEncWEP;
        key = getPasswordWithNetworkDeviceName(ifname);
        break;
    case wlan::SecurityMode::WPAPersonal:
        auth = kAuthWPAWPA2;
        enc = isAESEncryptionWithWPAApSSID(targetSSID, targetBSSID) ? kEncAES : kEncTKIPAES;
        key = getPasswordWithNetworkDeviceName(ifname);
        break;
    case wlan::SecurityMode::WPAPersonalMixed:
    case wlan::SecurityMode::WPA2Personal:
        auth = kAuthWPAWPA2;
        enc = kEncTKIPAES;
        key = getPasswordWithNetworkDeviceName(ifname);
        break;
    default: return {};
    }
    gotWiFiInfoDict_ = getWiFiInfoDictonaryWithInformations(targetSSID, key, auth, enc);
    return gotWiFiInfoDict_;
}

Value QVWiFiInfoOfMac::getWiFiInfoDictonaryWithNetworkDeviceName(const std::string& ifname,
                                                                 const std::string& netwrokServiceName,
                                                                 const std::string& targetSSID,
                                                                 const std::string& targetBSSID,
                                                                 const std::string& replaceSSID) {
    Value dict = getWiFiInfoDictonaryWithNetworkDeviceName(ifname, netwrokServiceName, targetSSID, targetBSSID);
    if (dict.isNone()) return {};
    dict.set(kWiFiSSIDKey, replaceSSID);
    return dict;
}

Value QVWiFiInfoOfMac::readSettings(bool forAssistant) {
    if (!setEnableWiFiNetworkDeviceNameAndServiceName()) return {};
    auto ifname = wlan::defaultInterface(*backend_);
    if (!ifname) return {};
    wlan::InterfaceState state;
    if (backend_->interfaceState(*ifname, state) != wlan::WlanStatus::Ok || !state.current ||
        state.current->ssid.empty() || state.current->bssid.empty())
        return {};
    const std::string ssid = state.current->ssid, bssid = state.current->bssid;
    auto usable = validNetworkSSIDWithNetworkDeviceName(*targetNetworkDeviceName_, ssid);
    if (!usable) return {};
    if (forAssistant && !isIPConfigrationValidWithNetworkServiceName(*targetNetworkServiceName_)) return {};
    return getWiFiInfoDictonaryWithNetworkDeviceName(*targetNetworkDeviceName_, *targetNetworkServiceName_, ssid, bssid,
                                                     *usable);
}

Value QVWiFiInfoOfMac::getWiFiInformationForKTRV() { return readSettings(false); }

Value QVWiFiInfoOfMac::getWiFiInformationForWLANAssistant() { return readSettings(true); }

int QVWiFiInfoOfMac::intValueWithHexString(std::string_view text) {
    if (text.empty() || text.size() >= 8) return -1;
    int value = 0;
    for (char c : text) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace qv::airwizard
