// The UDP exchange and the low-level request forms against net-snmp's
// snmpd and a scripted agent, each in a namespace of the test's own.

#include "SnmpFixture.h"

#include <chrono>
#include <cstring>

using namespace qvsnmptest;

namespace {

class ExchangeTest : public NamespaceTest {
protected:
    // A get of the named objects, NULL values.
    std::unique_ptr<QVSNMPMessage> get(std::initializer_list<const char*> names) {
        auto m = std::make_unique<QVSNMPMessage>();
        QVSNMPInitMessage(*m, static_cast<std::uint16_t>(names.size()));
        m->pduKind = kQVPduGet;
        m->requestId = 4711;
        std::size_t i = 0;
        for (const char* n : names) m->bindings[i++].name = oid(n);
        return m;
    }

    void expectRealReplyAfter(bool fromOtherPort, bool empty) {
        startAgent([=](const Bytes& request) {
            auto wrong = respond(
                request, [](QVSNMPMessage& m) { m.bindings[0].type = kQVTypeInteger, m.bindings[0].integer = 666; });
            auto right = respond(
                request, [](QVSNMPMessage& m) { m.bindings[0].type = kQVTypeInteger, m.bindings[0].integer = 42; });
            if (wrong.empty() || right.empty()) return std::vector<ScriptedAgent::Reply>{};
            wrong[0].fromOtherPort = fromOtherPort;
            if (empty) wrong[0].bytes.clear();
            return std::vector<ScriptedAgent::Reply>{wrong[0], right[0]};
        });
        auto m = get({"1.3.6.1.4.1.32473.1.1.0"});
        ASSERT_EQ(QVSNMPExchange(*m, "127.0.0.1"), 0);
        EXPECT_EQ(m->bindings[0].integer, 42);
    }
};

TEST_F(ExchangeTest, GetsFromSnmpdOverIPv4AndIPv6) {
    startSnmpd();
    for (const char* host : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(host);
        auto m = get({"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.32473.1.4.0"});
        ASSERT_EQ(QVSNMPExchange(*m, host), 0);
        EXPECT_EQ(m->pduKind, kQVPduResponse);
        EXPECT_EQ(m->requestId, 4711u);
        ASSERT_EQ(m->bindingCount, 2);
        EXPECT_EQ(text(m->bindings[0].octets), "qv-test-machine");
        EXPECT_EQ(m->bindings[1].integer, -129);
    }
}

TEST_F(ExchangeTest, HostMustBeANumericAddress) {
    startSnmpd();
    for (const char* host : {"localhost", "printer.example", "", "127.0.0.256", "1.2.3.4:161"}) {
        auto m = get({"1.3.6.1.2.1.1.5.0"});
        EXPECT_EQ(QVSNMPExchange(*m, host), 1) << host;
    }
    auto m = get({"1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(QVSNMPExchange(*m, nullptr), 1);
    // An unencodable request fails before any socket: 5, not 1.
    auto bad = get({"1"});
    EXPECT_EQ(QVSNMPExchange(*bad, "127.0.0.1"), 5);
}

TEST_F(ExchangeTest, NoReplyIsBadDataAfterTwoSeconds) {
    enter();  // nothing listens in the namespace
    auto m = get({"1.3.6.1.2.1.1.5.0"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(QVSNMPExchange(*m, "127.0.0.1"), 5);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(1900));
    EXPECT_LT(waited, std::chrono::seconds(10));
}

// Before the real reply: a datagram from another port of the same address,
// or an empty one from the peer; both are passed over within the same two
// seconds.
TEST_F(ExchangeTest, OnlyTheRequestsPeerCountsAsTheReply) {
    expectRealReplyAfter(/*fromOtherPort=*/true, /*empty=*/false);
}
TEST_F(ExchangeTest, AnEmptyDatagramIsNoReply) { expectRealReplyAfter(/*fromOtherPort=*/false, /*empty=*/true); }

TEST_F(ExchangeTest, RequestCarriesACopyOfTheCommunity) {
    startSnmpd();
    char community[] = "bluvarex";
    ASSERT_TRUE(QVSNMPSetCommunity(community));
    std::memset(community, 'x', 8);  // the caller's text changes after the call
    auto m = get({"1.3.6.1.2.1.1.5.0"});
    ASSERT_EQ(QVSNMPExchange(*m, "127.0.0.1"), 0);
    EXPECT_EQ(text(m->bindings[0].octets), "qv-test-machine");
    // A community that no request could carry is refused and the old one stays.
    EXPECT_FALSE(QVSNMPSetCommunity(std::string(kQVSNMPMaxCommunity + 1, 'c')));
    auto again = get({"1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(QVSNMPExchange(*again, "127.0.0.1"), 0);
}

TEST_F(ExchangeTest, LowLevelGetFillsItemsAndChecksTypesAndRoom) {
    startSnmpd();
    std::uint8_t name[16];
    QVSNMPItem items[4];
    items[0].type = kQVTypeOctets, items[0].bytes = name, items[0].capacity = sizeof name;
    items[1].type = kQVTypeCounter;
    items[2].type = kQVTypeGauge;
    items[3].type = kQVTypeInteger;
    auto m =
        get({"1.3.6.1.2.1.1.5.0", "1.3.6.1.4.1.32473.1.3.0", "1.3.6.1.4.1.32473.1.7.0", "1.3.6.1.4.1.32473.1.4.0"});
    const std::uint32_t before = QVSNMPGetRequestCounter();
    ASSERT_EQ(QVSNMPGet(*m, items, 4, "127.0.0.1"), 0);
    EXPECT_EQ(QVSNMPGetRequestCounter(), before + 1);
    EXPECT_EQ(m->requestId, before);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name)), "qv-test-machine");  // zero-terminated
    EXPECT_EQ(items[0].length, 15);
    EXPECT_EQ(items[1].integer, 3000000000LL);
    EXPECT_EQ(items[2].integer, 2147483648LL);
    EXPECT_EQ(items[3].integer, -129);

    // 15 bytes and their terminating zero need 16: a buffer of 15 is refused untouched.
    std::uint8_t small[15];
    std::memset(small, 0xee, sizeof small);
    QVSNMPItem tight;
    tight.type = kQVTypeOctets, tight.bytes = small, tight.capacity = sizeof small;
    auto m2 = get({"1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(QVSNMPGet(*m2, &tight, 1, "127.0.0.1"), 5);
    EXPECT_EQ(small[0], 0xee);

    // An item of another type than the reply's value.
    QVSNMPItem wrong;
    wrong.type = kQVTypeInteger;
    auto m3 = get({"1.3.6.1.2.1.1.5.0"});
    EXPECT_EQ(QVSNMPGet(*m3, &wrong, 1, "127.0.0.1"), 5);

    // An SNMP error comes back as its error-status.
    QVSNMPItem missing;
    auto m4 = get({"1.3.6.1.4.1.32473.1.99.0"});
    EXPECT_EQ(QVSNMPGet(*m4, &missing, 1, "127.0.0.1"), 2);
}

TEST_F(ExchangeTest, LowLevelSetWritesAndReportsErrors) {
    startSnmpd();
    std::uint8_t value[] = "B\xc3\xbcro";
    std::uint8_t echo[16];
    QVSNMPItem items[2];
    items[0].type = kQVTypeInteger, items[0].integer = 300;
    items[1].type = kQVTypeOctets, items[1].bytes = value, items[1].length = 5, items[1].capacity = sizeof value;
    auto m = get({"1.3.6.1.4.1.32473.1.1.0", "1.3.6.1.4.1.32473.1.2.0"});
    ASSERT_EQ(QVSNMPSet(*m, items, 2, "127.0.0.1"), 0);

    QVSNMPItem back[2];
    back[0].type = kQVTypeInteger;
    back[1].type = kQVTypeOctets, back[1].bytes = echo, back[1].capacity = sizeof echo;
    auto g = get({"1.3.6.1.4.1.32473.1.1.0", "1.3.6.1.4.1.32473.1.2.0"});
    ASSERT_EQ(QVSNMPGet(*g, back, 2, "127.0.0.1"), 0);
    EXPECT_EQ(back[0].integer, 300);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(echo)), "B\xc3\xbcro");

    // Read-only: v1 answers noSuchName (2); wrong type: badValue (3).
    QVSNMPItem ro;
    ro.type = kQVTypeInteger, ro.integer = 1;
    auto r = get({"1.3.6.1.4.1.32473.1.5.0"});
    EXPECT_EQ(QVSNMPSet(*r, &ro, 1, "127.0.0.1"), 2);
    auto w = get({"1.3.6.1.4.1.32473.1.2.0"});
    EXPECT_EQ(QVSNMPSet(*w, &ro, 1, "127.0.0.1"), 3);
}

TEST_F(ExchangeTest, GetNextIsKeptWhenChosen) {
    startSnmpd();
    std::uint8_t buf[32];
    QVSNMPItem item;
    item.type = kQVTypeOctets, item.bytes = buf, item.capacity = sizeof buf;
    auto m = get({"1.3.6.1.2.1.1.5"});
    m->pduKind = kQVPduGetNext;
    ASSERT_EQ(QVSNMPGet(*m, &item, 1, "127.0.0.1"), 0);
    EXPECT_EQ(dotted(m->bindings[0].name), "1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf)), "qv-test-machine");
}

}  // namespace
