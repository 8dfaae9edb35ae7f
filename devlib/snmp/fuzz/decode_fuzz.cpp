// libFuzzer target: the message decoder on arbitrary datagrams, decoding in
// place as the exchange does (the datagram is received into the record's
// own reply buffer), then decode, encode, decode: whatever decodes encodes
// again unless it holds something without an encoding, and reads back as
// the same message, whose encoding is then the same bytes.

#include "qv/snmp/Ber.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#ifndef QV_POISON
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

volatile std::uint32_t gSink;

void check(bool ok) {
    if (!ok) std::abort();
}

// A record holding `length` received bytes in its reply buffer; the rest of
// the buffer is poisoned, so a read past the datagram stops the run.
struct Received {
    std::unique_ptr<QVSNMPMessage> m = std::make_unique<QVSNMPMessage>();
    std::size_t length;
    Received(const std::uint8_t* bytes, std::size_t n) : length(n) {
        if (n != 0) std::memcpy(m->reply.data(), bytes, n);
        QV_POISON(m->reply.data() + n, m->reply.size() - n);
    }
    ~Received() { QV_UNPOISON(m->reply.data(), m->reply.size()); }
    int decode(std::uint16_t prepared) {
        m->bindingCount = prepared;
        return QVSNMPDecodeMessage(*m, m->reply.data(), length);
    }
};

bool inside(const std::uint8_t* p, std::size_t n, const std::uint8_t* begin, std::size_t size) {
    return n == 0 || (p >= begin && p + n <= begin + size);
}

// Every reference of a decoded record stays inside the bytes it may use.
void touch(const QVSNMPMessage& m, std::size_t received) {
    check(inside(m.community, m.communityLength, m.reply.data(), received));
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < m.communityLength; ++i) sum += m.community[i];
    check(m.bindingCount <= kQVSNMPMaxBindings);
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        const QVSNMPBinding& b = m.bindings[i];
        check(b.name.count <= kQVSNMPMaxArcs && b.oidValue.count <= kQVSNMPMaxArcs);
        check(b.replyIndex == i);
        for (std::size_t k = 0; k < b.name.count; ++k) sum += b.name.arcs[k];
        check(inside(b.octets.bytes, b.octets.length, m.octetArea.data(), m.octetArea.size()));
        for (std::size_t k = 0; k < b.octets.length; ++k) sum += b.octets.bytes[k];
    }
    gSink = sum;
}

bool isIntegerType(std::uint8_t t) {
    return t == kQVTypeBoolean || t == kQVTypeInteger || t == kQVTypeCounter || t == kQVTypeGauge ||
           t == kQVTypeTimeTicks;
}
bool isOctetType(std::uint8_t t) { return t == kQVTypeOctets || t == kQVTypeIpAddress || t == kQVTypeOpaque; }

// What the encoder has a form for: identifiers of two arcs or more, and
// values of the types it writes.
bool encodable(const QVSNMPMessage& m) {
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        const QVSNMPBinding& b = m.bindings[i];
        if (b.name.count < 2) return false;
        if (b.type == kQVTypeOID && b.oidValue.count < 2) return false;
        if (!isIntegerType(b.type) && !isOctetType(b.type) && b.type != kQVTypeNull && b.type != kQVTypeOID)
            return false;
    }
    return true;
}

bool sameOID(const oidm& a, const oidm& b) {
    return a.count == b.count && std::memcmp(a.arcs.data(), b.arcs.data(), a.count * sizeof a.arcs[0]) == 0;
}

bool sameOctets(const QVOctets& a, const QVOctets& b) {
    return a.length == b.length && (a.length == 0 || std::memcmp(a.bytes, b.bytes, a.length) == 0);
}

void same(const QVSNMPMessage& a, const QVSNMPMessage& b) {
    check(a.version == b.version && a.pduKind == b.pduKind && a.requestId == b.requestId &&
          a.errorStatus == b.errorStatus && a.errorIndex == b.errorIndex && a.bindingCount == b.bindingCount);
    check(a.communityLength == b.communityLength &&
          (a.communityLength == 0 || std::memcmp(a.community, b.community, a.communityLength) == 0));
    for (std::size_t i = 0; i < a.bindingCount; ++i) {
        const QVSNMPBinding& x = a.bindings[i];
        const QVSNMPBinding& y = b.bindings[i];
        check(x.type == y.type && sameOID(x.name, y.name));
        if (isIntegerType(x.type)) check(x.integer == y.integer);
        if (isOctetType(x.type)) check(sameOctets(x.octets, y.octets));
        if (x.type == kQVTypeOID) check(sameOID(x.oidValue, y.oidValue));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The exchange receives at most one datagram of 1500 bytes.
    if (size > kQVSNMPMaxDatagram) return 0;
    Received first(data, size);
    if (first.decode(kQVSNMPMaxBindings) != 0) return 0;
    QVSNMPMessage& a = *first.m;
    touch(a, size);

    // A reply with more bindings than the request prepared is refused.
    if (a.bindingCount != 0) {
        Received fewer(data, size);
        check(fewer.decode(static_cast<std::uint16_t>(a.bindingCount - 1)) != 0);
    }

    std::uint8_t out[kQVSNMPRequestBufferSize];
    std::size_t length = 0;
    const int encoded = QVSNMPEncodeMessage(a, out, sizeof out, length);
    check(encoded == 0 || !encodable(a));
    if (encoded != 0) return 0;
    check(length <= sizeof out);

    Received second(out, length);
    check(second.decode(a.bindingCount) == 0);
    touch(*second.m, length);
    same(a, *second.m);

    std::uint8_t again[kQVSNMPRequestBufferSize];
    std::size_t againLength = 0;
    check(QVSNMPEncodeMessage(*second.m, again, sizeof again, againLength) == 0);
    check(againLength == length && std::memcmp(again, out, length) == 0);
    return 0;
}
