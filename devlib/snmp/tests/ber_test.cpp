// The BER reader and writer, element by element, and whole messages built
// and taken apart by hand.

#include "qv/snmp/Ber.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qvsnmptest;

namespace {

Bytes written(int (*write)(QVBerWriteCursor&, std::int64_t, std::uint8_t), std::int64_t v, std::uint8_t tag) {
    std::uint8_t buf[16];
    QVBerWriteCursor c{buf, buf + sizeof buf};
    EXPECT_EQ(write(c, v, tag), 0);
    return Bytes(buf, c.p);
}

struct IntegerCase {
    std::int64_t value;
    std::uint8_t tag;
    const char* bytes;
};

TEST(BerInteger, EncodesInFewestBytesAndReadsBack) {
    const IntegerCase cases[] = {
        {0, 0x02, "02 01 00"},
        {127, 0x02, "02 01 7f"},
        {128, 0x02, "02 02 00 80"},
        {-1, 0x02, "02 01 ff"},
        {-128, 0x02, "02 01 80"},
        {-129, 0x02, "02 02 ff 7f"},
        {32767, 0x02, "02 02 7f ff"},
        {32768, 0x02, "02 03 00 80 00"},
        {-32768, 0x02, "02 02 80 00"},
        {-32769, 0x02, "02 03 ff 7f ff"},
        {8388607, 0x02, "02 03 7f ff ff"},
        {8388608, 0x02, "02 04 00 80 00 00"},
        {-8388608, 0x02, "02 03 80 00 00"},
        {-8388609, 0x02, "02 04 ff 7f ff ff"},
        {2147483647, 0x02, "02 04 7f ff ff ff"},
        {-2147483648LL, 0x02, "02 04 80 00 00 00"},
        // Unsigned types: from 2^31 up a leading zero byte keeps the top bit
        // from reading as a sign, in every decoder.
        {200, 0x43, "43 02 00 c8"},
        {128, 0x41, "41 02 00 80"},
        {0x7FFFFFFF, 0x42, "42 04 7f ff ff ff"},
        {0x80000000LL, 0x41, "41 05 00 80 00 00 00"},
        {3000000000LL, 0x41, "41 05 00 b2 d0 5e 00"},
        {0xFF800000LL, 0x42, "42 05 00 ff 80 00 00"},
        {0xFFFFFFFFLL, 0x43, "43 05 00 ff ff ff ff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(written(QVBerWriteInteger, c.value, c.tag), hex(c.bytes));
        EXPECT_EQ(written(QVBerWriteIntegerKeep, c.value, c.tag), hex(c.bytes));
        const Bytes b = hex(c.bytes);
        QVBerReadCursor r{b.data() + 2, b.data() + b.size()};
        if (c.tag == 0x02) {
            std::int32_t v = 0;
            ASSERT_EQ(QVBerReadInteger(r, v, b[1]), 0);
            EXPECT_EQ(v, c.value);
        } else {
            std::uint32_t v = 0;
            ASSERT_EQ(QVBerReadUnsigned(r, v, b[1]), 0);
            EXPECT_EQ(v, static_cast<std::uint32_t>(c.value));
        }
        EXPECT_EQ(r.p, r.end);
    }
}

TEST(BerInteger, ReaderLengthLimits) {
    const Bytes five = hex("00 b2 d0 5e 00");
    const Bytes fiveHigh = hex("01 b2 d0 5e 00");
    const Bytes six = hex("00 00 b2 d0 5e 00");
    std::int32_t i = 0;
    std::uint32_t u = 0;
    QVBerReadCursor c{five.data(), five.data() + five.size()};
    EXPECT_EQ(QVBerReadInteger(c, i, 0), 5);
    EXPECT_EQ(QVBerReadInteger(c, i, 5), 5);
    // Five bytes with a leading 0 is how 2^31 and up arrive as Counter, Gauge, TimeTicks.
    ASSERT_EQ(QVBerReadUnsigned(c, u, 5), 0);
    EXPECT_EQ(u, 3000000000u);
    c = {fiveHigh.data(), fiveHigh.data() + fiveHigh.size()};
    EXPECT_EQ(QVBerReadUnsigned(c, u, 5), 5);
    c = {six.data(), six.data() + six.size()};
    EXPECT_EQ(QVBerReadUnsigned(c, u, 6), 5);
    EXPECT_EQ(QVBerReadUnsigned(c, u, 0), 5);
    // A length beyond the bytes there are.
    c = {five.data(), five.data() + 2};
    EXPECT_EQ(QVBerReadUnsigned(c, u, 3), 5);
    EXPECT_EQ(QVBerReadInteger(c, i, 3), 5);
}

TEST(BerLength, WritesShortestForm) {
    const std::pair<std::uint16_t, const char*> cases[] = {
        {0, "00"},      {127, "7f"},       {128, "81 80"},    {200, "81 c8"},
        {255, "81 ff"}, {256, "82 01 00"}, {300, "82 01 2c"}, {65535, "82 ff ff"},
    };
    for (const auto& [len, bytes] : cases) {
        std::uint8_t buf[4];
        QVBerWriteCursor c{buf, buf + sizeof buf};
        ASSERT_EQ(QVBerWriteLength(c, len), 0);
        EXPECT_EQ(Bytes(buf, c.p), hex(bytes)) << len;
    }
    std::uint8_t buf[2];
    QVBerWriteCursor small{buf, buf + 2};
    EXPECT_EQ(QVBerWriteLength(small, 300), 5);
    EXPECT_EQ(small.p, buf);
}

TEST(BerLength, ReadsItsThreeFormsAndRefusesTheRest) {
    struct Case {
        const char* bytes;
        std::size_t available;  // bytes present after the length field
        int result;
        std::uint16_t length;
    };
    const Case cases[] = {
        {"05", 5, 0, 5},           {"81 c8", 200, 0, 200},
        {"81 05", 5, 0, 5},                           // long form of a short length is still read
        {"82 01 2c", 300, 0, 300}, {"80", 10, 5, 0},  // indefinite form
        {"83 00 00 01", 10, 5, 0}, {"84 00 00 00 01", 10, 5, 0},
        {"ff", 10, 5, 0},          {"81", 0, 5, 0},  // its byte is missing
        {"82 01", 0, 5, 0},        {"05", 4, 5, 0},  // runs past the enclosing bytes
        {"82 01 2c", 299, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        Bytes b = hex(c.bytes);
        const std::size_t header = b.size();
        b.resize(header + c.available);
        QVBerReadCursor r{b.data(), b.data() + b.size()};
        std::uint16_t len = 0;
        ASSERT_EQ(QVBerReadLength(r, len), c.result);
        if (c.result == 0) {
            EXPECT_EQ(len, c.length);
            EXPECT_EQ(r.p, b.data() + header);
        } else {
            EXPECT_EQ(r.p, b.data());
        }
    }
}

TEST(BerTag, RefusesHighTagNumberForm) {
    const Bytes b = hex("1f 5f 3f 02");
    QVBerReadCursor c{b.data(), b.data() + b.size()};
    std::uint8_t tag = 0;
    EXPECT_EQ(QVBerReadTag(c, tag), 5);
    c.p = b.data() + 3;
    ASSERT_EQ(QVBerReadTag(c, tag), 0);
    EXPECT_EQ(tag, 0x02);
    EXPECT_EQ(QVBerReadTag(c, tag), 5);  // nothing left
}

TEST(BerOID, EncodesAndDecodesEveryFirstArcAndArcSize) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.3.6.1.2.1.1.5.0", "06 08 2b 06 01 02 01 01 05 00"},
        {"1.3.6.1.4.1.32473", "06 08 2b 06 01 04 01 81 fd 59"},
        {"1.3", "06 01 2b"},
        {"0.0", "06 01 00"},
        {"0.39", "06 01 27"},
        {"1.0", "06 01 28"},
        {"1.39", "06 01 4f"},
        {"2.0", "06 01 50"},
        {"2.47", "06 01 7f"},
        // Under arc 2 the second arc may be 40 and up: the first
        // subidentifier then takes more than one byte.
        {"2.48", "06 02 81 00"},
        {"2.999", "06 02 88 37"},
        {"2.65535", "06 03 84 80 4f"},
        {"1.3.127.128.16383.16384.65535", "06 0c 2b 7f 81 00 ff 7f 81 80 00 83 ff 7f"},
    };
    for (const auto& [text, bytes] : cases) {
        SCOPED_TRACE(text);
        std::uint8_t buf[64];
        QVBerWriteCursor w{buf, buf + sizeof buf};
        ASSERT_EQ(QVBerWriteOID(w, oid(text)), 0);
        EXPECT_EQ(Bytes(buf, w.p), hex(bytes));

        const Bytes b = hex(bytes);
        QVBerReadCursor r{b.data() + 2, b.data() + b.size()};
        oidm back;
        ASSERT_EQ(QVBerReadOID(r, back, b[1]), 0);
        EXPECT_EQ(dotted(back), text);
        EXPECT_EQ(r.p, r.end);
    }
}

TEST(BerOID, WriterRefusesIdentifiersWithoutBerForm) {
    for (const char* text : {"1", "3.1", "0.40", "1.40", "7.0.1"}) {
        std::uint8_t buf[32];
        QVBerWriteCursor w{buf, buf + sizeof buf};
        EXPECT_EQ(QVBerWriteOID(w, oid(text)), 5) << text;
        EXPECT_EQ(w.p, buf);
    }
    oidm none;
    std::uint8_t buf[8];
    QVBerWriteCursor w{buf, buf + sizeof buf};
    EXPECT_EQ(QVBerWriteOID(w, none), 5);
    // No room for the whole identifier: nothing is written.
    QVBerWriteCursor tight{buf, buf + 5};
    EXPECT_EQ(QVBerWriteOID(tight, oid("1.3.6.1.2.1")), 5);
    EXPECT_EQ(tight.p, buf);
}

TEST(BerOID, ReaderRefusals) {
    struct Case {
        const char* content;
        int result;
        const char* arcs;
    };
    const Case cases[] = {
        {"", 0, ""},
        {"2b 84 80 00", 5, nullptr},  // arc 65536
        {"2b 83 ff 7f", 0, "1.3.65535"},
        {"2b 81", 5, nullptr},                 // the last arc never ends
        {"84 80 50", 5, nullptr},              // first subidentifier beyond 2.65535
        {"2b 80 80 80 80 80 01", 0, "1.3.1"},  // padded arc, still small
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        const Bytes b = hex(c.content);
        QVBerReadCursor r{b.data(), b.data() + b.size()};
        oidm o;
        ASSERT_EQ(QVBerReadOID(r, o, static_cast<std::uint16_t>(b.size())), c.result);
        if (c.result == 0) {
            EXPECT_EQ(dotted(o), c.arcs);
        }
    }
    // More arcs than the record holds (the first byte gives two).
    Bytes many(1, 0x2b);
    many.resize(kQVSNMPMaxArcs, 0x01);
    QVBerReadCursor r{many.data(), many.data() + many.size()};
    oidm o;
    EXPECT_EQ(QVBerReadOID(r, o, static_cast<std::uint16_t>(many.size())), 5);
    many.pop_back();
    r = {many.data(), many.data() + many.size()};
    ASSERT_EQ(QVBerReadOID(r, o, static_cast<std::uint16_t>(many.size())), 0);
    EXPECT_EQ(o.count, kQVSNMPMaxArcs);
    // A content length beyond the bytes there are.
    r = {many.data(), many.data() + 3};
    EXPECT_EQ(QVBerReadOID(r, o, 4), 5);
}

TEST(BerOctets, CopiesOnlyWhatFits) {
    const Bytes b = hex("61 62 63 64");
    std::uint8_t dest[8];
    std::memset(dest, 0xee, sizeof dest);
    QVOctets o{0, 3, dest};
    QVBerReadCursor r{b.data(), b.data() + b.size()};
    EXPECT_EQ(QVBerReadOctets(r, o, 4), 5);
    EXPECT_EQ(dest[0], 0xee);
    ASSERT_EQ(QVBerReadOctets(r, o, 3), 0);
    EXPECT_EQ(text(o), "abc");
    EXPECT_EQ(dest[3], 0xee);
    ASSERT_EQ(QVBerReadOctets(r, o, 0), 0);
    EXPECT_EQ(o.length, 0);
    EXPECT_EQ(QVBerReadOctets(r, o, 2), 5);  // only one byte left

    const std::uint8_t* ref = nullptr;
    r = {b.data(), b.data() + b.size()};
    ASSERT_EQ(QVBerReadOctetsRef(r, ref, 2), 0);
    EXPECT_EQ(ref, b.data());
    EXPECT_EQ(QVBerReadOctetsRef(r, ref, 3), 5);
}

TEST(BerCompareOID, ArcByArcPrefixFirst) {
    const std::tuple<const char*, const char*, int> cases[] = {
        {"1.3.6", "1.3.6", 0},       {"1.3.6", "1.3.6.1", -1},  {"1.3.6.1", "1.3.6", 1},
        {"1.3.6.2", "1.3.6.10", -1}, {"1.3.65535", "1.3.1", 1}, {"1.3.6.1", "1.3.7", -1},
    };
    for (const auto& [a, b, sign] : cases) {
        const int r = QVBerCompareOID(oid(a), oid(b));
        EXPECT_EQ((r > 0) - (r < 0), sign) << a << " vs " << b;
    }
}

// A message record of `n` bindings named 1.3.6.1.4.1.32473.1.<i>.0.
std::unique_ptr<QVSNMPMessage> request(std::size_t n, const char* community = "bluvarex") {
    auto m = std::make_unique<QVSNMPMessage>();
    m->community = reinterpret_cast<const std::uint8_t*>(community);
    m->communityLength = static_cast<std::uint16_t>(std::strlen(community));
    m->pduKind = kQVPduGet;
    m->bindingCount = static_cast<std::uint16_t>(n);
    for (std::size_t i = 0; i < n; ++i) m->bindings[i].name = oid("1.3.6.1.4.1.32473.1." + std::to_string(i) + ".0");
    return m;
}

TEST(BerMessage, EncoderEnforcesBindingAndBufferLimits) {
    std::uint8_t out[kQVSNMPRequestBufferSize + 64];
    std::size_t len = 0;
    auto m = request(20);
    EXPECT_EQ(QVSNMPEncodeMessage(*m, out, sizeof out, len), 0);
    m->bindingCount = 21;
    EXPECT_EQ(QVSNMPEncodeMessage(*m, out, sizeof out, len), 5);

    // One octet value sized so that the message is exactly 1536 bytes, then one byte more.
    static std::uint8_t value[1600];
    auto big = request(1);
    big->bindings[0].type = kQVTypeOctets;
    big->bindings[0].octets = {1400, 1400, value};
    ASSERT_EQ(QVSNMPEncodeMessage(*big, out, sizeof out, len), 0);
    const std::uint16_t fits = static_cast<std::uint16_t>(1400 + (kQVSNMPRequestBufferSize - len));
    big->bindings[0].octets = {fits, fits, value};
    ASSERT_EQ(QVSNMPEncodeMessage(*big, out, sizeof out, len), 0);
    EXPECT_EQ(len, kQVSNMPRequestBufferSize);
    big->bindings[0].octets.length = static_cast<std::uint16_t>(fits + 1);
    EXPECT_EQ(QVSNMPEncodeMessage(*big, out, sizeof out, len), 5);

    // A caller's buffer smaller than the message is never written past.
    auto small = request(2);
    ASSERT_EQ(QVSNMPEncodeMessage(*small, out, sizeof out, len), 0);
    std::memset(out, 0xee, sizeof out);
    EXPECT_EQ(QVSNMPEncodeMessage(*small, out, len - 1, len), 5);
    EXPECT_EQ(out[len - 1], 0xee);

    // A name without BER form fails the whole message.
    auto bad = request(2);
    bad->bindings[1].name = oid("1");
    EXPECT_EQ(QVSNMPEncodeMessage(*bad, out, sizeof out, len), 5);
    bad->bindings[1].name = oid("3.1.2");
    EXPECT_EQ(QVSNMPEncodeMessage(*bad, out, sizeof out, len), 5);
}

TEST(BerMessage, RoundTripOfEveryValueType) {
    std::uint8_t bytes[] = {0x00, 0x1b, 0x41};
    std::uint8_t ip[] = {192, 168, 1, 20};
    auto m = request(11);
    m->pduKind = kQVPduSet;
    m->requestId = 0x80000000u;
    m->bindings[0].type = kQVTypeInteger, m->bindings[0].integer = -129;
    m->bindings[1].type = kQVTypeOctets, m->bindings[1].octets = {3, 3, bytes};
    m->bindings[2].type = kQVTypeNull;
    m->bindings[3].type = kQVTypeOID, m->bindings[3].oidValue = oid("1.3.6.1.4.1.32473.65535");
    m->bindings[4].type = kQVTypeIpAddress, m->bindings[4].octets = {4, 4, ip};
    m->bindings[5].type = kQVTypeCounter, m->bindings[5].integer = 3000000000LL;
    m->bindings[6].type = kQVTypeGauge, m->bindings[6].integer = 65536;
    m->bindings[7].type = kQVTypeTimeTicks, m->bindings[7].integer = 0;
    m->bindings[8].type = kQVTypeOctets, m->bindings[8].octets = {0, 0, nullptr};
    m->bindings[9].type = kQVTypeGauge, m->bindings[9].integer = 0xFF800000LL;
    m->bindings[10].type = kQVTypeTimeTicks, m->bindings[10].integer = 0xFFFFFFFFLL;
    std::uint8_t out[kQVSNMPRequestBufferSize];
    std::size_t len = 0;
    ASSERT_EQ(QVSNMPEncodeMessage(*m, out, sizeof out, len), 0);

    auto back = std::make_unique<QVSNMPMessage>();
    back->bindingCount = 11;
    ASSERT_EQ(QVSNMPDecodeMessage(*back, out, len), 0);
    EXPECT_EQ(back->pduKind, kQVPduSet);
    EXPECT_EQ(back->requestId, 0x80000000u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->community), back->communityLength), "bluvarex");
    ASSERT_EQ(back->bindingCount, 11);
    const QVSNMPBinding* b = back->bindings.data();
    EXPECT_EQ(b[0].integer, -129);
    EXPECT_EQ(Bytes(b[1].octets.bytes, b[1].octets.bytes + b[1].octets.length), Bytes(bytes, bytes + 3));
    EXPECT_EQ(b[2].type, kQVTypeNull);
    EXPECT_EQ(b[2].octets.length, 0);
    EXPECT_EQ(dotted(b[3].oidValue), "1.3.6.1.4.1.32473.65535");
    EXPECT_EQ(b[4].type, kQVTypeIpAddress);
    EXPECT_EQ(Bytes(b[4].octets.bytes, b[4].octets.bytes + 4), Bytes(ip, ip + 4));
    // Octet values are packed one after another in the record's area.
    EXPECT_EQ(b[4].octets.bytes, b[1].octets.bytes + 3);
    EXPECT_EQ(b[5].integer, 3000000000LL);
    EXPECT_EQ(b[6].integer, 65536);
    EXPECT_EQ(b[7].integer, 0);
    EXPECT_EQ(b[8].octets.length, 0);
    EXPECT_EQ(b[9].integer, 0xFF800000LL);
    EXPECT_EQ(b[10].integer, 0xFFFFFFFFLL);
    for (std::uint16_t i = 0; i < 11; ++i) {
        EXPECT_EQ(b[i].replyIndex, i);
        EXPECT_EQ(dotted(b[i].name), "1.3.6.1.4.1.32473.1." + std::to_string(i) + ".0");
    }
}

TEST(BerMessage, DecodedCommunityOutlivesTheReceivedBytes) {
    auto m = request(1);
    std::uint8_t out[kQVSNMPRequestBufferSize];
    std::size_t len = 0;
    ASSERT_EQ(QVSNMPEncodeMessage(*m, out, sizeof out, len), 0);
    auto received = std::make_unique<Bytes>(out, out + len);
    auto back = std::make_unique<QVSNMPMessage>();
    back->bindingCount = 1;
    ASSERT_EQ(QVSNMPDecodeMessage(*back, received->data(), received->size()), 0);
    received.reset();  // the datagram's buffer is gone
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->community), back->communityLength), "bluvarex");
}

}  // namespace
