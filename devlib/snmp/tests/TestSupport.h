#pragma once
// Small builders for the SNMP tests: identifiers and byte strings from text.

#include "qv/snmp/Ber.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace qvsnmptest {

using Bytes = std::vector<std::uint8_t>;

// "1.3.6.1" into a record (the test's own reading, independent of the library's).
inline oidm oid(const std::string& dotted) {
    oidm o;
    std::stringstream s(dotted);
    std::string piece;
    while (std::getline(s, piece, '.')) o.arcs[o.count++] = static_cast<std::uint16_t>(std::stoul(piece));
    o.requestedCount = o.count;
    return o;
}

// "30 2b 02" into bytes.
inline Bytes hex(const std::string& text) {
    Bytes out;
    std::stringstream s(text);
    std::string byte;
    while (s >> byte) out.push_back(static_cast<std::uint8_t>(std::strtoul(byte.c_str(), nullptr, 16)));
    return out;
}

inline std::string dotted(const oidm& o) {
    std::string s;
    for (std::size_t i = 0; i < o.count; ++i) s += (i ? "." : "") + std::to_string(o.arcs[i]);
    return s;
}

inline std::string text(const QVOctets& o) { return std::string(reinterpret_cast<const char*>(o.bytes), o.length); }

}  // namespace qvsnmptest
