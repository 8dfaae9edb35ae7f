#include "qv/wlan/Wlan.h"

#include "qv/wlan/NmcliWlan.h"
#include "qv/wlan/SimWlan.h"

#include <cstdio>
#include <cstdlib>

namespace qv::wlan {

const char* toString(WlanStatus s) {
    switch (s) {
    case WlanStatus::Ok: return "ok";
    case WlanStatus::NoInterface: return "no wireless interface";
    case WlanStatus::NotFound: return "not found";
    case WlanStatus::Unavailable: return "wireless service unavailable";
    case WlanStatus::PoweredOff: return "wireless interface off";
    case WlanStatus::BadArgument: return "bad argument";
    case WlanStatus::JoinFailed: return "join failed";
    case WlanStatus::Failed: return "failed";
    }
    return "failed";
}

const char* toString(Ipv4Method m) {
    switch (m) {
    case Ipv4Method::Unknown: return "unknown";
    case Ipv4Method::Dhcp: return "dhcp";
    case Ipv4Method::Inform: return "inform";
    case Ipv4Method::Manual: return "manual";
    case Ipv4Method::LinkLocal: return "linklocal";
    case Ipv4Method::Shared: return "shared";
    case Ipv4Method::Disabled: return "disabled";
    }
    return "unknown";
}

SecurityMode Network::security() const {
    const bool wpaPsk = wpa.present && (wpa.keyMgmt & keymgmt::Psk);
    const bool rsnPsk = rsn.present && (rsn.keyMgmt & keymgmt::Psk);
    if (wpaPsk && rsnPsk) return SecurityMode::WPAPersonalMixed;
    if (rsnPsk) return SecurityMode::WPA2Personal;
    if (wpaPsk) return SecurityMode::WPAPersonal;
    if (rsn.present && (rsn.keyMgmt & keymgmt::Sae)) return SecurityMode::WPA3Personal;
    const bool wpaEap = wpa.present && (wpa.keyMgmt & keymgmt::Ieee8021x);
    const bool rsnEap = rsn.present && (rsn.keyMgmt & keymgmt::Ieee8021x);
    if (wpaEap && rsnEap) return SecurityMode::WPAEnterpriseMixed;
    if (rsnEap) return SecurityMode::WPA2Enterprise;
    if (wpaEap) return SecurityMode::WPAEnterprise;
    if (wpa.present || rsn.present) return SecurityMode::Unknown;
    return privacy ? SecurityMode::WEP : SecurityMode::None;
}

bool Network::wpaOffersAES() const { return wpa.present && ((wpa.pairwise | wpa.group) & cipher::Ccmp) != 0; }

std::optional<std::string> defaultInterface(WlanBackend& backend) {
    std::vector<std::string> names;
    if (backend.interfaces(names) != WlanStatus::Ok || names.empty()) return std::nullopt;
    return names.front();
}

std::shared_ptr<WlanBackend> openWlan(Clock& clock) {
    const char* world = std::getenv(kSimWorldVariable);
    if (world != nullptr && *world != '\0') {
        auto sim = SimWlan::fromFile(world, clock);
        if (!sim) std::fprintf(stderr, "! simulated wireless world %s cannot be read\n", world);
        return sim;
    }
    return std::make_shared<NmcliWlan>();
}

}  // namespace qv::wlan
