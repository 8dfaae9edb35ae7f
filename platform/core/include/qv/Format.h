#pragma once
// Filling "%@" placeholders of a quoted text with values.
//
// Each "%@" is replaced, left to right in one pass, by the next argument's
// text; what an argument holds ("%@", "%1", "%d") is never expanded again.
// Placeholders beyond the arguments become empty; extra arguments are
// ignored. Nothing else in the text is special.

#include <charconv>
#include <concepts>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

std::string formatAt(std::string_view format, const std::vector<std::string>& args);

namespace detail {
inline std::string formatText(std::string_view s) { return std::string(s); }
// Without this a C string would pick the bool overload.
inline std::string formatText(const char* s) { return s ? std::string(s) : std::string(); }
inline std::string formatText(char c) { return std::string(1, c); }
inline std::string formatText(bool b) { return b ? "1" : "0"; }
template <class T>
requires(std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>) std::string formatText(T v) {
    return std::to_string(v);
}
template <std::floating_point T>
std::string formatText(T v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}
}  // namespace detail

// Strings, characters, booleans ("1"/"0") and numbers.
template <class... Args>
std::string formatAt(std::string_view format, const Args&... args) {
    return formatAt(format, std::vector<std::string>{detail::formatText(args)...});
}

}  // namespace qv
