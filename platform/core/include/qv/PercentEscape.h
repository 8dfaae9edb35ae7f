#pragma once
// Percent escapes of URI parts, and the strict UTF-8 check their decoding
// ends with.

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// No overlong forms, no encoded surrogates, nothing past U+10FFFF.
bool isValidUtf8(std::string_view s);

// Every byte `kept` refuses as "%XY", upper-case hex.
std::string percentEscape(std::string_view text, bool (*kept)(unsigned char));

// Escapes decoded; none for a broken escape or a result that is not UTF-8.
std::optional<std::string> percentUnescape(std::string_view s);

}  // namespace qv
