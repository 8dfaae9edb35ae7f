// Panel-text encodings: which code page a machine's panel texts are in, and
// those texts in UTF-8.
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>
#include <string_view>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

namespace {

const char* IconvName(int encoding) {
    switch (encoding) {
    case kEncodingCP1252: return "CP1252";
    case kEncodingCP1250: return "CP1250";
    case kEncodingCP1251: return "CP1251";
    case kEncodingCP1254: return "CP1254";
    case kEncodingShiftJIS: return "SHIFT_JIS";
    default: return nullptr;
    }
}

}  // namespace

int EncodingOfLanguage(std::string_view language) {
    static const char* const k1252[] = {"DUCTH",   "DUTCH",   "DANISH",  "FRENCH",  "GERMAN",    "ENGLISH",
                                        "FINNISH", "ITALIAN", "SPANISH", "SWEDISH", "NORWEGIAN", "PORTUGUESE"};
    static const char* const k1251[] = {"RUSSIAN", "BULGARIAN"};
    static const char* const k1250[] = {"CZECH", "POLISH", "ROMANIAN", "HUNGARIAN", "SLOVAKIAN"};
    for (const char* name : k1252) {
        if (language == name) return kEncodingCP1252;
    }
    for (const char* name : k1251) {
        if (language == name) return kEncodingCP1251;
    }
    for (const char* name : k1250) {
        if (language == name) return kEncodingCP1250;
    }
    if (language == "TURKISH") return kEncodingCP1254;
    if (language == "JAPANESE") return kEncodingShiftJIS;
    return kEncodingUnknown;
}

int getDeviceCharCode() {
    StatusState& monitor = gFilter.status;
    if (monitor.gGetStatusMode == kStatusModeSNMP) {
        long index = getSideChannelSNMPData(kCharCodeIndexID, 0.5);
        if (index < 0 || index > INT_MAX) {
            fputs("DEBUG:  getDeviceCharCode(): unknown device charcode\n", stderr);
            monitor.gEncodingNum = kEncodingUnknown;
            return monitor.gEncodingNum;
        }
        char oid[96];
        snprintf(oid, sizeof oid, "%s.%ld", kCharCodeID, index);
        if (getSideChannelSNMPData(oid, 0.5) == kEncodingUTF8) {
            monitor.gEncodingNum = kEncodingUTF8;
            return monitor.gEncodingNum;
        }
        long language = getSideChannelSNMPData(kLanguageID, 0.5);
        if (language >= 1 && language <= 11) {
            monitor.gEncodingNum = kEncodingCP1252;
        } else if (language == 12) {
            monitor.gEncodingNum = kEncodingCP1254;
        } else if (language == 13 || language == 16 || language == 17 || language == 18 || language == 20) {
            monitor.gEncodingNum = kEncodingCP1250;
        } else if (language == 14) {
            monitor.gEncodingNum = kEncodingShiftJIS;
        } else if (language == 15 || language == 19) {
            monitor.gEncodingNum = kEncodingCP1251;
        } else {
            monitor.gEncodingNum = kEncodingUnknown;
        }
        return monitor.gEncodingNum;
    }
    if (monitor.gEncodingNum == kEncodingNotKnown) monitor.gEncodingNum = kEncodingUnknown;
    return monitor.gEncodingNum;
}

std::optional<std::string> convertToUTF8String(std::string_view text) {
    StatusState& monitor = gFilter.status;
    // It sets gEncodingNum, read below.
    if (monitor.gEncodingNum == kEncodingNotKnown) (void)getDeviceCharCode();
    if (monitor.gEncodingNum == kEncodingUnknown || monitor.gEncodingNum == kEncodingNotKnown) return std::nullopt;
    // The machine quotes its texts; no quote is part of one.
    std::string input;
    for (char c : text) {
        if (c != '"' && c != '\0') input += c;
    }
    constexpr size_t kLimit = 511;
    if (monitor.gEncodingNum == kEncodingUTF8) {
        if (input.size() > kLimit) {
            size_t cut = kLimit;
            while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
            input.resize(cut);
        }
        return input;
    }
    const char* from = IconvName(monitor.gEncodingNum);
    if (from == nullptr) return std::nullopt;
    iconv_t cd = iconv_open("UTF-8", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    char out[kLimit + 1];
    char* inPtr = input.data();
    size_t inLeft = input.size();
    char* outPtr = out;
    size_t outLeft = kLimit;
    while (inLeft > 0) {
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        if (r != static_cast<size_t>(-1)) break;
        if (errno == EILSEQ || errno == EINVAL) {
            // A byte the code page lacks, or a cut double-byte character.
            ++inPtr;
            --inLeft;
            if (outLeft == 0) break;
            *outPtr++ = '?';
            --outLeft;
            continue;
        }
        break;  // E2BIG: the buffer is full
    }
    iconv_close(cd);
    return std::string(out, static_cast<size_t>(outPtr - out));
}

}  // namespace rasterfilter
