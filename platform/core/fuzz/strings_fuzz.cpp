// libFuzzer target: the .strings reader on arbitrary bytes (text in UTF-8
// or UTF-16, XML and binary plists). What it reads must read back the same
// when written out again as text.

#include "qv/Strings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

std::string stringsQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto table = qv::parseStrings(bytes);
    if (!table) return 0;
    std::string text = "/* written again */\n";
    for (const auto& [key, value] : *table) text += stringsQuoted(key) + " = " + stringsQuoted(value) + ";\n";
    auto again = qv::parseStrings(text);
    if (!again || *again != *table) std::abort();
    return 0;
}
