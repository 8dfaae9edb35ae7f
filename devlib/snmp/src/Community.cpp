// The community in force: a copy, so that no caller's text has to outlive
// the requests. Guarded because the wizards make requests off the main thread.

#include "qv/snmp/Community.h"

#include "qv/Settings.h"
#include "qv/snmp/Ber.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

std::mutex gMutex;
// The community the calling thread's current request carries, if it names one.
thread_local bool tHasRequestCommunity = false;
thread_local QVSNMPCommunityKind tRequestCommunity = QVSNMPCommunityKind::Default;
std::string gCurrent;
bool gChosen = false;

std::string fromSettings(const char* key, const char* factoryValue) {
    std::string text = qv::Settings::get(kQVSNMPSettingsIdentifier, key, qv::Value(factoryValue)).asString();
    // A community that no request could carry falls back to the factory value.
    if (text.size() > kQVSNMPMaxCommunity) text = factoryValue;
    return text;
}

std::string defaultCommunity() { return fromSettings("SNMPCommunity", "bluvarex"); }
std::string oemCommunity() { return fromSettings("SNMPOEMCommunity", "quenlod"); }

void choose(std::string text) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(text);
    gChosen = true;
}

}  // namespace

bool QVSNMPSetCommunity(std::string_view text) {
    if (text.size() > kQVSNMPMaxCommunity) return false;
    choose(std::string(text));
    return true;
}

void QVSNMPSetDefaultCommunity() { choose(defaultCommunity()); }

void QVSNMPSetOEMCommunity() { choose(oemCommunity()); }

std::size_t QVSNMPCopyCommunity(std::uint8_t* out, std::size_t capacity) {
    if (tHasRequestCommunity) {
        const std::string own = tRequestCommunity == QVSNMPCommunityKind::OEM ? oemCommunity() : defaultCommunity();
        const std::size_t n = std::min(capacity, own.size());
        if (n != 0) std::memcpy(out, own.data(), n);
        return n;
    }
    std::lock_guard lock(gMutex);
    if (!gChosen) {
        gCurrent = defaultCommunity();
        gChosen = true;
    }
    const std::size_t n = std::min(capacity, gCurrent.size());
    if (n != 0) std::memcpy(out, gCurrent.data(), n);
    return n;
}

QVSNMPRequestCommunity::QVSNMPRequestCommunity(QVSNMPCommunityKind kind)
    : hadPrevious_(tHasRequestCommunity), previous_(tRequestCommunity) {
    tHasRequestCommunity = true;
    tRequestCommunity = kind;
}

QVSNMPRequestCommunity::~QVSNMPRequestCommunity() {
    tHasRequestCommunity = hadPrevious_;
    tRequestCommunity = previous_;
}
