#pragma once
// Value encodings of the setting protocol, and the reading of numbers and
// lists that come from the machine's text (every one bounded).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::cablewise {

// The settings identifier and key of the wireless-settings file's key
// constant; the writer's side must read the same value.
inline constexpr const char* kKTRVWiFiInfoSettingsIdentifier = "com.ZLT.apsetting";
inline constexpr const char* kKTRVWiFiInfoKeyConstantKey = "KeyConstant";
inline constexpr std::uint8_t kKTRVWiFiInfoKeyConstantDefault = 0x55;

class KTRVTranslate {
public:
    // UTF-8 bytes as lower-case hexadecimal pairs ("AB" gives "4142").
    static std::string getDecodedString(std::string_view text);
    // "-" after every second character ("abcdef" gives "ab-cd-ef"); a text
    // of exactly two characters gets "0x" in front instead ("41" gives "0x41").
    static std::string dividingString(std::string_view text);
    // dividingString(getDecodedString(text)): "AB" gives "41-42", "A" "0x41".
    static std::string hex(std::string_view text) { return dividingString(getDecodedString(text)); }
    // 0 to 255 as two upper-case hexadecimal digits; none outside.
    static std::optional<std::string> intToString(std::int64_t value);
    // Dotted decimal as dashed hexadecimal octets ("192.168.1.10" gives
    // "C0-A8-01-0A"); none unless it is four decimal octets of 0 to 255.
    static std::optional<std::string> stringIPToHexFormatString(std::string_view address);
    // Hexadecimal text as a number: each character shifts in four bits,
    // characters that are not hexadecimal digits count as 0; only the last
    // sixteen digits are kept.
    static std::int64_t stringToLong(std::string_view text);
    // Dashed hexadecimal as UTF-8 text ("-" removed, pairs as bytes); none
    // when a pair is not hexadecimal or the bytes are not UTF-8.
    static std::optional<std::string> UTF8StrToString(std::string_view text);
    // The text's bytes in an encoding: 0 or 4 UTF-8, 1 ASCII (none when the
    // text is not ASCII), 5 Latin-1 (none for characters past U+00FF);
    // none for other encodings.
    static std::optional<std::string> getEncodedBytes(std::string_view text, int charset);
    // The network key of the computer's settings file, unscrambled with the
    // file's key constant (a setting, 0x55 by default): two characters give
    // one byte. None for an odd count or an encoding that can't be had.
    static std::optional<std::string> translateNetworkKey(std::string_view scrambled, int charset);
    static std::optional<std::string> translateNetworkKey(std::string_view scrambled, int charset,
                                                          std::uint8_t keyConstant);

    // A decimal number from the machine: optional blanks, an optional "-",
    // digits, nothing after them; none when it isn't one or lies outside
    // [minimum, maximum].
    static std::optional<std::int64_t> decimalValue(std::string_view text, std::int64_t minimum, std::int64_t maximum);
    // The channels of a channel list ("1;3;4-8;11"): single channels and
    // ranges, each channel from 1 to 255; parts that are not that are
    // passed over, and a range whose end is below its start gives none.
    static std::vector<int> channelList(std::string_view supportChannel);
};

}  // namespace qv::cablewise
