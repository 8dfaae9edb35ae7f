// BER reader and writer for SNMPv1 messages. Every read is bounded by the
// end of its enclosing element, every write by the end of its buffer.

#include "qv/snmp/Ber.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kMaxArc = 65535;
// 40 * 2 + the largest arc: the most the first subidentifier can hold.
constexpr std::uint32_t kMaxFirstSubidentifier = 80 + kMaxArc;

std::size_t lengthOfLength(std::size_t n) { return n < 128 ? 1 : n < 256 ? 2 : 3; }

std::size_t base128Length(std::uint32_t v) { return v < 0x80 ? 1 : v < 0x4000 ? 2 : 3; }

bool isUnsignedType(std::uint8_t t) { return t == kQVTypeCounter || t == kQVTypeGauge || t == kQVTypeTimeTicks; }

// Content bytes of an integer of the given tag. Counter, Gauge and TimeTicks
// are 0 to 2^32-1: from 2^31 up they need a leading zero byte, else every
// reader takes the top bit for a sign (and a value of 0xFF800000 and up
// would even shrink to fewer bytes and read back as another number).
std::size_t integerLength(std::int64_t value, std::uint8_t tag) {
    if (isUnsignedType(tag)) {
        const auto u = static_cast<std::uint32_t>(value);
        return u < 0x80 ? 1 : u < 0x8000 ? 2 : u < 0x800000 ? 3 : u < 0x80000000u ? 4 : 5;
    }
    const auto v = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    if (v >= 0) return v < 0x80 ? 1 : v < 0x8000 ? 2 : v < 0x800000 ? 3 : 4;
    return v >= -128 ? 1 : v >= -32768 ? 2 : v >= -8388608 ? 3 : 4;
}

bool isIntegerType(std::uint8_t t) { return t == kQVTypeBoolean || t == kQVTypeInteger || isUnsignedType(t); }
bool isOctetType(std::uint8_t t) { return t == kQVTypeOctets || t == kQVTypeIpAddress || t == kQVTypeOpaque; }

// The first subidentifier of an identifier, or false when its first two arcs
// have no BER form (first arc above 2, or a second arc of 40 and up under 0 or 1).
bool firstSubidentifier(const oidm& oid, std::uint32_t& out) {
    const std::uint32_t a = oid.arcs[0], b = oid.arcs[1];
    if (a > 2 || (a < 2 && b >= 40)) return false;
    out = a * 40 + b;
    return true;
}

// Content length of an identifier, 0 when it cannot be encoded.
std::size_t oidContentLength(const oidm& oid) {
    std::uint32_t first = 0;
    if (oid.count < 2 || oid.count > kQVSNMPMaxArcs || !firstSubidentifier(oid, first)) return 0;
    std::size_t n = base128Length(first);
    for (std::size_t i = 2; i < oid.count; ++i) n += base128Length(oid.arcs[i]);
    return n;
}

std::size_t tlvLength(std::size_t content) { return 1 + lengthOfLength(content) + content; }

void writeBase128(QVBerWriteCursor& c, std::uint32_t v) {
    const std::size_t n = base128Length(v);
    for (std::size_t i = n; i-- > 0;) {
        auto byte = static_cast<std::uint8_t>((v >> (7 * i)) & 0x7F);
        if (i != 0) byte |= 0x80;
        *c.p++ = byte;
    }
}

// Reads one element header that must carry `tag`; `inner` then covers its content.
int readElement(QVBerReadCursor& c, std::uint8_t tag, QVBerReadCursor& inner) {
    std::uint8_t t = 0;
    std::uint16_t len = 0;
    if (QVBerReadTag(c, t) != 0 || t != tag || QVBerReadLength(c, len) != 0) return kQVSNMPBadData;
    inner = {c.p, c.p + len};
    c.p += len;
    return kQVSNMPOK;
}

// Version, request-id, error-status, error-index: INTEGERs, so two's
// complement, kept as their 32 bits. Our request-id 0xFFFFFF05 goes out as
// ff 05 and must read back as itself when echoed, not as 0xFF05. Five
// bytes with a leading zero, from agents that write them unsigned, read too.
int readHeaderInteger(QVBerReadCursor& c, std::uint32_t& value) {
    QVBerReadCursor inner;
    if (readElement(c, kQVTypeInteger, inner) != 0) return kQVSNMPBadData;
    const auto length = static_cast<std::uint16_t>(inner.remaining());
    if (length == 5) return QVBerReadUnsigned(inner, value, length);
    std::int32_t v = 0;
    if (QVBerReadInteger(inner, v, length) != 0) return kQVSNMPBadData;
    value = static_cast<std::uint32_t>(v);
    return kQVSNMPOK;
}

int decodeBinding(QVSNMPMessage& m, QVBerReadCursor& list, std::size_t& octetOffset) {
    QVBerReadCursor b;
    if (readElement(list, kQVTypeSequence, b) != 0) return kQVSNMPBadData;
    if (m.bindingCount >= kQVSNMPMaxBindings) return kQVSNMPBadData;
    QVSNMPBinding& binding = m.bindings[m.bindingCount];

    QVBerReadCursor name;
    if (readElement(b, kQVTypeOID, name) != 0) return kQVSNMPBadData;
    if (QVBerReadOID(name, binding.name, static_cast<std::uint16_t>(name.remaining())) != 0) return kQVSNMPBadData;

    std::uint8_t type = 0;
    std::uint16_t len = 0;
    if (QVBerReadTag(b, type) != 0 || QVBerReadLength(b, len) != 0) return kQVSNMPBadData;
    binding.type = type;
    binding.integer = 0;
    binding.octets = {};
    if (type == kQVTypeBoolean || type == kQVTypeInteger) {
        std::int32_t v = 0;
        if (QVBerReadInteger(b, v, len) != 0) return kQVSNMPBadData;
        binding.integer = v;
    } else if (type == kQVTypeCounter || type == kQVTypeGauge || type == kQVTypeTimeTicks) {
        // Unsigned 32-bit: 2^31 and up arrive as five bytes with a leading 0.
        std::uint32_t v = 0;
        if (QVBerReadUnsigned(b, v, len) != 0) return kQVSNMPBadData;
        binding.integer = v;
    } else if (isOctetType(type)) {
        binding.octets.bytes = m.octetArea.data() + octetOffset;
        binding.octets.capacity = static_cast<std::uint16_t>(kQVSNMPOctetAreaSize - octetOffset);
        if (QVBerReadOctets(b, binding.octets, len) != 0) return kQVSNMPBadData;
        octetOffset += binding.octets.length;
    } else if (type == kQVTypeOID) {
        if (QVBerReadOID(b, binding.oidValue, len) != 0) return kQVSNMPBadData;
    } else {
        b.p += len;  // NULL and the exceptions carry nothing we keep
    }
    if (b.remaining() != 0) return kQVSNMPBadData;
    binding.replyIndex = m.bindingCount;
    ++m.bindingCount;
    return kQVSNMPOK;
}

}  // namespace

int QVBerReadTag(QVBerReadCursor& c, std::uint8_t& tag) {
    if (c.remaining() < 1) return kQVSNMPBadData;
    if ((*c.p & 0x1F) == 0x1F) return kQVSNMPBadData;
    tag = *c.p++;
    return kQVSNMPOK;
}

int QVBerReadLength(QVBerReadCursor& c, std::uint16_t& length) {
    if (c.remaining() < 1) return kQVSNMPBadData;
    const std::uint8_t first = c.p[0];
    std::size_t used = 1;
    std::uint16_t len = 0;
    if (first < 0x80) {
        len = first;
    } else if (first == 0x81) {
        if (c.remaining() < 2) return kQVSNMPBadData;
        len = c.p[1];
        used = 2;
    } else if (first == 0x82) {
        if (c.remaining() < 3) return kQVSNMPBadData;
        len = static_cast<std::uint16_t>((c.p[1] << 8) | c.p[2]);
        used = 3;
    } else {
        return kQVSNMPBadData;
    }
    if (len > c.remaining() - used) return kQVSNMPBadData;
    c.p += used;
    length = len;
    return kQVSNMPOK;
}

int QVBerReadOID(QVBerReadCursor& c, oidm& oid, std::uint16_t length) {
    if (length > c.remaining()) return kQVSNMPBadData;
    const std::uint8_t* p = c.p;
    const std::uint8_t* const end = c.p + length;
    std::size_t count = 0;
    bool first = true;
    std::uint32_t value = 0;
    bool inArc = false;
    while (p < end) {
        const std::uint8_t byte = *p++;
        value = (value << 7) | (byte & 0x7F);
        inArc = true;
        if (value > (first ? kMaxFirstSubidentifier : kMaxArc)) return kQVSNMPBadData;
        if (byte & 0x80) continue;
        if (first) {
            const std::uint32_t a = value < 40 ? 0 : value < 80 ? 1 : 2;
            oid.arcs[0] = static_cast<std::uint16_t>(a);
            oid.arcs[1] = static_cast<std::uint16_t>(value - 40 * a);
            count = 2;
            first = false;
        } else {
            if (count >= oid.arcs.size()) return kQVSNMPBadData;
            oid.arcs[count++] = static_cast<std::uint16_t>(value);
        }
        value = 0;
        inArc = false;
    }
    if (inArc) return kQVSNMPBadData;  // the last arc never ended
    oid.count = static_cast<std::uint16_t>(count);
    c.p = end;
    return kQVSNMPOK;
}

int QVBerReadOctets(QVBerReadCursor& c, QVOctets& oct, std::uint16_t length) {
    if (length > c.remaining() || length > oct.capacity) return kQVSNMPBadData;
    if (length != 0) std::memcpy(oct.bytes, c.p, length);
    oct.length = length;
    c.p += length;
    return kQVSNMPOK;
}

int QVBerReadOctetsRef(QVBerReadCursor& c, const std::uint8_t*& bytes, std::uint16_t length) {
    if (length > c.remaining()) return kQVSNMPBadData;
    bytes = c.p;
    c.p += length;
    return kQVSNMPOK;
}

int QVBerReadUnsigned(QVBerReadCursor& c, std::uint32_t& value, std::uint16_t length) {
    if (length > c.remaining()) return kQVSNMPBadData;
    if (length == 5 && c.p[0] == 0) {
        ++c.p;
        length = 4;
    } else if (length < 1 || length > 4) {
        return kQVSNMPBadData;
    }
    std::uint32_t v = 0;
    for (std::uint16_t i = 0; i < length; ++i) v = (v << 8) | *c.p++;
    value = v;
    return kQVSNMPOK;
}

int QVBerReadInteger(QVBerReadCursor& c, std::int32_t& value, std::uint16_t length) {
    if (length < 1 || length > 4 || length > c.remaining()) return kQVSNMPBadData;
    std::uint32_t v = (c.p[0] & 0x80) ? 0xFFFFFFFFu : 0u;
    for (std::uint16_t i = 0; i < length; ++i) v = (v << 8) | *c.p++;
    value = static_cast<std::int32_t>(v);
    return kQVSNMPOK;
}

int QVSNMPDecodeMessage(QVSNMPMessage& m, const std::uint8_t* bytes, std::size_t length) {
    if (length > m.reply.size() || (bytes == nullptr && length != 0)) return kQVSNMPBadData;
    if (length != 0 && bytes != m.reply.data()) std::memmove(m.reply.data(), bytes, length);

    const std::size_t prepared = std::min<std::size_t>(m.bindingCount, kQVSNMPMaxBindings);
    m.bindingCount = 0;
    QVBerReadCursor in{m.reply.data(), m.reply.data() + length};

    QVBerReadCursor msg;
    if (readElement(in, kQVTypeSequence, msg) != 0) return kQVSNMPBadData;
    if (readHeaderInteger(msg, m.version) != 0) return kQVSNMPBadData;

    QVBerReadCursor community;
    if (readElement(msg, kQVTypeOctets, community) != 0) return kQVSNMPBadData;
    m.community = community.p;
    m.communityLength = static_cast<std::uint16_t>(community.remaining());

    std::uint8_t pduTag = 0;
    std::uint16_t pduLen = 0;
    if (QVBerReadTag(msg, pduTag) != 0 || QVBerReadLength(msg, pduLen) != 0) return kQVSNMPBadData;
    m.pduKind = pduTag & 0x1F;
    QVBerReadCursor pdu{msg.p, msg.p + pduLen};
    msg.p += pduLen;
    if (msg.remaining() != 0) return kQVSNMPBadData;

    if (readHeaderInteger(pdu, m.requestId) != 0 || readHeaderInteger(pdu, m.errorStatus) != 0 ||
        readHeaderInteger(pdu, m.errorIndex) != 0)
        return kQVSNMPBadData;

    QVBerReadCursor list;
    if (readElement(pdu, kQVTypeSequence, list) != 0 || pdu.remaining() != 0) return kQVSNMPBadData;

    std::size_t octetOffset = 0;
    while (list.remaining() != 0) {
        if (m.bindingCount >= prepared) return kQVSNMPBadData;
        if (decodeBinding(m, list, octetOffset) != 0) return kQVSNMPBadData;
    }
    return kQVSNMPOK;
}

int QVBerWriteByte(QVBerWriteCursor& c, std::uint8_t byte) {
    if (c.remaining() < 1) return kQVSNMPBadData;
    *c.p++ = byte;
    return kQVSNMPOK;
}

int QVBerWriteNull(QVBerWriteCursor& c) {
    if (c.remaining() < 2) return kQVSNMPBadData;
    *c.p++ = kQVTypeNull;
    *c.p++ = 0;
    return kQVSNMPOK;
}

int QVBerWriteLength(QVBerWriteCursor& c, std::uint16_t length) {
    const std::size_t n = lengthOfLength(length);
    if (c.remaining() < n) return kQVSNMPBadData;
    if (n == 1) {
        *c.p++ = static_cast<std::uint8_t>(length);
    } else if (n == 2) {
        *c.p++ = 0x81;
        *c.p++ = static_cast<std::uint8_t>(length);
    } else {
        *c.p++ = 0x82;
        *c.p++ = static_cast<std::uint8_t>(length >> 8);
        *c.p++ = static_cast<std::uint8_t>(length);
    }
    return kQVSNMPOK;
}

int QVBerWriteOID(QVBerWriteCursor& c, const oidm& oid) {
    const std::size_t content = oidContentLength(oid);
    if (content == 0 || c.remaining() < tlvLength(content)) return kQVSNMPBadData;
    std::uint32_t first = 0;
    firstSubidentifier(oid, first);
    *c.p++ = kQVTypeOID;
    QVBerWriteLength(c, static_cast<std::uint16_t>(content));
    writeBase128(c, first);
    for (std::size_t i = 2; i < oid.count; ++i) writeBase128(c, oid.arcs[i]);
    return kQVSNMPOK;
}

int QVBerWriteOctets(QVBerWriteCursor& c, const QVOctets& oct, std::uint8_t tag) {
    if (oct.length != 0 && oct.bytes == nullptr) return kQVSNMPBadData;
    if (c.remaining() < tlvLength(oct.length)) return kQVSNMPBadData;
    *c.p++ = tag;
    QVBerWriteLength(c, oct.length);
    if (oct.length != 0) std::memcpy(c.p, oct.bytes, oct.length);
    c.p += oct.length;
    return kQVSNMPOK;
}

int QVBerWriteInteger(QVBerWriteCursor& c, std::int64_t value, std::uint8_t tag) {
    const std::size_t n = integerLength(value, tag);
    if (c.remaining() < 2 + n) return kQVSNMPBadData;
    const auto v = static_cast<std::uint32_t>(value);
    *c.p++ = tag;
    *c.p++ = static_cast<std::uint8_t>(n);
    // The fifth byte of an unsigned value is its leading zero.
    for (std::size_t i = n; i-- > 0;) *c.p++ = i < 4 ? static_cast<std::uint8_t>(v >> (8 * i)) : 0;
    return kQVSNMPOK;
}

int QVBerWriteIntegerKeep(QVBerWriteCursor& c, std::int64_t value, std::uint8_t tag) {
    return QVBerWriteInteger(c, value, tag);
}

int QVSNMPEncodeMessage(QVSNMPMessage& m, std::uint8_t* out, std::size_t capacity, std::size_t& encodedLength) {
    if (out == nullptr || m.bindingCount > kQVSNMPMaxBindings) return kQVSNMPBadData;
    if (m.communityLength != 0 && m.community == nullptr) return kQVSNMPBadData;
    const std::size_t limit = std::min(capacity, kQVSNMPRequestBufferSize);

    // First pass: every length, checked against the limit as it grows so
    // that nothing overflows the 16-bit length fields.
    std::size_t list = 0;
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        QVSNMPBinding& b = m.bindings[i];
        const std::size_t name = oidContentLength(b.name);
        if (name == 0) return kQVSNMPBadData;
        std::size_t value = 0;
        if (isIntegerType(b.type)) {
            value = 2 + integerLength(b.integer, b.type);
        } else if (isOctetType(b.type)) {
            if (b.octets.length != 0 && b.octets.bytes == nullptr) return kQVSNMPBadData;
            value = tlvLength(b.octets.length);
        } else if (b.type == kQVTypeNull) {
            value = 2;
        } else if (b.type == kQVTypeOID) {
            const std::size_t v = oidContentLength(b.oidValue);
            if (v == 0) return kQVSNMPBadData;
            value = tlvLength(v);
        } else {
            return kQVSNMPBadData;
        }
        const std::size_t content = tlvLength(name) + value;
        if (content > limit) return kQVSNMPBadData;
        b.encodedLength = static_cast<std::uint16_t>(content);
        list += tlvLength(content);
        if (list > limit) return kQVSNMPBadData;
    }
    const std::size_t pdu = 2 + integerLength(m.requestId, kQVTypeInteger) + 2 +
                            integerLength(m.errorStatus, kQVTypeInteger) + 2 +
                            integerLength(m.errorIndex, kQVTypeInteger) + tlvLength(list);
    const std::size_t message =
        2 + integerLength(m.version, kQVTypeInteger) + tlvLength(m.communityLength) + tlvLength(pdu);
    const std::size_t total = tlvLength(message);
    if (total > limit) return kQVSNMPBadData;

    // Second pass: the bytes. The sizes above guarantee every write fits.
    QVBerWriteCursor c{out, out + total};
    QVBerWriteByte(c, kQVTypeSequence);
    QVBerWriteLength(c, static_cast<std::uint16_t>(message));
    QVBerWriteInteger(c, m.version, kQVTypeInteger);
    QVOctets community{m.communityLength, m.communityLength, const_cast<std::uint8_t*>(m.community)};
    QVBerWriteOctets(c, community, kQVTypeOctets);
    QVBerWriteByte(c, static_cast<std::uint8_t>(0xA0 + m.pduKind));
    QVBerWriteLength(c, static_cast<std::uint16_t>(pdu));
    QVBerWriteInteger(c, m.requestId, kQVTypeInteger);
    QVBerWriteInteger(c, m.errorStatus, kQVTypeInteger);
    QVBerWriteInteger(c, m.errorIndex, kQVTypeInteger);
    QVBerWriteByte(c, kQVTypeSequence);
    QVBerWriteLength(c, static_cast<std::uint16_t>(list));
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        const QVSNMPBinding& b = m.bindings[i];
        QVBerWriteByte(c, kQVTypeSequence);
        QVBerWriteLength(c, b.encodedLength);
        QVBerWriteOID(c, b.name);
        if (isIntegerType(b.type))
            QVBerWriteInteger(c, b.integer, b.type);
        else if (isOctetType(b.type))
            QVBerWriteOctets(c, b.octets, b.type);
        else if (b.type == kQVTypeNull)
            QVBerWriteNull(c);
        else
            QVBerWriteOID(c, b.oidValue);
    }
    if (c.p != c.end) return kQVSNMPBadData;
    encodedLength = total;
    return kQVSNMPOK;
}

int QVBerCompareOID(const oidm& a, const oidm& b) {
    const std::size_t n = std::min<std::size_t>(std::min<std::size_t>(a.count, b.count), kQVSNMPMaxArcs);
    for (std::size_t i = 0; i < n; ++i)
        if (a.arcs[i] != b.arcs[i]) return a.arcs[i] < b.arcs[i] ? -1 : 1;
    return a.count == b.count ? 0 : a.count < b.count ? -1 : 1;
}
