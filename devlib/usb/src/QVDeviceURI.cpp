#include "qv/usb/QVDeviceURI.h"

#include "SplitText.h"
#include "qv/PercentEscape.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace qv {

using namespace device_uri_key;

namespace {

// What a URL string holds as it is: RFC 2396's unreserved and reserved
// characters and "%", but for "~"; everything else, and the separators that
// would cut a name apart ("/", "?"; "#" is no URL character anyway), is
// escaped.
bool keptInURI(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("-_.!*'();:@&=+$,%", c) != nullptr;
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
    auto vendor = percentUnescape(parts[0]);
    if (!vendor) return false;
    dict.set(kLocation, "USB");
    dict.set(kVendorName, *vendor);
    const auto pieces = splitAt(parts[1], "?");
    auto model = percentUnescape(pieces[0]);
    if (!model) return false;
    dict.set(kModelName, *model);
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::size_t eq = pieces[i].find('=');
        if (eq == std::string_view::npos) continue;
        auto value = percentUnescape(pieces[i].substr(eq + 1));
        if (!value) return false;
        // The last one wins, whatever its key: "?location=" gives the digits.
        dict.set(kSerialNumber, *value);
    }
    return true;
}

bool dnssdParts(const std::vector<std::string_view>& parts, std::string_view vendorName, Value& dict) {
    const auto pieces = splitAt(parts[0], ".");
    if (pieces.size() > 2) {
        auto location = percentUnescape(pieces[pieces.size() - 2]);
        if (!location) return false;
        dict.set(kLocation, *location);
    }
    auto service = percentUnescape(pieces[0]);
    if (!service) return false;
    std::string_view modelText = *service;
    if (!vendorName.empty() && modelText.starts_with(vendorName)) {
        dict.set(kVendorName, std::string(vendorName));
        modelText.remove_prefix(std::min(modelText.size(), vendorName.size() + 1));
    } else {
        dict.set(kVendorName, "");
    }
    std::string model;
    for (std::string_view word : splitAt(modelText, " ")) {
        if (word.empty() || word.front() == '[' || word.front() == '.' || word.back() == ']') continue;
        if (!model.empty()) model += ' ';
        model += word;
    }
    dict.set(kModelName, model);
    return true;
}

}  // namespace

std::string QVURICreateEscapedString(std::string_view text) { return percentEscape(text, &keptInURI); }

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
    const auto parts = splitAt(rest, "/");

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
