#pragma once
// The scrambling of the network key in the wireless-settings file: each
// nibble of the key's UTF-8 bytes combined by exclusive-or with the file's
// key constant, one character per nibble. The USB tool undoes it with the
// same constant, read from the same setting. Keeps no state; never logs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::airwizard {

// The setting both sides read (identifier, key, default).
inline constexpr const char* kWiFiInfoSettingsIdentifier = "com.ZLT.apsetting";
inline constexpr const char* kWiFiInfoKeyConstantKey = "KeyConstant";
inline constexpr std::uint8_t kWiFiInfoKeyConstantDefault = 0x55;

inline constexpr std::size_t kMaxNetKeyBytes = 512;

class QVNetKeyEncryption {
public:
    // The scrambled key: two characters per byte. None without a key, for
    // more than kMaxNetKeyBytes bytes, or when the configured constant is
    // unusable (see isUsableKeyConstant).
    static std::optional<std::string> getEncryptString(const std::optional<std::string>& key);
    static std::optional<std::string> getEncryptString(std::string_view key, std::uint8_t keyConstant);

    // The constant of the setting: its integer value when 0 to 255, else
    // the default (as the tool reads it).
    static std::uint8_t keyConstant();
    // The reader joins two characters into one byte before it applies the
    // constant, so only a constant whose two nibbles are equal undoes the
    // writer's per-nibble form; its characters must also be printable
    // ASCII (high nibble 2 to 6).
    static bool isUsableKeyConstant(std::uint8_t keyConstant);
};

}  // namespace qv::airwizard
