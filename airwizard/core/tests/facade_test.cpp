// The wizard's SNMP facade and its IPv4 transport against a scripted agent
// and snmpd in a namespace of the test's own.

#include "SnmpFixture.h"
#include "qv/Process.h"
#include "qv/airwizard/QVWirelessNetUtility.h"
#include "qv/airwizard/WizardSNMP.h"
#include "qv/snmp/Community.h"
#include "qv/snmp/Table.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <set>
#include <thread>

namespace {

using namespace qvsnmptest;
using namespace qv::airwizard;
using namespace std::chrono_literals;

std::optional<std::string> normalised(std::string_view text) {
    auto a = QVSNMPCopyNormalisedAddress(text);
    if (!a) return std::nullopt;
    return std::string(a->c_str());
}

TEST(NormalisedAddress, PartsAreTheirLeadingNumbersWithinTheFormsLimits) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"192.168.001.010", "192.168.1.10"},
        {"010.000.000.001", "10.0.0.1"},
        {"", "0"},
        {"1a.b2.3", "1.0.3"},
        {"1.2.3.4.5.6.7.8", "1.2.3.4.5.6.7.8"},
        {"1.2.3.4.5.6.7.8.9", std::nullopt},                                     // nine parts
        {"12345678.1", std::nullopt},                                            // a part of eight characters
        {"0001234.1", "1234.1"},                                                 // seven characters, fewer digits
        {"1234567.1234567.1234567.1234567", "1234567.1234567.1234567.1234567"},  // 31
        {"1234567.1234567.1234567.1234567.1", std::nullopt},                     // 33
    };
    for (const auto& c : cases) EXPECT_EQ(normalised(c.text), c.expected) << c.text;
}

std::unique_ptr<QVSNMPMessage> decoded(const Bytes& request) {
    auto m = std::make_unique<QVSNMPMessage>();
    m->bindingCount = kQVSNMPMaxBindings;
    EXPECT_EQ(QVSNMPDecodeMessage(*m, request.data(), request.size()), 0);
    return m;
}

std::string communityOf(const Bytes& request) {
    auto m = decoded(request);
    return std::string(reinterpret_cast<const char*>(m->community), m->communityLength);
}

class FacadeTest : public NamespaceTest {
protected:
    void SetUp() override {
        NamespaceTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs());
    }
    // Answers every request with its own bindings, or with an error status.
    void startEcho(std::uint32_t errorStatus = 0, int requestIdShift = 0) {
        startAgent([=](const Bytes& request) {
            return respond(request, [&](QVSNMPMessage& m) {
                m.errorStatus = errorStatus;
                m.requestId += static_cast<std::uint32_t>(requestIdShift);
            });
        });
    }
    qv::ManualClock clock_;
};

TEST_F(FacadeTest, TheValuesKindDecidesTheTypeSent) {
    startEcho();
    struct Case {
        qv::Value value;
        std::uint8_t type;
        Bytes octets;
        std::int64_t integer;
    };
    const Case cases[] = {
        {qv::Value("abc"), kQVTypeOctets, {0x61, 0x62, 0x63}, 0},
        {qv::Value(qv::Value::Bytes{0x01, 0x02}), kQVTypeOctets, {0x01, 0x02}, 0},
        {qv::Value(5), kQVTypeInteger, {}, 5},
    };
    QVWirelessNetUtility utility(clock_);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        ASSERT_TRUE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.2.0", c.value, "127.0.0.1")) << i;
        auto m = decoded(agent_->received().back());
        EXPECT_EQ(m->pduKind, kQVPduSet);
        ASSERT_EQ(m->bindingCount, 1);
        EXPECT_EQ(m->bindings[0].type, c.type) << i;
        if (c.type == kQVTypeOctets)
            EXPECT_EQ(Bytes(m->bindings[0].octets.bytes, m->bindings[0].octets.bytes + m->bindings[0].octets.length),
                      c.octets)
                << i;
        else
            EXPECT_EQ(m->bindings[0].integer, c.integer) << i;
    }
    EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(FacadeTest, OctetsComeBackAsDataForTypeThreeAndAsTextForTypeTwo) {
    startSnmpd();
    QVWirelessNetUtility utility(clock_);
    std::uint8_t flag = 1;
    EXPECT_EQ(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.6.0", 3, "127.0.0.1", &flag),
              qv::Value(qv::Value::Bytes{0x00, 0x1b, 0x41, 0xff}));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.2.0", 2, "127.0.0.1", &flag),
              qv::Value("hello"));
    const qv::Value both = utility.getDeviceInformationsWithObjectIDs(
        qv::Value::array({"1.3.6.1.4.1.32473.1.1.0", "1.3.6.1.4.1.32473.1.6.0"}), qv::Value::array({1, 3}), "127.0.0.1",
        &flag);
    EXPECT_EQ(both, qv::Value::dict({{"1.3.6.1.4.1.32473.1.1.0", 7},
                                     {"1.3.6.1.4.1.32473.1.6.0", qv::Value::Bytes{0x00, 0x1b, 0x41, 0xff}}}));
    // An INTEGER asked for as raw octets is refused by the converter.
    EXPECT_TRUE(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 3, "127.0.0.1", &flag).isNone());
    EXPECT_EQ(flag, 0);
}

TEST_F(FacadeTest, AnUnansweredSetIsTriedFiveTimesOneSecondApart) {
    startEcho(/*errorStatus=*/2);
    QVWirelessNetUtility utility(clock_);
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", 3, "127.0.0.1"));
    EXPECT_EQ(agent_->received().size(), 10u);  // five tries of two attempts
    EXPECT_EQ(clock_.sleeps(), std::vector<qv::Clock::duration>(5, 1s));
}

TEST_F(FacadeTest, TheConnectionFlagTellsWhetherTheLastTryFailedOnTheConnection) {
    struct Case {
        std::uint32_t errorStatus;
        int requestIdShift;
        std::uint8_t flag;
    };
    for (const Case c : {Case{2, 0, 0}, Case{0, 1, 1}}) {
        agent_.reset();
        in_.reset();
        startEcho(c.errorStatus, c.requestIdShift);
        qv::ManualClock clock;
        QVWirelessNetUtility utility(clock);
        std::uint8_t flag = 7;
        EXPECT_TRUE(
            utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, "127.0.0.1", &flag).isNone());
        EXPECT_EQ(flag, c.flag) << c.errorStatus;
        EXPECT_EQ(agent_->received().size(), 10u);
        EXPECT_EQ(clock.sleeps().size(), 5u);
    }
}

TEST_F(FacadeTest, AnAddressThatIsNoIPv4AddressReachesNoMachine) {
    startEcho();
    QVWirelessNetUtility utility(clock_);
    std::uint8_t flag = 0;
    for (const char* address : {"300.1.1.1", "::1", "fe80::1%lo", "1.2.3.4.5.6.7.8.9"}) {
        flag = 0;
        EXPECT_TRUE(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, address, &flag).isNone());
        EXPECT_EQ(flag, 1) << address;
    }
    EXPECT_TRUE(agent_->received().empty());
}

TEST_F(FacadeTest, TheNormalisedAddressIsTheOneSentTo) {
    ASSERT_TRUE(
        qv::Process::run({"ip", "-n", ns_->name(), "addr", "add", "10.0.0.1/32", "dev", "lo"}).status.success());
    agent_ = std::make_unique<ScriptedAgent>(
        *ns_, [](const Bytes& r) { return respond(r, [](QVSNMPMessage&) {}); }, "10.0.0.1");
    ASSERT_TRUE(agent_->ok());
    enter();
    std::uint8_t flag = 0;
    EXPECT_EQ(QVWirelessNetUtility(clock_).getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1,
                                                                            "010.000.000.001", &flag),
              qv::Value());  // the echo carries a NULL, which no converter takes
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(agent_->received().size(), 1u) << "an answer, if without the column";
}

TEST_F(FacadeTest, ModeSixSendsNothingAndAnotherPortsReplyIsNoReply) {
    startAgent([](const Bytes& r) {
        auto replies = respond(r, [](QVSNMPMessage&) {});
        for (auto& reply : replies) reply.fromOtherPort = true;
        return replies;
    });
    auto m = std::make_unique<QVSNMPMessage>();
    QVSNMPInitMessage(*m, 1);
    m->bindings[0].name = oid("1.3.6.1.2.1.1.5.0");
    const auto address = QVSNMPCopyNormalisedAddress("127.0.0.1");
    ASSERT_TRUE(address);
    EXPECT_EQ(QVSNMPExchangeIPv4(*m, *address, kQVSNMPModeNone), kQVSNMPBadData);
    EXPECT_TRUE(agent_->received().empty());
    EXPECT_EQ(QVSNMPExchangeIPv4(*m, *address, kQVSNMPModeExchange), kQVSNMPBadData);
    EXPECT_EQ(agent_->received().size(), 1u);
}

TEST_F(FacadeTest, ValuesOfAnotherKindAndUnknownTypesSendNothing) {
    startEcho();
    QVWirelessNetUtility utility(clock_);
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", qv::Value(true), "127.0.0.1"));
    EXPECT_EQ(clock_.sleeps().size(), 5u);
    std::uint8_t flag = 0;
    EXPECT_TRUE(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 4, "127.0.0.1", &flag).isNone());
    EXPECT_TRUE(agent_->received().empty());
    const auto lines = logged();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "! Detect Unknown InformationType"), 6);
    // Without a value, object or address there is nothing to try.
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", qv::Value(), "127.0.0.1"));
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("", 1, "127.0.0.1"));
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, ""));
    EXPECT_EQ(clock_.sleeps().size(), 5u);
}

TEST_F(FacadeTest, TriesEndOnceTheStopFlagIsSet) {
    std::atomic<bool> stop{false};
    startAgent([&](const Bytes& r) {
        stop = true;
        return respond(r, [](QVSNMPMessage& m) { m.errorStatus = 2; });
    });
    QVWirelessNetUtility utility(clock_, &stop);
    std::uint8_t flag = 0;
    EXPECT_TRUE(utility.getDeviceInformationWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, "127.0.0.1", &flag).isNone());
    EXPECT_FALSE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, "127.0.0.1"));
    EXPECT_EQ(agent_->received().size(), 2u);  // the one try's two attempts
    EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(FacadeTest, RequestIdsComeFromTheProcessWideTableCounterOnEveryThread) {
    startEcho();
    constexpr int kThreads = 4, kEach = 10;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([this] {
            qvtest::InNetns in(*ns_);
            QVWirelessNetUtility utility(clock_);
            for (int i = 0; i < kEach; ++i)
                utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", i, "127.0.0.1");
        });
    for (auto& t : threads) t.join();
    std::set<std::uint32_t> ids;
    for (const auto& r : agent_->received()) ids.insert(requestIdOf(r));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(static_cast<std::uint32_t>(QVSNMPTakeTableRequestId()), *ids.rbegin() + 1);
}

TEST_F(FacadeTest, WhileASetupHoldsTheCommunityNoOtherThreadChangesIt) {
    startEcho();
    std::mutex m;
    std::condition_variable cv;
    bool chosen = false, checked = false;
    std::thread setup([&] {
        QVWizardCommunityHold hold;
        EXPECT_TRUE(QVWirelessNetUtility::setSNMPRWCommunityStringForVarn());
        std::unique_lock lock(m);
        chosen = true;
        cv.notify_all();
        cv.wait(lock, [&] { return checked; });
        // The holder itself may choose again.
        EXPECT_TRUE(QVWirelessNetUtility::setSNMPRWCommunityStringForVarn());
    });
    {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return chosen; });
    }
    EXPECT_FALSE(QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs());
    QVSNMPSetCommunity("someone-else");  // the library's own, not the wizard's
    QVWirelessNetUtility utility(clock_);
    ASSERT_TRUE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, "127.0.0.1"));
    EXPECT_EQ(communityOf(agent_->received().back()), "quenlod");
    {
        std::lock_guard lock(m);
        checked = true;
    }
    cv.notify_all();
    setup.join();
    EXPECT_TRUE(QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs());
    ASSERT_TRUE(utility.setDeviceInformationsWithObjectID("1.3.6.1.4.1.32473.1.1.0", 1, "127.0.0.1"));
    EXPECT_EQ(communityOf(agent_->received().back()), "bluvarex");
}

}  // namespace
