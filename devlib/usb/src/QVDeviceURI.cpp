#include "qv/usb/QVDeviceURI.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qv {

using namespace device_uri_key;

namespace {

// What a URL string holds as it is: RFC 2396's unreserved and reserved
// characters and "%"; everything else, and the separators that would cut a
// name apart ("/", "?"; "#" is no URL character anyway), is escaped.
bool keptInURI(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("-_.!~*'();:@&=+$,%", c) != nullptr;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        static const std::uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// Percent escapes replaced; none for a broken escape or a result that is not
// UTF-8.
std::optional<std::string> unescape(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (s.size() - i < 3) return std::nullopt;
        const int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    if (!validUtf8(out)) return std::nullopt;
    return out;
}

std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = s.find(separator, at);
        if (end == std::string_view::npos) {
            parts.push_back(s.substr(at));
            return parts;
        }
        parts.push_back(s.substr(at, end - at));
        at = end + 1;
    }
}

// The scheme as a URL parser sees it: a letter, then letters, digits, "+",
// "-" or ".", up to the first ":".
std::optional<std::string_view> schemeOf(std::string_view uri) {
    const std::size_t colon = uri.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) {
        const auto c = static_cast<unsigned char>(uri[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))) return std::nullopt;
    }
    return uri.substr(0, colon);
}

bool usbParts(const std::vector<std::string_view>& parts, Value& dict) {
    if (parts.size() < 2) return false;
    auto vendor = unescape(parts[0]);
    if (!vendor) return false;
    dict.set(kLocation, "USB");
    dict.set(kVendorName, *vendor);
    const auto pieces = split(parts[1], '?');
    auto model = unescape(pieces[0]);
    if (!model) return false;
    dict.set(kModelName, *model);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::size_t eq = pieces[i].find('=');
        if (eq == std::string_view::npos) continue;
        auto value = unescape(pieces[i].substr(eq + 1));
        if (!value) return false;
        // The last one wins, whatever its key: "?location=" gives the digits.
        dict.set(kSerialNumber, *value);
    }
    return true;
}

bool dnssdParts(const std::vector<std::string_view>& parts, std::string_view vendorName, Value& dict) {
    const auto pieces = split(parts[0], '.');
    if (pieces.size() > 2) {
        auto location = unescape(pieces[pieces.size() - 2]);
        if (!location) return false;
        dict.set(kLocation, *location);
    }
    auto service = unescape(pieces[0]);
    if (!service) return false;
    std::string_view modelText = *service;
    if (!vendorName.empty() && modelText.starts_with(vendorName)) {
        dict.set(kVendorName, std::string(vendorName));
        modelText.remove_prefix(std::min(modelText.size(), vendorName.size() + 1));
    } else {
        dict.set(kVendorName, "");
    }
    std::string model;
    for (std::string_view word : split(modelText, ' ')) {
        if (word.empty() || word.front() == '[' || word.front() == '.' || word.back() == ']') continue;
        if (!model.empty()) model += ' ';
        model += word;
    }
    dict.set(kModelName, model);
    return true;
}

}  // namespace

std::string QVURICreateEscapedString(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '~') {
            out += "%7E";
        } else if (keptInURI(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string QVUSBCreateDeviceURIWith(std::string_view manufacturer, std::string_view model, std::string_view serial,
                                     std::uint32_t locationID) {
    std::string uri = "usb://" + QVURICreateEscapedString(manufacturer) + "/" + QVURICreateEscapedString(model);
    if (serial.empty()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(locationID));
        uri += "?location=";
        uri += digits;
    } else {
        uri += "?serial=" + QVURICreateEscapedString(serial);
    }
    return uri;
}

Value QVDeviceURICopyDict(std::string_view uri, std::string_view vendorName) {
    auto scheme = schemeOf(uri);
    if (!scheme) return {};
    std::string_view rest = uri.substr(scheme->size() + 1);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    const auto parts = split(rest, '/');

    Value dict = Value::dict();
    bool ok = false;
    if (*scheme == "usb") {
        ok = usbParts(parts, dict);
    } else if (*scheme == "dnssd") {
        ok = dnssdParts(parts, vendorName, dict);
    }
    if (!ok || dict.size() == 0) return {};
    return dict;
}

}  // namespace qv
