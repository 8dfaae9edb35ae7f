#pragma once
// Splitting of the texts the USB parsers read.

#include <string_view>
#include <vector>

namespace qv {

// The parts between the separators, empty ones included; one part for a
// text without the separator.
inline std::vector<std::string_view> splitAt(std::string_view s, std::string_view separator) {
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

}  // namespace qv
