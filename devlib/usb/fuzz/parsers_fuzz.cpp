// libFuzzer target: what a machine sends (a GET_DEVICE_ID reply, a string
// descriptor, a job-language reply) through every parser, and names through
// the "usb://" builder and back through the URI parser.

#include "qv/usb/QVDeviceID.h"
#include "qv/usb/QVDeviceURI.h"
#include "qv/usb/QVPJLUtility.h"
#include "qv/usb/QVUSBDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

volatile std::size_t gSink;

void deviceID(const std::uint8_t* data, std::size_t size) {
    auto text = qv::QVDeviceIDTextFromReply(data, size);
    if (!text) return;
    if (text->data() < reinterpret_cast<const char*>(data) ||
        text->data() + text->size() > reinterpret_cast<const char*>(data) + size)
        std::abort();
    std::size_t sum = qv::QVDeviceIDIsValid(*text);
    for (auto [key, longKey] :
         {std::pair{"MFG:", "MANUFACTURER:"}, {"MDL:", "MODEL:"}, {"SERN:", "SN:"}, {"CMD:", "COMMAND SET:"}}) {
        if (auto v = qv::QVDeviceIDCopyValue(*text, key, longKey)) sum += v->size();
        if (auto v = qv::QVDeviceIDCopyWatcherValue(*text, key)) {
            if (v->size() > 255) std::abort();
            sum += v->size();
        }
        const std::string_view list = "PJL, PCL,PostScript , XL";
        const auto hit = qv::QVDeviceIDFindListValue(list, *text, key, longKey);
        if (hit.start >= 0 && static_cast<std::size_t>(hit.start) + hit.length != list.size()) std::abort();
    }
    sum += qv::QVDeviceIDDictionaryWithString(*text, ';', ':').size();
    gSink = sum;
}

void descriptor(const std::uint8_t* data, std::size_t size) {
    std::size_t sum = 0;
    if (auto s = qv::QVUSBStringFromDescriptor(data, size)) sum += s->size();
    for (std::size_t room : {6u, 64u, 256u}) {
        const std::string s = qv::QVUSBUTF8FromDescriptor(data, size, room);
        if (s.size() >= room) std::abort();
        sum += s.size();
    }
    gSink = sum;
}

void reply(std::string_view text) {
    std::size_t sum = 0;
    std::string value;
    if (qv::QVPJLUtilityCopyValueAfterPattern(text, "@PJL DINQUIRE SERIALNUMPRN\r\n", 29, 2048, value) == 0) {
        if (value.size() >= 2048) std::abort();
        sum += value.size();
    }
    qv::Value blocks = qv::QVPJLUtilityCopyAnswerBlocks(text);
    for (const auto& [key, lines] : blocks.asDict()) {
        qv::Value quoted = qv::QVPJLUtilityCopyQuotedParts(lines);
        sum += key.size() + quoted.size();
        if (quoted.size() == 1) sum += static_cast<std::size_t>(qv::QVPJLUtilityIntValue(quoted.at(0).asString()));
    }
    sum += qv::QVPJLUtilityCopyKeyValueLines(text).size();
    gSink = sum;
}

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || s.size() - i - 1 < extra) return false;
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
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

// Three names separated by NUL bytes, built into a URI and parsed back:
// every name without a "%" (which the builder leaves as it is) must come
// back unchanged.
void uriRoundTrip(std::string_view text, std::uint32_t location) {
    std::vector<std::string_view> names;
    std::size_t at = 0;
    while (names.size() < 2) {
        const std::size_t nul = text.find('\0', at);
        if (nul == std::string_view::npos) return;
        names.push_back(text.substr(at, nul - at));
        at = nul + 1;
    }
    names.push_back(text.substr(at));
    const std::string uri = qv::QVUSBCreateDeviceURIWith(names[0], names[1], names[2], location);
    const qv::Value dict = qv::QVDeviceURICopyDict(uri, "");
    for (auto n : names)
        if (n.find('%') != std::string_view::npos || !isUtf8(n)) return;
    if (!dict.isDict()) std::abort();
    std::string serial(names[2]);
    if (serial.empty()) {
        char digits[16];
        std::snprintf(digits, sizeof digits, "%lx", static_cast<unsigned long>(location));
        serial = digits;
    }
    if (dict.getString("VendorName") != names[0] || dict.getString("ModelName") != names[1] ||
        dict.getString("SerialNumber") != serial || dict.getString("Location") != "USB")
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    deviceID(data, size);
    descriptor(data, size);
    reply(text);
    gSink = qv::QVDeviceURICopyDict(text, "Quorvel").size();
    std::uint32_t location = 0;
    for (std::size_t i = 0; i < size && i < 4; ++i) location = location << 8 | data[i];
    uriRoundTrip(text, location);
    return 0;
}
