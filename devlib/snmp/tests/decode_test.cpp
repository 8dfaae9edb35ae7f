// Our decoder and encoder on datagrams captured from net-snmp's tools and
// snmpd (fixtures/captured.inc, made by fixtures/capture.sh), and a table of
// malformed replies.

#include "TestSupport.h"
#include "qv/snmp/Ber.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace qvsnmptest;

namespace {

#include "fixtures/captured.inc"

struct Decoded {
    int result;
    std::unique_ptr<QVSNMPMessage> m;
};

Decoded decode(const Bytes& b, std::uint16_t prepared = kQVSNMPMaxBindings) {
    auto m = std::make_unique<QVSNMPMessage>();
    m->bindingCount = prepared;
    const int r = QVSNMPDecodeMessage(*m, b.data(), b.size());
    return {r, std::move(m)};
}

std::string community(const QVSNMPMessage& m) {
    return std::string(reinterpret_cast<const char*>(m.community), m.communityLength);
}

TEST(CapturedReplies, DecodeWithEveryValue) {
    auto [r, m] = decode(kGetValuesReply);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(m->version, 0u);
    EXPECT_EQ(community(*m), "bluvarex");
    EXPECT_EQ(m->pduKind, kQVPduResponse);
    EXPECT_EQ(m->requestId, 0x034838b2u);
    EXPECT_EQ(m->errorStatus, 0u);
    ASSERT_EQ(m->bindingCount, 4);
    const auto& b = m->bindings;
    EXPECT_EQ(dotted(b[0].name), "1.3.6.1.4.1.32473.1.1.0");
    EXPECT_EQ(b[0].type, kQVTypeInteger);
    EXPECT_EQ(b[0].integer, 7);
    // snmpd sends Counter32 3000000000 as five bytes, 00 b2 d0 5e 00.
    EXPECT_EQ(b[1].type, kQVTypeCounter);
    EXPECT_EQ(b[1].integer, 3000000000LL);
    EXPECT_EQ(b[2].integer, -129);
    EXPECT_EQ(b[3].type, kQVTypeOctets);
    EXPECT_EQ(text(b[3].octets), "hello");
    EXPECT_EQ(b[3].replyIndex, 3);
}

TEST(CapturedReplies, DecodeTextErrorSetAndNext) {
    {
        auto [r, m] = decode(kGetSysNameReply);
        ASSERT_EQ(r, 0);
        ASSERT_EQ(m->bindingCount, 1);
        EXPECT_EQ(dotted(m->bindings[0].name), "1.3.6.1.2.1.1.5.0");
        EXPECT_EQ(text(m->bindings[0].octets), "qv-test-machine");
    }
    {
        auto [r, m] = decode(kGetNoSuchNameReply);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(m->errorStatus, 2u);
        EXPECT_EQ(m->errorIndex, 1u);
        EXPECT_EQ(m->bindings[0].type, kQVTypeNull);
    }
    {
        auto [r, m] = decode(kSetTextReply);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(text(m->bindings[0].octets), "B\xc3\xbcro");
    }
    {
        auto [r, m] = decode(kSetIntegerReply);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(m->bindings[0].integer, 300);
    }
    {
        auto [r, m] = decode(kGetNextReply);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(dotted(m->bindings[0].name), "1.3.6.1.2.1.1.5.0");
    }
}

TEST(CapturedReplies, MoreBindingsThanPreparedAreRefused) {
    EXPECT_EQ(decode(kGetValuesReply, 4).result, 0);
    EXPECT_EQ(decode(kGetValuesReply, 3).result, 5);
    EXPECT_EQ(decode(kGetSysNameReply, 0).result, 5);
}

// Our encoder gives net-snmp's bytes for the same request: every integer,
// length and identifier in its shortest form.
TEST(CapturedRequests, OurEncoderWritesTheSameBytes) {
    struct Case {
        const char* name;
        const Bytes& request;
    };
    for (const Case& c :
         {Case{"get", kGetSysNameRequest}, Case{"get4", kGetValuesRequest}, Case{"set text", kSetTextRequest},
          Case{"set integer", kSetIntegerRequest}, Case{"next", kGetNextRequest}}) {
        SCOPED_TRACE(c.name);
        // Take the request apart with our decoder, then build it again from
        // the fields alone.
        auto [r, in] = decode(c.request);
        ASSERT_EQ(r, 0);
        auto out = std::make_unique<QVSNMPMessage>();
        const char* kCommunity = "bluvarex";
        out->community = reinterpret_cast<const std::uint8_t*>(kCommunity);
        out->communityLength = 8;
        out->pduKind = in->pduKind;
        out->requestId = in->requestId;
        out->bindingCount = in->bindingCount;
        for (std::size_t i = 0; i < in->bindingCount; ++i) {
            out->bindings[i].name = in->bindings[i].name;
            out->bindings[i].type = in->bindings[i].type;
            out->bindings[i].integer = in->bindings[i].integer;
            out->bindings[i].octets = in->bindings[i].octets;
        }
        std::uint8_t buf[kQVSNMPRequestBufferSize];
        std::size_t len = 0;
        ASSERT_EQ(QVSNMPEncodeMessage(*out, buf, sizeof buf, len), 0);
        EXPECT_EQ(Bytes(buf, buf + len), c.request);
    }
}

// The replies too, Counter32 3000000000 included: snmpd writes it in five
// bytes, and so must we (a scripted agent's answers are built this way).
TEST(CapturedReplies, OurEncoderWritesTheSameBytes) {
    for (const Bytes* reply : {&kGetValuesReply, &kGetSysNameReply, &kSetTextReply, &kSetIntegerReply}) {
        auto [r, m] = decode(*reply);
        ASSERT_EQ(r, 0);
        std::uint8_t buf[kQVSNMPRequestBufferSize];
        std::size_t len = 0;
        ASSERT_EQ(QVSNMPEncodeMessage(*m, buf, sizeof buf, len), 0);
        EXPECT_EQ(Bytes(buf, buf + len), *reply);
    }
}

TEST(CapturedReplies, EveryTruncationIsRefused) {
    for (const Bytes* full : {&kGetValuesReply, &kGetSysNameReply, &kSetTextReply}) {
        for (std::size_t n = 0; n < full->size(); ++n) {
            const Bytes cut(full->begin(), full->begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_EQ(decode(cut).result, 5) << "first " << n << " bytes";
        }
    }
}

// The sysName reply with bytes replaced: {offset, new byte}.
Bytes patched(std::initializer_list<std::pair<std::size_t, std::uint8_t>> edits, const Bytes& base = kGetSysNameReply) {
    Bytes b = base;
    for (auto [at, v] : edits) b[at] = v;
    return b;
}

// tag, short-form length, content.
Bytes tlv(std::uint8_t tag, const Bytes& content) {
    Bytes out = {tag, static_cast<std::uint8_t>(content.size())};
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// A GetResponse (request-id 1, community "c") around the given bindings,
// each given as its content in hex.
Bytes replyWith(std::initializer_list<const char*> bindings) {
    Bytes list;
    for (const char* b : bindings) {
        const Bytes one = tlv(0x30, hex(b));
        list.insert(list.end(), one.begin(), one.end());
    }
    Bytes pdu = hex("02 01 01 02 01 00 02 01 00");
    const Bytes l = tlv(0x30, list);
    pdu.insert(pdu.end(), l.begin(), l.end());
    Bytes msg = hex("02 01 00 04 01 63");
    const Bytes p = tlv(0xa2, pdu);
    msg.insert(msg.end(), p.begin(), p.end());
    return tlv(0x30, msg);
}

TEST(MalformedReplies, AreRefused) {
    // Offsets in kGetSysNameReply: 0 message, 2 version, 5 community,
    // 15 PDU, 17 request-id, 23 error-status, 26 error-index, 29 list,
    // 31 binding, 33 name, 43 value.
    struct Case {
        const char* what;
        Bytes bytes;
    };
    const Case cases[] = {
        {"message tag not a sequence", patched({{0, 0x31}})},
        {"message longer than the datagram", patched({{1, 0x3b}})},
        {"message length in the indefinite form", patched({{1, 0x80}})},
        {"version not an integer", patched({{2, 0x04}})},
        {"version of length 0", patched({{3, 0x00}})},
        {"community not octets", patched({{5, 0x02}})},
        {"community past the message", patched({{6, 0x40}})},
        {"PDU tag in high tag number form", patched({{15, 0xbf}})},
        {"PDU longer than the message", patched({{16, 0x2c}})},
        {"request-id of 5 bytes without a leading 0", patched({{18, 0x05}, {19, 0x01}})},
        {"error-status not an integer", patched({{23, 0x04}})},
        {"binding list not a sequence", patched({{29, 0x31}})},
        {"binding list longer than the PDU", patched({{30, 0x1e}})},
        {"binding longer than the list", patched({{32, 0x1c}})},
        {"binding shorter than its name and value", patched({{32, 0x1a}, {30, 0x1c}})},
        {"name not an identifier", patched({{33, 0x04}})},
        {"name longer than the binding", patched({{34, 0x1a}})},
        {"octet value longer than the binding", patched({{44, 0x10}})},
        {"integer value of 5 bytes", replyWith({"06 01 2b 02 05 00 00 00 00 01"})},
        {"integer value of 0 bytes", replyWith({"06 01 2b 02 00"})},
        {"counter of 5 bytes without a leading 0", replyWith({"06 01 2b 41 05 01 00 00 00 00"})},
        {"counter of 6 bytes", replyWith({"06 01 2b 41 06 00 00 00 00 00 01"})},
        {"identifier arc of 65536", replyWith({"06 04 2b 84 80 00 05 00"})},
        {"name that never ends", replyWith({"06 02 2b 81 05 00"})},
        {"identifier value arc of 65536", replyWith({"06 01 2b 06 04 2b 84 80 00"})},
        {"high tag number value", replyWith({"06 01 2b 1f 00"})},
        {"value missing", replyWith({"06 01 2b"})},
        {"bytes after the value", replyWith({"06 01 2b 05 00 05 00"})},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes).result, 5) << c.what;
}

// A reply of n bindings, each an octet value of `size` bytes.
Bytes octetReply(std::size_t n, std::size_t size) {
    Bytes list;
    for (std::size_t i = 0; i < n; ++i) {
        Bytes binding = {
            0x06, 0x01, 0x2b, 0x04, 0x82, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
        binding.resize(binding.size() + size, 'x');
        list.push_back(0x30);
        list.push_back(0x82);
        list.push_back(static_cast<std::uint8_t>(binding.size() >> 8));
        list.push_back(static_cast<std::uint8_t>(binding.size()));
        list.insert(list.end(), binding.begin(), binding.end());
    }
    Bytes pdu = {0x02,
                 0x01,
                 0x01,
                 0x02,
                 0x01,
                 0x00,
                 0x02,
                 0x01,
                 0x00,
                 0x30,
                 0x82,
                 static_cast<std::uint8_t>(list.size() >> 8),
                 static_cast<std::uint8_t>(list.size())};
    pdu.insert(pdu.end(), list.begin(), list.end());
    Bytes msg = {0x02,
                 0x01,
                 0x00,
                 0x04,
                 0x01,
                 'c',
                 0xa2,
                 0x82,
                 static_cast<std::uint8_t>(pdu.size() >> 8),
                 static_cast<std::uint8_t>(pdu.size())};
    msg.insert(msg.end(), pdu.begin(), pdu.end());
    Bytes out = {0x30, 0x82, static_cast<std::uint8_t>(msg.size() >> 8), static_cast<std::uint8_t>(msg.size())};
    out.insert(out.end(), msg.begin(), msg.end());
    return out;
}

TEST(Replies, OctetValuesArePackedAndBounded) {
    // Values are packed one after another; a datagram that fits the reply
    // buffer cannot carry more than the area holds.
    auto [ok, m] = decode(octetReply(2, 700));
    ASSERT_EQ(ok, 0);
    EXPECT_EQ(m->bindings[1].octets.bytes, m->octetArea.data() + 700);
    // A datagram larger than the reply buffer is refused unread.
    EXPECT_EQ(decode(octetReply(1, 1600)).result, 5);
}

TEST(Replies, NullValueThenNextBindingAndEmptyList) {
    const Bytes b = replyWith({"06 01 2b 05 00", "06 01 2b 02 01 2a"});
    auto [r, m] = decode(b);
    ASSERT_EQ(r, 0);
    ASSERT_EQ(m->bindingCount, 2);
    EXPECT_EQ(m->bindings[0].type, kQVTypeNull);
    EXPECT_EQ(m->bindings[1].integer, 42);
    EXPECT_EQ(m->bindings[1].replyIndex, 1);

    auto [r2, empty] = decode(replyWith({}));
    ASSERT_EQ(r2, 0);
    EXPECT_EQ(empty->bindingCount, 0);
}

TEST(Replies, UnsignedTypesFromTwoToTheThirtyOneUp) {
    const Bytes b = replyWith({"06 01 2b 41 05 00 80 00 00 00", "06 01 2b 42 05 00 ff ff ff ff",
                               "06 01 2b 43 04 80 00 00 00", "06 01 2b 06 04 2b 83 ff 7f"});
    auto [r, m] = decode(b);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(m->bindings[0].integer, 2147483648LL);
    EXPECT_EQ(m->bindings[1].integer, 4294967295LL);
    EXPECT_EQ(m->bindings[2].integer, 2147483648LL);  // our own 4-byte form reads back unsigned
    EXPECT_EQ(dotted(m->bindings[3].oidValue), "1.3.65535");
    EXPECT_EQ(m->bindings[3].octets.length, 0);
}

// The header's INTEGERs are two's complement: a request-id from the top
// half, which our encoder writes in the fewest bytes (ff 05), reads back as
// itself when the machine echoes it; so does the unsigned five-byte form.
TEST(Replies, HeaderIntegersFromTheTopHalfReadBackAsSent) {
    struct Case {
        const char* field;
        std::uint32_t value;
    };
    for (const Case& c : {Case{"02 02 ff 05", 0xFFFFFF05u}, Case{"02 05 00 ff ff ff 05", 0xFFFFFF05u},
                          Case{"02 03 80 00 00", 0xFF800000u}, Case{"02 04 80 00 00 00", 0x80000000u},
                          Case{"02 01 7f", 127u}, Case{"02 02 00 ff", 255u}}) {
        SCOPED_TRACE(c.field);
        const Bytes field = hex(c.field);
        Bytes pdu = field;
        for (const char* rest : {"02 01 00", "02 01 00", "30 00"}) {
            const Bytes r = hex(rest);
            pdu.insert(pdu.end(), r.begin(), r.end());
        }
        Bytes msg = hex("02 01 00 04 01 63");
        const Bytes p = tlv(0xa2, pdu);
        msg.insert(msg.end(), p.begin(), p.end());
        auto [r, m] = decode(tlv(0x30, msg));
        ASSERT_EQ(r, 0);
        EXPECT_EQ(m->requestId, c.value);
    }
    // And through our own encoder.
    auto m = std::make_unique<QVSNMPMessage>();
    m->requestId = 0xFFFFFF05u;
    m->errorStatus = 0xFF800000u;
    m->errorIndex = 0xFFFFFFFFu;
    std::uint8_t buf[kQVSNMPRequestBufferSize];
    std::size_t len = 0;
    ASSERT_EQ(QVSNMPEncodeMessage(*m, buf, sizeof buf, len), 0);
    auto [r, back] = decode(Bytes(buf, buf + len));
    ASSERT_EQ(r, 0);
    EXPECT_EQ(back->requestId, 0xFFFFFF05u);
    EXPECT_EQ(back->errorStatus, 0xFF800000u);
    EXPECT_EQ(back->errorIndex, 0xFFFFFFFFu);
}

TEST(Replies, UnknownValueTypesAreSkippedByLength) {
    // A v2 exception (0x80 noSuchObject) and an Opaque value.
    const Bytes b = replyWith({"06 01 2b 80 00", "06 01 2b 44 03 01 02 03"});
    auto [r, m] = decode(b);
    ASSERT_EQ(r, 0);
    EXPECT_EQ(m->bindings[0].type, 0x80);
    EXPECT_EQ(m->bindings[1].type, kQVTypeOpaque);
    EXPECT_EQ(m->bindings[1].octets.length, 3);
}

}  // namespace
