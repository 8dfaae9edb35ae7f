#pragma once
// Reader of localized-string tables (".strings" files).
//
// Text form:   "key" = "value";   /* comment */   // comment
//   - keys and values are quoted strings or bare tokens of letters, digits
//     and _ $ + / : . -
//   - `"key";` alone maps the key to itself
//   - escapes \" \\ \' \n \t \r and \U or \u with up to four hex digits, a
//     UTF-16 code unit (a surrogate pair in two escapes); any other escaped
//     character stands for itself
//   - UTF-8 with or without byte-order mark, UTF-16 LE or BE with one
//   - a later duplicate key replaces an earlier one
// A file may instead be an XML or binary property list holding a dict of
// strings.
//
// Any malformed input (bad encoding, missing ";" or "=", unterminated string
// or comment, lone surrogate, a plist that is no dict of strings) gives
// nullopt: a half-read table would show some texts translated and others
// not, so the caller falls back as a whole.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using StringTable = std::map<std::string, std::string, std::less<>>;

std::optional<StringTable> parseStrings(std::string_view bytes);
std::optional<StringTable> readStringsFile(const std::filesystem::path& path);

}  // namespace qv
