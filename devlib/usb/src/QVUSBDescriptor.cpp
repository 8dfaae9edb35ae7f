#include "qv/usb/QVUSBDescriptor.h"

#include <algorithm>

namespace qv {

namespace {

std::size_t encode(std::uint32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | cp >> 6);
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | cp >> 12);
        out[1] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | cp >> 18);
    out[1] = static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// The UTF-16 units the descriptor holds within what was received.
std::size_t unitCount(const std::uint8_t* d, std::size_t received) {
    if (d == nullptr || received < 2 || d[0] < 2) return 0;
    return (std::min<std::size_t>(d[0], received) - 2) / 2;
}

std::uint16_t unitAt(const std::uint8_t* d, std::size_t i) {
    return static_cast<std::uint16_t>(d[2 + 2 * i] | d[3 + 2 * i] << 8);
}

// The code point at unit `i`, a surrogate pair taken together (a lone half
// becomes U+FFFD, never bytes that are not UTF-8); `used` units consumed.
std::uint32_t codePointAt(const std::uint8_t* d, std::size_t count, std::size_t i, std::size_t& used) {
    const std::uint16_t u = unitAt(d, i);
    used = 1;
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
        const std::uint16_t low = unitAt(d, i + 1);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            used = 2;
            return 0x10000 + ((static_cast<std::uint32_t>(u) - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    if (u >= 0xD800 && u <= 0xDFFF) return 0xFFFD;
    return u;
}

}  // namespace

std::size_t QVUTF16UnitToUTF8(std::uint16_t unit, char* destination) {
    if (unit == 0 || destination == nullptr) return 0;
    return encode(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, destination);
}

std::optional<std::string> QVUSBStringFromDescriptor(const std::uint8_t* descriptor, std::size_t received) {
    if (descriptor == nullptr || received < 2 || descriptor[0] < 2) return std::nullopt;
    const std::size_t count = unitCount(descriptor, received);
    std::string text;
    char buf[4];
    for (std::size_t i = 0, used = 0; i < count; i += used)
        text.append(buf, encode(codePointAt(descriptor, count, i, used), buf));
    return text;
}

std::string QVUSBUTF8FromDescriptor(const std::uint8_t* descriptor, std::size_t received, std::size_t destinationSize) {
    const std::size_t count = unitCount(descriptor, received);
    std::string text;
    char buf[4];
    for (std::size_t i = 0, used = 0; i < count; i += used) {
        const std::uint32_t cp = codePointAt(descriptor, count, i, used);
        if (cp == 0) break;
        const std::size_t n = encode(cp, buf);
        if (text.size() + n + 1 > destinationSize) break;
        text.append(buf, n);
    }
    return text;
}

}  // namespace qv
