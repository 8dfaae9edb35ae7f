// QVSNMPController and the table path against net-snmp's snmpd, and a
// scripted agent for answers snmpd never gives.

#include "SnmpFixture.h"
#include "qv/Clock.h"
#include "qv/snmp/QVSNMPController.h"
#include "qv/snmp/Table.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <thread>

using namespace qvsnmptest;
using qv::Value;

namespace {

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysLocation = "1.3.6.1.2.1.1.6.0";
constexpr const char* kInt = "1.3.6.1.4.1.32473.1.1.0";       // 7, writable
constexpr const char* kText = "1.3.6.1.4.1.32473.1.2.0";      // "hello", writable
constexpr const char* kCounter = "1.3.6.1.4.1.32473.1.3.0";   // Counter32 3000000000
constexpr const char* kNegative = "1.3.6.1.4.1.32473.1.4.0";  // -129
constexpr const char* kReadOnly = "1.3.6.1.4.1.32473.1.5.0";  // "readonly"
constexpr const char* kBinary = "1.3.6.1.4.1.32473.1.6.0";    // 00 1b 41 ff
constexpr const char* kMissing = "1.3.6.1.4.1.32473.1.99.0";
constexpr const char* kPassText = "1.3.6.1.4.1.32473.2.1.0";  // pass_persist, recorded
constexpr const char* kPassInt = "1.3.6.1.4.1.32473.2.2.0";

Value texts(std::initializer_list<const char*> t) {
    Value a = Value::array();
    for (const char* s : t) a.append(s);
    return a;
}
Value types(std::initializer_list<int> t) {
    Value a = Value::array();
    for (int i : t) a.append(i);
    return a;
}

std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ControllerTest : public NamespaceTest {
protected:
    qv::ManualClock clock_;
    QVSNMPController controller_{clock_};
    std::uint8_t flag_ = 0;

    Value get(Value ids, Value kinds) {
        return controller_.getDeviceInformationsWithObjectIDs(ids, kinds, "127.0.0.1", &flag_);
    }
    // Table requests made since `before` (the id taken here counts as one).
    static std::int32_t requestsSince(std::int32_t before) { return QVSNMPTakeTableRequestId() - before - 1; }
};

TEST_F(ControllerTest, GetsTextAndIntegersKeyedByTheirIdentifiers) {
    startSnmpd();
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysName, 2, "127.0.0.1", &flag_), Value("qv-test-machine"));
    const Value all = get(texts({kInt, kText, kNegative, kSysName}), types({1, 2, 1, 2}));
    EXPECT_EQ(all, Value::dict({{kInt, 7}, {kText, "hello"}, {kNegative, -129}, {kSysName, "qv-test-machine"}}));
    EXPECT_EQ(flag_, 0);
    // Over IPv6 as well.
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysName, 2, "::1", &flag_), Value("qv-test-machine"));
}

TEST_F(ControllerTest, TableResultCarriesConnectionAndAddressThatTheControllerDrops) {
    startSnmpd();
    QVSNMPTable table;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({kSysName}), types({2}), table), 0);
    std::uint32_t status = 9, index = 9;
    const Value r = QVSNMPGetTableRetry(table, "127.0.0.1", &flag_, &status, &index);
    EXPECT_EQ(r, Value::dict({{kSysName, "qv-test-machine"}, {"Connection", "Network"}, {"IPaddress", "127.0.0.1"}}));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(index, 0u);
}

TEST_F(ControllerTest, ValueOfAnotherTypeLosesOnlyItsColumn) {
    startSnmpd();
    // Text asked as integer, integer asked as text, a Counter asked as
    // integer: each is left out, the columns around them stay.
    const Value r = get(texts({kSysName, kText, kInt, kNegative, kCounter, kBinary}), types({2, 1, 2, 1, 1, 2}));
    EXPECT_EQ(r, Value::dict({{kSysName, "qv-test-machine"}, {kNegative, -129}, {kBinary, ""}}));
    // Octets up to the first zero byte: 00 1b 41 ff gives an empty text.
    EXPECT_EQ(flag_, 0);
    // Nothing of the right type at all is still an answer: an empty
    // dictionary, the flag clear, so a caller that decides on the first
    // answer (the active-interface test) decides at once instead of taking
    // the machine for a silent one.
    EXPECT_EQ(get(texts({kText}), types({1})), Value::dict());
    EXPECT_TRUE(controller_.getDeviceInformationWithObjectID(kCounter, 1, "127.0.0.1", &flag_).isNone());
    EXPECT_EQ(flag_, 0);
    QVSNMPTable table;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({kText}), types({1}), table), 0);
    std::uint32_t status = 9, index = 9;
    EXPECT_EQ(QVSNMPGetTable(table, "127.0.0.1", &flag_, &status, &index),
              Value::dict({{"Connection", "Network"}, {"IPaddress", "127.0.0.1"}}));
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(flag_, 0);
}

// A table request that cannot be built is never sent, and reads as no
// answer: none with the flag set, as a silent machine would give.
TEST_F(ControllerTest, RequestsThatCannotBeBuiltAreNoAnswer) {
    startAgent([](const Bytes&) { return std::vector<ScriptedAgent::Reply>{}; });
    QVSNMPTable one, twentyOne, noBerForm, none;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({kInt}), types({1}), one), 0);
    Value many = Value::array(), kinds = Value::array();
    for (int i = 0; i < 21; ++i) many.append(kInt), kinds.append(1);
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(many, kinds, twentyOne), 0);
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({"1.40.1"}), types({1}), noBerForm), 0);
    QVSNMPTable text;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({kText}), types({2}), text), 0);
    const Value tooLong = Value(Value::Bytes(kQVSNMPOctetAreaSize + 1, 0x41));
    struct Case {
        const char* what;
        const QVSNMPTable& table;
        Value values;  // none: a get
    };
    const Case cases[] = {
        {"get of no entries", none, Value()},
        {"get of 21 entries", twentyOne, Value()},
        {"get without a BER form", noBerForm, Value()},
        {"set of no entries", none, Value::dict()},
        {"set without its value", one, Value::dict({{"other", 1}})},
        {"set of a text as integer", one, Value::dict({{kInt, "7"}})},
        {"set of a number as text", text, Value::dict({{kText, 7}})},
        {"set beyond the octet area", text, Value::dict({{kText, tooLong}})},
        {"set without a dictionary", one, Value(7)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::uint8_t flag = 0;
        const Value r = c.values.isNone() ? QVSNMPGetTable(c.table, "127.0.0.1", &flag, nullptr, nullptr)
                                          : QVSNMPSetTable(c.table, "127.0.0.1", &flag, c.values);
        EXPECT_TRUE(r.isNone());
        EXPECT_EQ(flag, 1);
    }
    // Without a host nothing is touched at all.
    std::uint8_t flag = 0;
    EXPECT_TRUE(QVSNMPGetTable(one, nullptr, &flag, nullptr, nullptr).isNone());
    EXPECT_TRUE(QVSNMPSetTable(one, nullptr, &flag, Value::dict({{kInt, 1}})).isNone());
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(agent_->received().empty());
}

TEST_F(ControllerTest, NoSuchNameGivesNoneWithTheFlagClear) {
    startSnmpd();
    const std::int32_t before = QVSNMPTakeTableRequestId();
    EXPECT_TRUE(get(texts({kMissing}), types({1})).isNone());
    EXPECT_TRUE(get(texts({kSysName, kMissing}), types({2, 1})).isNone());
    EXPECT_EQ(flag_, 0);
    EXPECT_EQ(requestsSince(before), 4);  // an SNMP error is tried twice

    QVSNMPTable table;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(texts({kSysName, kMissing}), types({2, 1}), table), 0);
    std::uint32_t status = 0, index = 0;
    EXPECT_TRUE(QVSNMPGetTable(table, "127.0.0.1", &flag_, &status, &index).isNone());
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(index, 2u);
}

TEST_F(ControllerTest, NoReplySetsTheFlagAfterTwoAttempts) {
    startSnmpd(standardConfig("another-community"));  // a wrong community gets no answer
    const std::int32_t before = QVSNMPTakeTableRequestId();
    EXPECT_TRUE(get(texts({kSysName}), types({2})).isNone());
    EXPECT_EQ(flag_, 1);
    EXPECT_EQ(requestsSince(before), 2);
    // A set flag stays set: the next get gives none even with a good community.
    QVSNMPSetCommunity("another-community");
    EXPECT_TRUE(get(texts({kSysName}), types({2})).isNone());
    flag_ = 0;
    EXPECT_EQ(get(texts({kSysName}), types({2})), Value::dict({{kSysName, "qv-test-machine"}}));
}

std::string viewsConfig() {
    // The default community sees the machine's name, the OEM one only its location.
    return "agentAddress udp:127.0.0.1:161\n"
           "com2sec plain 127.0.0.1 bluvarex\n"
           "com2sec oem 127.0.0.1 quenlod\n"
           "com2sec site 127.0.0.1 site-secret\n"
           "group gplain v1 plain\n"
           "group goem v1 oem\n"
           "group gsite v1 site\n"
           "view vplain included .1.3.6.1.2.1.1.5\n"
           "view voem included .1.3.6.1.2.1.1.6\n"
           "view vsite included .1.3.6.1.2.1.1.4\n"
           "access gplain \"\" any noauth exact vplain vplain none\n"
           "access goem \"\" any noauth exact voem voem none\n"
           "access gsite \"\" any noauth exact vsite vsite none\n"
           "sysName qv-test-machine\n"
           "sysLocation oem-room\n"
           "sysContact site-contact\n";
}

TEST_F(ControllerTest, DefaultAndOEMCommunities) {
    startSnmpd(viewsConfig());
    QVSNMPSetDefaultCommunity();
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysName, 2, "127.0.0.1", &flag_), Value("qv-test-machine"));
    EXPECT_TRUE(controller_.getDeviceInformationWithObjectID(kSysLocation, 2, "127.0.0.1", &flag_).isNone());
    QVSNMPSetOEMCommunity();
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysLocation, 2, "127.0.0.1", &flag_), Value("oem-room"));
    EXPECT_TRUE(controller_.getDeviceInformationWithObjectID(kSysName, 2, "127.0.0.1", &flag_).isNone());
    EXPECT_EQ(flag_, 0);
    // Neither community appears in any log line.
    for (const std::string& line : logged()) {
        EXPECT_EQ(line.find("bluvarex"), std::string::npos) << line;
        EXPECT_EQ(line.find("quenlod"), std::string::npos) << line;
    }
}

TEST_F(ControllerTest, ARequestCarriesItsOwnCommunityWhateverTheOneInForce) {
    startSnmpd(viewsConfig());
    QVSNMPSetDefaultCommunity();
    QVSNMPTable table;
    ASSERT_EQ(controller_.makeQvTableDescWithObjectIDs(Value::array({kSysLocation}), Value::array({2}), table), 0);
    std::atomic<bool> done{false};
    // Another thread keeps choosing the default community meanwhile.
    std::thread other([&] {
        while (!done) QVSNMPSetDefaultCommunity();
    });
    std::uint32_t status = 0, index = 0;
    const Value oem =
        QVSNMPGetTableRetryWithCommunity(QVSNMPCommunityKind::OEM, table, "127.0.0.1", &flag_, &status, &index);
    done = true;
    other.join();
    EXPECT_EQ(oem.getString(kSysLocation), "oem-room");
    EXPECT_EQ(flag_, 0);
    // The one in force is still the default, for this thread too.
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysName, 2, "127.0.0.1", &flag_), Value("qv-test-machine"));
    EXPECT_TRUE(
        QVSNMPGetTableRetryWithCommunity(QVSNMPCommunityKind::Default, table, "127.0.0.1", &flag_, &status, &index)
            .isNone());
}

TEST_F(ControllerTest, CommunitiesAreSettings) {
    TempDir config;
    ASSERT_TRUE(Value::writePlistFile(config.path() / (std::string(kQVSNMPSettingsIdentifier) + ".plist"),
                                      Value::dict({{"SNMPCommunity", "site-secret"}})));
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    startSnmpd(viewsConfig());
    QVSNMPSetDefaultCommunity();
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID("1.3.6.1.2.1.1.4.0", 2, "127.0.0.1", &flag_),
              Value("site-contact"));
    QVSNMPSetOEMCommunity();  // not overridden: its built-in value
    EXPECT_EQ(controller_.getDeviceInformationWithObjectID(kSysLocation, 2, "127.0.0.1", &flag_), Value("oem-room"));
    ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(ControllerTest, MalformedIdentifierTextsAreLoggedAndNothingIsSent) {
    startAgent([](const Bytes&) { return std::vector<ScriptedAgent::Reply>{}; });
    std::string longText = "1";
    for (int i = 0; i < 255; ++i) longText += ".1";  // 256 pieces
    struct Case {
        std::string text;
        const char* line;
    };
    const Case cases[] = {
        {longText, "! OID element count is invalid"},
        {"1.3.6.1.4.1.70000.0", "! OID element is invalid"},  // would have addressed arc 4464
        {"1.3.6.1.x.0", "! OID element is invalid"},
        {"1.3.6.1.5abc.0", "! OID element is invalid"},
        {".1.3.6.1.2.1.1.5.0", "! OID element is invalid"},
        {"1.3..6", "! OID element is invalid"},
        {"", "! OID element is invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        logged_.clear();
        EXPECT_TRUE(get(Value::array({Value(c.text)}), types({2})).isNone());
        EXPECT_EQ(logged(), std::vector<std::string>{c.line});
    }
    // 255 pieces are fine (the reply never comes: this is about the entry only).
    std::vector<QVSNMPTableEntry> entries;
    EXPECT_EQ(controller_.makeQvOIDWithObjectIDs(Value::array({Value(longText.substr(2))}), types({2}), entries), 0);
    EXPECT_EQ(entries[0].oid.count, 255);
    EXPECT_EQ(flag_, 0);  // refused before any request
    // Well-formed texts without a BER form: a request that cannot be
    // encoded is not sent and counts as no answer.
    for (const char* noForm : {"1", "3.6.1", "1.40.1"}) {
        flag_ = 0;
        EXPECT_TRUE(get(Value::array({Value(noForm)}), types({2})).isNone()) << noForm;
        EXPECT_EQ(flag_, 1) << noForm;
    }
    EXPECT_TRUE(agent_->received().empty());
}

TEST_F(ControllerTest, UnknownInformationTypeIsLoggedAndNothingIsSent) {
    startAgent([](const Bytes&) { return std::vector<ScriptedAgent::Reply>{}; });
    EXPECT_TRUE(get(texts({kSysName}), types({3})).isNone());
    EXPECT_FALSE(logged().empty());
    for (const std::string& line : logged()) EXPECT_EQ(line, "! Detect Unknown InformationType");

    // A set of type 3 fails every one of its 5 tries, 1 s apart.
    logged_.clear();
    EXPECT_FALSE(controller_.setDeviceInformationsWithObjectID(kInt, 3, Value(1), "127.0.0.1"));
    EXPECT_EQ(clock_.sleeps(), std::vector<qv::Clock::duration>(5, std::chrono::seconds(1)));
    EXPECT_EQ(logged().size(), 5u);  // one per try
    EXPECT_TRUE(agent_->received().empty());
    // Texts and types of different counts, missing arguments.
    EXPECT_TRUE(get(texts({kSysName, kInt}), types({2})).isNone());
    EXPECT_TRUE(
        controller_.getDeviceInformationsWithObjectIDs(texts({kSysName}), types({2}), "127.0.0.1", nullptr).isNone());
    EXPECT_TRUE(controller_.getDeviceInformationsWithObjectIDs(texts({kSysName}), types({2}), "", &flag_).isNone());
    EXPECT_TRUE(agent_->received().empty());
}

TEST_F(ControllerTest, SetsIntegersAndTextsAndReadsThemBack) {
    startSnmpd();
    EXPECT_TRUE(controller_.setDeviceInformationsWithObjectID(kInt, 1, Value(-70000), "127.0.0.1"));
    EXPECT_TRUE(controller_.setDeviceInformationsWithObjectID(kText, 2, Value("Büro 3"), "127.0.0.1"));
    EXPECT_TRUE(clock_.sleeps().empty());
    EXPECT_EQ(get(texts({kInt, kText}), types({1, 2})), Value::dict({{kInt, -70000}, {kText, "Büro 3"}}));
}

TEST_F(ControllerTest, SetsArriveInOrderWithAllTheirBytes) {
    startSnmpd();
    ASSERT_TRUE(controller_.setDeviceInformationsWithObjectID(kPassText, 2, Value("Büro"), "127.0.0.1"));
    ASSERT_TRUE(controller_.setDeviceInformationsWithObjectID(kPassInt, 1, Value(2), "127.0.0.1"));
    ASSERT_TRUE(controller_.setDeviceInformationsWithObjectID(kPassText, 2, Value("ok"), "127.0.0.1"));
    // The UTF-8 bytes of "Büro" are five: 42 c3 bc 72 6f.
    EXPECT_EQ(readFile(snmpd_->setLog()),
              ".1.3.6.1.4.1.32473.2.1.0 octet \"42 c3 bc 72 6f\"\n"
              ".1.3.6.1.4.1.32473.2.2.0 integer 2\n"
              ".1.3.6.1.4.1.32473.2.1.0 string \"ok\"\n");
}

TEST_F(ControllerTest, RefusedSetsAreRetriedOneSecondApart) {
    startSnmpd();
    struct Case {
        const char* what;
        const char* object;
        int type;
        Value value;
        int tries;
    };
    const Case cases[] = {
        {"read-only (noSuchName)", kReadOnly, 2, Value("x"), 3},
        {"wrong type (badValue)", kText, 1, Value(5), 2},
        {"missing object", kMissing, 1, Value(5), 1},
        {"text without a value", kText, 2, Value(), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        qv::ManualClock clock;
        QVSNMPController controller(clock);
        const std::int32_t before = QVSNMPTakeTableRequestId();
        EXPECT_FALSE(controller.setDeviceInformationsWithObjectID(c.object, c.type, c.value, "127.0.0.1", c.tries));
        EXPECT_EQ(clock.sleeps(), std::vector<qv::Clock::duration>(c.tries, std::chrono::seconds(1)));
        // Each try is a retried table set: two requests, unless there is no value to send.
        EXPECT_EQ(requestsSince(before), c.value.isNone() ? 0 : 2 * c.tries);
    }
    EXPECT_FALSE(controller_.setDeviceInformationsWithObjectID(kInt, 1, Value(1), "127.0.0.1", 0));
    EXPECT_FALSE(controller_.setDeviceInformationsWithObjectID("", 1, Value(1), "127.0.0.1"));
    EXPECT_FALSE(controller_.setDeviceInformationsWithObjectID(kInt, 1, Value(1), ""));
    EXPECT_TRUE(clock_.sleeps().empty());
}

TEST_F(ControllerTest, SetSucceedsOnALaterTry) {
    // The agent refuses the first three requests (two tries' worth less one).
    int seen = 0;
    startAgent([&seen](const Bytes& request) {
        const bool refuse = seen++ < 3;
        return respond(request, [refuse](QVSNMPMessage& m) {
            if (refuse) m.errorStatus = 5, m.errorIndex = 1;
        });
    });
    EXPECT_TRUE(controller_.setDeviceInformationsWithObjectID(kInt, 1, Value(9), "127.0.0.1"));
    EXPECT_EQ(clock_.sleeps(), std::vector<qv::Clock::duration>(1, std::chrono::seconds(1)));
    EXPECT_EQ(agent_->received().size(), 4u);
}

TEST_F(ControllerTest, RequestIdsFollowTheTableCounter) {
    startAgent([](const Bytes& request) {
        return respond(request, [](QVSNMPMessage& m) {
            m.bindings[0].type = kQVTypeInteger;
            m.bindings[0].integer = 1;
        });
    });
    get(texts({kInt}), types({1}));
    controller_.setDeviceInformationsWithObjectID(kInt, 1, Value(1), "127.0.0.1");
    get(texts({kInt}), types({1}));
    const auto got = agent_->received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(requestIdOf(got[1]), requestIdOf(got[0]) + 1);
    EXPECT_EQ(requestIdOf(got[2]), requestIdOf(got[0]) + 2);
}

TEST_F(ControllerTest, AnswersToAnotherRequestOrObjectAreNotUsed) {
    struct Case {
        const char* what;
        void (*change)(QVSNMPMessage&);
        std::uint8_t flag;
    };
    const Case cases[] = {
        {"another request-id", [](QVSNMPMessage& m) { m.requestId += 1; }, 1},
        {"another object", [](QVSNMPMessage& m) { m.bindings[0].name.arcs[m.bindings[0].name.count - 2] = 9; }, 0},
        {"a shorter name", [](QVSNMPMessage& m) { m.bindings[0].name.count -= 1; }, 0},
        {"no bindings", [](QVSNMPMessage& m) { m.bindingCount = 0; }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NamespaceTest::TearDown();
        NamespaceTest::SetUp();
        startAgent([&c](const Bytes& request) {
            return respond(request, [&c](QVSNMPMessage& m) {
                m.bindings[0].type = kQVTypeInteger;
                m.bindings[0].integer = 1;
                c.change(m);
            });
        });
        flag_ = 0;
        EXPECT_TRUE(get(texts({kInt}), types({1})).isNone());
        EXPECT_EQ(flag_, c.flag);
        EXPECT_EQ(agent_->received().size(), 2u);  // and each is tried twice
    }
}

TEST_F(ControllerTest, RequestsFromSeveralThreadsTakeDistinctIds) {
    startAgent([](const Bytes& request) {
        return respond(request, [](QVSNMPMessage& m) {
            m.bindings[0].type = kQVTypeInteger;
            m.bindings[0].integer = 1;
        });
    });
    constexpr int kThreads = 4, kEach = 25;
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            qvtest::InNetns in(*ns_);
            QVSNMPController c;
            for (int i = 0; i < kEach; ++i) {
                std::uint8_t f = 0;
                if (c.getDeviceInformationWithObjectID(kInt, 1, "127.0.0.1", &f) == Value(1)) ++answered;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(answered, kThreads * kEach);
    std::set<std::uint32_t> ids;
    for (const auto& r : agent_->received()) ids.insert(requestIdOf(r));
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEach));
}

}  // namespace
