// libFuzzer target: the "dnssd://" device URI builder and parser as a round
// trip. Input that is a device URI is parsed, built again from what the
// parser found and parsed once more; any other input makes a service name
// and type, whose URI must parse back to exactly them.

#include "qv/discovery/QVNetService.h"

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool validUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80             ? 0
                              : (c & 0xE0) == 0xC0 ? 1
                              : (c & 0xF0) == 0xE0 ? 2
                              : (c & 0xF8) == 0xF0 ? 3
                                                   : 4;
        if (n == 4 || s.size() - i <= n) return false;
        std::uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = cp << 6 | (cc & 0x3F);
        }
        static const std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}

// What a device URI may hold as it is: letters, digits, "-_.!~*'$", escapes.
void requireUrlText(std::string_view uri) {
    for (std::size_t i = 0; i < uri.size(); ++i) {
        const char c = uri[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           (c != '\0' && std::strchr("-_.!~*'$", c) != nullptr);
        if (plain) continue;
        if (c == '%' && i + 2 < uri.size() && std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            i += 2;
            continue;
        }
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    if (in.starts_with("dnssd://") || in.starts_with("mdns://")) {
        auto service = qv::QVDeviceURIServiceOf(in);
        if (!service) return 0;
        if (service->domain != "local." || service->name.empty()) std::abort();
        const std::string again = qv::QVNetServiceCreateDeviceURIWith(service->name, service->type, service->domain);
        if (qv::QVDeviceURIServiceOf(again) != service) std::abort();
        return 0;
    }
    if (size < 1) return 0;
    // First byte: protocol and the length of the service label that follows.
    static const char kLabel[] = "abcdefghijklmnopqrstuvwxyz0123456789-";
    const std::size_t length = (data[0] >> 1) % 15 + 1;
    if (size < 1 + length) return 0;
    std::string type = "_";
    for (std::size_t i = 0; i < length; ++i) type += kLabel[data[1 + i] % (sizeof kLabel - 1)];
    type += (data[0] & 1) ? "._udp." : "._tcp.";
    const std::string name(in.substr(1 + length));
    if (name.empty() || !validUtf8(name)) return 0;

    const std::string uri = qv::QVNetServiceCreateDeviceURIWith(name, type, "local.");
    const std::string_view prefix = "dnssd://";
    std::string_view escaped(uri);
    escaped.remove_prefix(prefix.size());
    if (type == "_pdl-datastream._tcp.") escaped.remove_suffix(std::string_view("/?bidi").size());
    requireUrlText(escaped);
    if (qv::QVDeviceURIServiceOf(uri) != qv::QVDeviceURIService{name, type, "local."}) std::abort();
    return 0;
}
