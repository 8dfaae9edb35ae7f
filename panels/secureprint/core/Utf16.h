#pragma once
// Names are counted and cut in UTF-16 units, as the dialog's text fields and
// the print settings count them; the rest of the system speaks UTF-8.

#include <string>
#include <string_view>

namespace qv::secureprint {

// Malformed input becomes U+FFFD, one per bad byte.
std::u16string toUtf16(std::string_view utf8);
// A lone surrogate becomes U+FFFD.
std::string toUtf8(std::u16string_view utf16);

}  // namespace qv::secureprint
