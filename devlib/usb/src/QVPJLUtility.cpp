#include "qv/usb/QVPJLUtility.h"

#include <climits>
#include <vector>

namespace qv {

namespace {

std::vector<std::string_view> splitAt(std::string_view s, std::string_view separator) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = s.find(separator, at);
        if (end == std::string_view::npos) {
            parts.push_back(s.substr(at));
            return parts;
        }
        parts.push_back(s.substr(at, end - at));
        at = end + separator.size();
    }
}

std::string_view dropQuotes(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
    return s;
}

bool isAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool isUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (extra == 9 || (extra == 1 && c < 0xC2) || s.size() - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace

void QVPJLUtilityDebugCharData(const std::uint8_t* bytes, std::size_t length, bool hex, std::FILE* out) {
    if (bytes == nullptr) length = 0;
    if (hex) {
        std::fprintf(out, "%s(): Print Hex Data %d\n", __func__, static_cast<int>(length));
        for (std::size_t i = 0; i < length; ++i) std::fprintf(out, "0x%x, ", bytes[i]);
    } else {
        std::fprintf(out, "%s(): Print Data\n", __func__);
        for (std::size_t i = 0; i < length; ++i) std::fputc(bytes[i], out);
    }
    std::fputc('\n', out);
}

void QVPJLUtilityDebugWORDData(const std::uint16_t* units, std::size_t count, bool hex, std::FILE* out) {
    if (units == nullptr) count = 0;
    if (hex) {
        std::fprintf(out, "%s(): Print Hex Data %d\n", __func__, static_cast<int>(count));
        for (std::size_t i = 0; i < count; ++i) {
            if (units[i] == 0)
                std::fputs("0x00, ", out);
            else
                std::fprintf(out, "0x%x, ", units[i]);
        }
    } else {
        std::fprintf(out, "%s(): Print Data\n", __func__);
        for (std::size_t i = 0; i < count; ++i) std::fputc(static_cast<unsigned char>(units[i]), out);
    }
    std::fputc('\n', out);
}

int QVPJLUtilityFindLineEnd(const char* text, std::size_t length, std::size_t* lineEnd, std::size_t* lineLength,
                            std::size_t* valueLength) {
    if (text == nullptr) return 1;
    const std::string_view s(text, length);
    const std::size_t lf = s.find('\n');
    if (lf == std::string_view::npos) return 1;
    const std::string_view line = s.substr(0, lf + 1);
    std::size_t value = line.find('"');
    if (value == std::string_view::npos) value = line.find('\r');
    if (value == std::string_view::npos) value = lf;
    if (lineEnd) *lineEnd = lf;
    if (lineLength) *lineLength = lf + 1;
    if (valueLength) *valueLength = value;
    return 0;
}

int QVPJLUtilitySplitKeyValue(std::string_view text, std::string& key, std::string& value) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return 1;
    key = text.substr(0, eq);
    value = dropQuotes(text.substr(eq + 1));
    return 0;
}

int QVPJLUtilityCopyValueAfterPattern(std::string_view reply, std::string_view command, std::size_t commandSize,
                                      std::size_t valueBufferSize, std::string& value) {
    if (command.empty()) return 1;
    const std::size_t echo = reply.find(command);
    if (echo == std::string_view::npos) return 1;
    const std::size_t start = echo + (commandSize & 0xFF);
    if (start > reply.size()) return 1;
    std::size_t valueLength = 0;
    if (QVPJLUtilityFindLineEnd(reply.data() + start, reply.size() - start, nullptr, nullptr, &valueLength) != 0)
        return 1;
    if (valueLength >= valueBufferSize) return 1;
    value = reply.substr(start, valueLength);
    return 0;
}

Value QVPJLUtilityCopyAnswerBlocks(std::string_view reply) {
    if (!isAscii(reply)) return {};
    Value dict = Value::dict();
    for (std::string_view block : splitAt(reply, "\r\n\f")) {
        const auto lines = splitAt(block, "\r\n");
        if (lines.size() < 2 || lines[0].empty()) continue;
        Value rest = Value::array();
        for (std::size_t i = 1; i < lines.size(); ++i) rest.append(std::string(lines[i]));
        dict.set(std::string(lines[0]), std::move(rest));
    }
    if (dict.size() == 0) return {};
    return dict;
}

Value QVPJLUtilityCopyKeyValueLines(std::string_view reply) {
    if (!isUtf8(reply)) return {};
    Value dict = Value::dict();
    for (std::string_view line : splitAt(reply, "\r\n")) {
        if (line.size() < 2) continue;
        const std::size_t eq = line.find('=', 1);
        if (eq == std::string_view::npos) continue;
        std::string_view key = line.substr(0, eq);
        if (!key.empty() && key.front() == '\t') key.remove_prefix(1);
        if (key.empty()) continue;
        dict.set(std::string(key), std::string(dropQuotes(line.substr(eq + 1))));
    }
    if (dict.size() == 0) return {};
    return dict;
}

Value QVPJLUtilityCopyQuotedParts(const Value& strings) {
    if (!strings.isArray()) return {};
    Value parts = Value::array();
    for (const Value& s : strings.asArray()) {
        if (!s.isString()) return {};
        const std::string text = s.asString();
        const auto pieces = splitAt(text, "\"");
        if (pieces.size() != 3) return {};
        parts.append(std::string(pieces[1]));
    }
    return parts;
}

long QVPJLUtilityIntValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        if (n > INT_MAX) {
            n = static_cast<long long>(INT_MAX) + (negative ? 1 : 0);
            break;
        }
    }
    return static_cast<long>(negative ? -n : n);
}

}  // namespace qv
