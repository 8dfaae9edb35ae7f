#include "qv/usb/QVDeviceID.h"

#include <algorithm>
#include <cctype>

namespace qv {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Position of `needle` in `hay` without regard to ASCII case, or npos. An
// empty needle is found nowhere: it names no key.
std::size_t findNoCase(std::string_view hay, std::string_view needle, std::size_t from = 0) {
    if (needle.empty() || needle.size() > hay.size()) return std::string_view::npos;
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && findNoCase(s.substr(0, prefix.size()), prefix) == 0;
}

// Where the value after the first hit of `key` or `longKey` starts, and
// whether the short key was the one found.
std::optional<std::pair<std::size_t, bool>> valueStart(std::string_view text, std::string_view key,
                                                       std::string_view longKey) {
    if (auto at = findNoCase(text, key); at != std::string_view::npos) return std::pair{at + key.size(), true};
    if (auto at = findNoCase(text, longKey); at != std::string_view::npos) return std::pair{at + longKey.size(), false};
    return std::nullopt;
}

}  // namespace

std::size_t QVDeviceIDReplyLength(const std::uint8_t* reply, std::size_t received) {
    if (reply == nullptr || received < 2) return 0;
    return static_cast<std::size_t>(reply[0]) << 8 | reply[1];
}

std::optional<std::string_view> QVDeviceIDTextFromReply(const std::uint8_t* reply, std::size_t received) {
    const std::size_t length = QVDeviceIDReplyLength(reply, received);
    if (length < 2) return std::nullopt;
    const std::size_t end = std::min(length, received);
    return std::string_view(reinterpret_cast<const char*>(reply) + 2, end - 2);
}

QVDeviceIDRange QVDeviceIDValueRange(std::string_view text, char delimiter, std::size_t start) {
    if (start > text.size()) return {};
    while (start < text.size() && isBlank(text[start])) ++start;
    std::size_t end = text.find(delimiter, start);
    if (end == std::string_view::npos) end = text.size();
    return {static_cast<std::ptrdiff_t>(start), end - start};
}

std::optional<std::string> QVDeviceIDCopyValue(std::string_view text, std::string_view key, std::string_view longKey) {
    auto found = valueStart(text, key, longKey);
    if (!found) return std::nullopt;
    const auto range = QVDeviceIDValueRange(text, ';', found->first);
    return std::string(text.substr(static_cast<std::size_t>(range.start), range.length));
}

bool QVDeviceIDIsValid(std::string_view text) {
    return valueStart(text, "CMD:", "COMMAND SET:") || valueStart(text, "MDL:", "MODEL:") ||
           valueStart(text, "MFG:", "MANUFACTURER:");
}

QVDeviceIDRange QVDeviceIDFindListValue(std::string_view list, std::string_view identifier, std::string_view key,
                                        std::string_view longKey) {
    auto found = valueStart(identifier, key, longKey);
    if (!found) return {};
    const bool underKey = found->second;
    const auto valueRange = QVDeviceIDValueRange(identifier, ';', found->first);
    const std::string_view value = identifier.substr(static_cast<std::size_t>(valueRange.start), valueRange.length);

    for (std::size_t itemAt = 0; itemAt <= value.size();) {
        const auto item = QVDeviceIDValueRange(value, ',', itemAt);
        const std::string_view itemText = value.substr(static_cast<std::size_t>(item.start), item.length);
        itemAt = static_cast<std::size_t>(item.start) + item.length + 1;
        if (itemText.empty()) continue;  // an empty item would match every entry
        for (std::size_t entryAt = 0; entryAt <= list.size();) {
            const auto entry = QVDeviceIDValueRange(list, ',', entryAt);
            const auto pos = static_cast<std::size_t>(entry.start);
            const std::string_view entryText = list.substr(pos, entry.length);
            entryAt = pos + entry.length + 1;
            const std::size_t rest = list.size() - pos;
            const bool hit = underKey ? findNoCase(entryText, itemText) != std::string_view::npos
                                      : startsWithNoCase(entryText, itemText) && itemText.size() == rest;
            if (hit) return {static_cast<std::ptrdiff_t>(pos), rest};
        }
    }
    return {};
}

std::optional<std::string> QVDeviceIDCopyWatcherValue(std::string_view text, std::string_view key) {
    const std::size_t at = text.find(key);
    if (key.empty() || at == std::string_view::npos) return std::nullopt;
    const std::string_view rest = text.substr(at + key.size());
    const std::size_t end = rest.find_first_of("\";");
    if (end == std::string_view::npos || end > 255) return std::nullopt;
    return std::string(rest.substr(0, end));
}

Value QVDeviceIDDictionaryWithString(std::string_view text, char separator, char keyValueSeparator) {
    Value dict = Value::dict();
    std::size_t at = 0;
    while (at <= text.size()) {
        std::size_t end = text.find(separator, at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view piece = text.substr(at, end - at);
        if (auto colon = piece.find(keyValueSeparator); colon != std::string_view::npos) {
            std::string_view value = piece.substr(colon + 1);
            value = value.substr(0, value.find(keyValueSeparator));
            dict.set(std::string(piece.substr(0, colon)), std::string(value));
        }
        at = end + 1;
    }
    return dict;
}

}  // namespace qv
