#include "qv/cablewise/KTRVTranslate.h"

#include "qv/Settings.h"
#include "qv/cablewise/KTRVUSBCommunicator.h"

namespace qv::cablewise {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(sep, at);
        out.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end + 1;
    }
}

}  // namespace

std::string KTRVTranslate::getDecodedString(std::string_view text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string KTRVTranslate::dividingString(std::string_view text) {
    if (text.size() == 2) return "0x" + std::string(text);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out += text[i];
        if (i % 2 == 1 && i + 1 < text.size()) out += '-';
    }
    return out;
}

std::optional<std::string> KTRVTranslate::intToString(std::int64_t value) {
    if (value < 0 || value > 255) return std::nullopt;
    static const char* digits = "0123456789ABCDEF";
    return std::string{digits[value >> 4], digits[value & 15]};
}

std::optional<std::string> KTRVTranslate::stringIPToHexFormatString(std::string_view address) {
    const auto parts = split(address, '.');
    if (parts.size() != 4) return std::nullopt;
    std::string out;
    for (const auto part : parts) {
        if (part.empty() || part.size() > 3) return std::nullopt;
        for (char c : part)
            if (c < '0' || c > '9') return std::nullopt;
        auto octet = intToString(std::stoi(std::string(part)));
        if (!octet) return std::nullopt;
        if (!out.empty()) out += '-';
        out += *octet;
    }
    return out;
}

std::int64_t KTRVTranslate::stringToLong(std::string_view text) {
    // Unsigned arithmetic: a long text shifts its first digits out instead
    // of overflowing.
    std::uint64_t v = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        v = (v << 4) + std::uint64_t(d < 0 ? 0 : d);
    }
    return static_cast<std::int64_t>(v);
}

std::optional<std::string> KTRVTranslate::UTF8StrToString(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c != '-') digits += c;
    if (digits.rfind("0x", 0) == 0 && digits.size() == 4) digits.erase(0, 2);  // the one-byte form
    if (digits.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hexDigit(digits[i]), lo = hexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    if (!KTRVIsUTF8(bytes)) return std::nullopt;
    return bytes;
}

std::optional<std::string> KTRVTranslate::getEncodedBytes(std::string_view text, int charset) {
    switch (charset) {
    case 0:
    case 4:
        if (!KTRVIsUTF8(text)) return std::nullopt;
        return std::string(text);
    case 1:
        if (!KTRVIsASCII(text)) return std::nullopt;
        return std::string(text);
    case 5: {
        if (!KTRVIsUTF8(text)) return std::nullopt;
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c < 0x80) {
                out += char(c);
            } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
                out += char(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
    default: return std::nullopt;
    }
}

std::optional<std::string> KTRVTranslate::translateNetworkKey(std::string_view scrambled, int charset) {
    const Value v = Settings::get(kKTRVWiFiInfoSettingsIdentifier, kKTRVWiFiInfoKeyConstantKey,
                                  Value(std::int64_t(kKTRVWiFiInfoKeyConstantDefault)));
    std::int64_t k = v.asInt(kKTRVWiFiInfoKeyConstantDefault);
    if (k < 0 || k > 255) k = kKTRVWiFiInfoKeyConstantDefault;
    return translateNetworkKey(scrambled, charset, static_cast<std::uint8_t>(k));
}

std::optional<std::string> KTRVTranslate::translateNetworkKey(std::string_view scrambled, int charset,
                                                              std::uint8_t keyConstant) {
    auto bytes = getEncodedBytes(scrambled, charset);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    // Bytes, not characters: the writer scrambled the key's UTF-8 form, so
    // the bytes put back in order are that form again.
    std::string key;
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
        const auto hi = static_cast<unsigned char>((*bytes)[i]) & 0x0F;
        const auto lo = static_cast<unsigned char>((*bytes)[i + 1]) & 0x0F;
        key += static_cast<char>(static_cast<std::uint8_t>(hi << 4 | lo) ^ keyConstant);
    }
    return key;
}

std::optional<std::int64_t> KTRVTranslate::decimalValue(std::string_view text, std::int64_t minimum,
                                                        std::int64_t maximum) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && text[i] == '-') {
        negative = true;
        ++i;
    }
    if (i == text.size()) return std::nullopt;
    std::int64_t v = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        // Past every bound this code uses long before it could overflow.
        if (v > 1'000'000'000'000LL) return std::nullopt;
        v = v * 10 + (c - '0');
    }
    if (negative) v = -v;
    if (v < minimum || v > maximum) return std::nullopt;
    return v;
}

std::vector<int> KTRVTranslate::channelList(std::string_view supportChannel) {
    std::vector<int> out;
    if (supportChannel.empty()) return out;
    for (const auto part : split(supportChannel, ';')) {
        const std::size_t dash = part.find('-');
        if (dash == std::string_view::npos) {
            if (auto c = decimalValue(part, 1, 255)) out.push_back(int(*c));
            continue;
        }
        auto a = decimalValue(part.substr(0, dash), 1, 255), b = decimalValue(part.substr(dash + 1), 1, 255);
        if (!a || !b) continue;
        for (auto c = *a; c <= *b; ++c) out.push_back(int(c));
    }
    return out;
}

}  // namespace qv::cablewise
