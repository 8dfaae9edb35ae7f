#pragma once
// SNMPv1 messages and the subset of BER they need. The records own fixed
// storage, so the codec never allocates and a decoded reply stays valid for
// as long as its message record lives.

#include <array>
#include <cstddef>
#include <cstdint>

// Limits of one exchange.
inline constexpr std::size_t kQVSNMPRequestBufferSize = 1536;
inline constexpr std::size_t kQVSNMPReplyBufferSize = 1536;
inline constexpr std::size_t kQVSNMPMaxDatagram = 1500;
inline constexpr std::size_t kQVSNMPOctetAreaSize = 1500;
inline constexpr std::size_t kQVSNMPMaxBindings = 20;
// Room for the arcs of one identifier; an identifier text has at most 255.
inline constexpr std::size_t kQVSNMPMaxArcs = 256;
// Longest community a request carries.
inline constexpr std::size_t kQVSNMPMaxCommunity = 255;

// Result codes.
inline constexpr int kQVSNMPOK = 0;
inline constexpr int kQVSNMPNoHost = 1;
inline constexpr int kQVSNMPBadData = 5;

// PDU kinds and value types (BER tags).
enum : std::uint8_t {
    kQVPduGet = 0,
    kQVPduGetNext = 1,
    kQVPduResponse = 2,
    kQVPduSet = 3,
};
enum : std::uint8_t {
    kQVTypeBoolean = 0x01,
    kQVTypeInteger = 0x02,
    kQVTypeOctets = 0x04,
    kQVTypeNull = 0x05,
    kQVTypeOID = 0x06,
    kQVTypeSequence = 0x30,
    kQVTypeIpAddress = 0x40,
    kQVTypeCounter = 0x41,
    kQVTypeGauge = 0x42,
    kQVTypeTimeTicks = 0x43,
    kQVTypeOpaque = 0x44,
};

// An object identifier: `count` arcs (each 0 to 65535) in `arcs`; the
// table path keeps the count it asked for in `requestedCount`. Arcs past
// `count` are never read, so a default-initialised record leaves them
// unset (value-initialise it, `oidm{}`, to have them zero).
struct oidm {
    std::uint16_t count = 0;
    std::uint16_t requestedCount = 0;
    std::array<std::uint16_t, kQVSNMPMaxArcs> arcs;
};

// Octets referred to, not owned: a request's values, or a decoded reply's
// values inside its message's octet area.
struct QVOctets {
    std::uint16_t length = 0;
    std::uint16_t capacity = 0;
    std::uint8_t* bytes = nullptr;
};

struct QVSNMPBinding {
    std::uint8_t type = kQVTypeNull;
    oidm name;
    // INTEGER and BOOLEAN signed; Counter, Gauge and TimeTicks 0 to 2^32-1.
    std::int64_t integer = 0;
    QVOctets octets;
    oidm oidValue;
    std::uint16_t encodedLength = 0;
    std::uint16_t replyIndex = 0;
};

// One request, or one decoded reply. Not copyable: the community and the
// octet values refer into the record's own buffers. Construction sets the
// fields but leaves the buffers unset: only what a request writes or a
// reply brings is ever read from them, and a record is made per request.
struct QVSNMPMessage {
    QVSNMPMessage() {}
    QVSNMPMessage(const QVSNMPMessage&) = delete;
    QVSNMPMessage& operator=(const QVSNMPMessage&) = delete;

    std::uint32_t version = 0;
    const std::uint8_t* community = nullptr;
    std::uint16_t communityLength = 0;
    std::uint8_t pduKind = kQVPduGet;
    std::uint32_t requestId = 0;
    std::uint32_t errorStatus = 0;
    std::uint32_t errorIndex = 0;
    // Before decoding: how many bindings the request prepared (the most a
    // reply may carry). After: how many were decoded.
    std::uint16_t bindingCount = 0;
    std::array<QVSNMPBinding, kQVSNMPMaxBindings> bindings;

    // A request's copy of the community in force.
    std::array<std::uint8_t, kQVSNMPMaxCommunity> communityStore;
    // Where a decoded reply's octet values are packed, one after another.
    std::array<std::uint8_t, kQVSNMPOctetAreaSize> octetArea;
    // The received datagram; a decoded reply's community refers into it.
    std::array<std::uint8_t, kQVSNMPReplyBufferSize> reply;
};

// A position in input bytes: reading stops at `end`, the end of the
// enclosing element.
struct QVBerReadCursor {
    const std::uint8_t* p = nullptr;
    const std::uint8_t* end = nullptr;
    std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
};

struct QVBerWriteCursor {
    std::uint8_t* p = nullptr;
    std::uint8_t* end = nullptr;
    std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
};

// Reading: each advances the cursor past what it read and gives 0 or 5.
int QVBerReadTag(QVBerReadCursor& c, std::uint8_t& tag);
// Also refuses a length that runs past the cursor's end.
int QVBerReadLength(QVBerReadCursor& c, std::uint16_t& length);
int QVBerReadOID(QVBerReadCursor& c, oidm& oid, std::uint16_t length);
// Copies into oct.bytes; refuses more than oct.capacity.
int QVBerReadOctets(QVBerReadCursor& c, QVOctets& oct, std::uint16_t length);
// Refers to the bytes in place (capacity = length).
int QVBerReadOctetsRef(QVBerReadCursor& c, const std::uint8_t*& bytes, std::uint16_t length);
// 1 to 4 bytes; also 5 bytes whose first is 0, the form of 2^31 and up.
int QVBerReadUnsigned(QVBerReadCursor& c, std::uint32_t& value, std::uint16_t length);
int QVBerReadInteger(QVBerReadCursor& c, std::int32_t& value, std::uint16_t length);

// Decodes `length` bytes into `m`. The bytes are first copied into m.reply
// (unless they are already there), so the result depends on nothing else.
// m.bindingCount on entry is the number of bindings the request prepared.
int QVSNMPDecodeMessage(QVSNMPMessage& m, const std::uint8_t* bytes, std::size_t length);

// Writing: each advances the cursor and gives 0, or 5 when the bytes do not
// fit or cannot be encoded.
int QVBerWriteByte(QVBerWriteCursor& c, std::uint8_t byte);
int QVBerWriteNull(QVBerWriteCursor& c);
int QVBerWriteLength(QVBerWriteCursor& c, std::uint16_t length);
int QVBerWriteOID(QVBerWriteCursor& c, const oidm& oid);
int QVBerWriteOctets(QVBerWriteCursor& c, const QVOctets& oct, std::uint8_t tag);
// In the fewest bytes: INTEGER and BOOLEAN as 32-bit two's complement;
// Counter, Gauge and TimeTicks as unsigned 32-bit, so from 2^31 up in five
// bytes with a leading zero.
int QVBerWriteInteger(QVBerWriteCursor& c, std::int64_t value, std::uint8_t tag);
int QVBerWriteIntegerKeep(QVBerWriteCursor& c, std::int64_t value, std::uint8_t tag);

// Encodes into out (at most min(capacity, 1536) bytes); refuses more than
// 20 bindings.
int QVSNMPEncodeMessage(QVSNMPMessage& m, std::uint8_t* out, std::size_t capacity, std::size_t& encodedLength);

// Arc by arc as unsigned numbers; a prefix sorts first.
int QVBerCompareOID(const oidm& a, const oidm& b);
