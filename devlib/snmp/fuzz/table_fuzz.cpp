// libFuzzer target: the table converters and the reading of a reply into a
// result dictionary, on arbitrary replies.
//
// Input: a count n (first byte, modulo 21), n column bytes, then the reply
// datagram. Column byte: bits 0-2 the converter (none, text, integer,
// appended text, hex text, data, text, integer), bits 3-4 which of four keys
// (so columns share keys), bit 5 asks for another object than the reply's
// binding at that position names.

#include "TableInternal.h"
#include "qv/devlib/QVCFHelpers.h"
#include "qv/snmp/Table.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

constexpr QVSNMPConverter kConverters[] = {
    nullptr,
    QVSNMPStoreStringValue,
    QVSNMPStoreIntegerValue,
    QVSNMPAppendStringValue,
    QVSNMPStoreHexStringValue,
    QVSNMPStoreDataValue,
    QVSNMPStoreStringValue,
    QVSNMPStoreIntegerValue,
};
const char* const kKeys[] = {"k0", "k1", "k2", "k3"};

bool validText(const qv::Value& v, std::size_t atMost) {
    if (!v.isString()) return false;
    const std::string& s = v.asString();
    return s.size() <= atMost && s.find('\0') == std::string::npos && QVIsValidUTF8(s);
}

// Each converter alone, on a fresh dictionary: it takes exactly its types
// and stores a value of the form it promises.
void eachConverter(const QVSNMPBinding& b) {
    const QvTableColumn column{"key", nullptr};
    const bool octets = b.type == kQVTypeOctets;
    const bool integer = b.type == kQVTypeInteger;
    {
        qv::Value d = qv::Value::dict();
        const int r = QVSNMPStoreStringValue(d, column, b);
        check((r == 0) == octets);
        if (r == 0) check(validText(d["key"], b.octets.length));
    }
    {
        qv::Value d = qv::Value::dict();
        const int r = QVSNMPStoreIntegerValue(d, column, b);
        check((r == 0) == integer);
        if (r == 0) check(d["key"].isInt() && d["key"].asInt() == static_cast<std::int32_t>(b.integer));
    }
    {
        qv::Value d = qv::Value::dict();
        const int r = QVSNMPAppendStringValue(d, column, b);
        check((r == 0) == octets);
        if (r == 0) check(d["key"].isArray() && d["key"].size() == 1 && validText(d["key"].at(0), b.octets.length));
    }
    {
        qv::Value d = qv::Value::dict();
        const int r = QVSNMPStoreHexStringValue(d, column, b);
        check((r == 0) == octets);
        if (r == 0) {
            check(d["key"].isString());
            const std::string& s = d["key"].asString();
            check(s.size() == (b.octets.length == 0 ? 0 : 3u * b.octets.length - 1));
            for (std::size_t i = 0; i < s.size(); ++i)
                check(i % 3 == 2 ? s[i] == ':' : std::strchr("0123456789abcdef", s[i]) != nullptr);
        }
    }
    {
        qv::Value d = qv::Value::dict();
        const int r = QVSNMPStoreDataValue(d, column, b);
        check((r == 0) == (octets || integer));
        if (r == 0) {
            check(d["key"].isData());
            const qv::Value::Bytes& bytes = d["key"].asData();
            if (integer) {
                check(bytes.size() == sizeof b.integer);
            } else {
                check(bytes.size() == b.octets.length);
                check(b.octets.length == 0 || std::memcmp(bytes.data(), b.octets.bytes, b.octets.length) == 0);
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t n = data[0] % (kQVSNMPMaxBindings + 1);
    if (size < 1 + n) return 0;
    const std::uint8_t* columnBytes = data + 1;
    const std::uint8_t* datagram = data + 1 + n;
    const std::size_t length = size - 1 - n;
    if (length > kQVSNMPMaxDatagram) return 0;

    // Decoded in place, as the exchange and the broadcast search do.
    auto m = std::make_unique<QVSNMPMessage>();
    if (length != 0) std::memcpy(m->reply.data(), datagram, length);
    m->bindingCount = kQVSNMPMaxBindings;
    if (QVSNMPDecodeMessage(*m, m->reply.data(), length) != 0) return 0;

    for (std::size_t i = 0; i < m->bindingCount; ++i) eachConverter(m->bindings[i]);

    QVSNMPTable table;
    table.count = static_cast<std::int32_t>(n);
    table.entries.resize(n);
    table.columns.resize(n);
    bool named = true;  // does the reply name every object asked, in order?
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t c = columnBytes[i];
        QVSNMPTableEntry& e = table.entries[i];
        e.valueType = (c & 0x40) ? kQVTypeOctets : kQVTypeInteger;
        e.oid = oidm{};
        if (i < m->bindingCount) e.oid = m->bindings[i].name;
        if (c & 0x20) {
            if (e.oid.count == 0) e.oid.count = 1;
            e.oid.arcs[e.oid.count - 1] ^= 1;
        }
        named = named && i < m->bindingCount && !(c & 0x20);
        table.columns[i] = {kKeys[(c >> 3) & 3], kConverters[c & 7]};
    }

    const qv::Value result = QVSNMPTableResult(table, *m, "192.0.2.1");
    if (!named) {
        check(result.isNone());
        return 0;
    }
    check(result.isDict());
    check(result["Connection"] == qv::Value("Network") && result["IPaddress"] == qv::Value("192.0.2.1"));
    // Only the columns' keys besides those two, each with a value of the
    // form its first converter gives.
    check(result.size() <= 2 + 4);
    for (std::size_t i = 0; i < n; ++i) {
        const QvTableColumn& column = table.columns[i];
        const qv::Value* v = result.find(column.key);
        if (v == nullptr) continue;
        check(v->isString() || v->isInt() || v->isData() || v->isArray());
    }
    return 0;
}
