#include "qv/airwizard/QVNetKeyEncryption.h"

#include "qv/Settings.h"
#include "qv/Value.h"

namespace qv::airwizard {

std::uint8_t QVNetKeyEncryption::keyConstant() {
    const Value v = Settings::get(kWiFiInfoSettingsIdentifier, kWiFiInfoKeyConstantKey,
                                  Value(std::int64_t(kWiFiInfoKeyConstantDefault)));
    const std::int64_t k = v.asInt(kWiFiInfoKeyConstantDefault);
    return k < 0 || k > 255 ? kWiFiInfoKeyConstantDefault : static_cast<std::uint8_t>(k);
}

bool QVNetKeyEncryption::isUsableKeyConstant(std::uint8_t k) {
    const unsigned high = k >> 4, low = k & 0x0F;
    return high == low && high >= 2 && high <= 6;
}

std::optional<std::string> QVNetKeyEncryption::getEncryptString(std::string_view key, std::uint8_t k) {
    if (key.size() > kMaxNetKeyBytes || !isUsableKeyConstant(k)) return std::nullopt;
    std::string out;
    out.reserve(2 * key.size());
    for (const char c : key) {
        const auto b = static_cast<std::uint8_t>(c);
        out += static_cast<char>((b >> 4) ^ k);
        out += static_cast<char>((b & 0x0F) ^ k);
    }
    return out;
}

std::optional<std::string> QVNetKeyEncryption::getEncryptString(const std::optional<std::string>& key) {
    if (!key) return std::nullopt;
    return getEncryptString(*key, keyConstant());
}

}  // namespace qv::airwizard
