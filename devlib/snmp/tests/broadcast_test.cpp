// The broadcast search against machines on one interface of the test's
// namespace: its bridge br0 (10.77.0.1/24) with one port per machine
// namespace. A machine is net-snmp's snmpd behind the UDP relay (snmpd
// cannot answer a broadcast itself), or a scripted agent for answers snmpd
// never gives.

#include "qv/snmp/Broadcast.h"
#include "SnmpFixture.h"
#include "qv/snmp/QVSNMPController.h"
#include "qv/snmp/Table.h"

#include <algorithm>
#include <cstring>

using namespace qvsnmptest;
using qv::Value;

namespace {

constexpr const char* kSysName = "1.3.6.1.2.1.1.5.0";
constexpr const char* kSysLocation = "1.3.6.1.2.1.1.6.0";

// "Node" = the machine's name, "Location" = its location, both texts.
QVSNMPTable nodeTable() {
    QVSNMPTable table;
    QVSNMPController controller;
    EXPECT_EQ(controller.makeQvTableDescWithObjectIDs(Value::array({Value(kSysName), Value(kSysLocation)}),
                                                      Value::array({Value(2), Value(2)}), table),
              0);
    table.columns[0].key = "Node";
    table.columns[1].key = "Location";
    return table;
}

Value machine(const char* name, const char* address) {
    return Value::dict({{"Node", name},
                        {"Location", std::string("room of ") + name},
                        {"Connection", "Network"},
                        {"IPaddress", address}});
}

std::string snmpdConfig(const std::string& name) {
    return "agentAddress udp:127.0.0.1:16162\n"
           "rocommunity bluvarex 127.0.0.1\n"
           "sysName " +
           name +
           "\n"
           "sysLocation room of " +
           name + "\n";
}

// A GetResponse naming the request's objects with the texts given.
std::vector<ScriptedAgent::Reply> answer(const Bytes& request, const char* node,
                                         void (*change)(QVSNMPMessage&) = nullptr) {
    return respond(request, [&](QVSNMPMessage& m) {
        static const char kLocation[] = "scripted";
        m.bindings[0].type = kQVTypeOctets;
        m.bindings[0].octets = {static_cast<std::uint16_t>(std::strlen(node)), 0,
                                reinterpret_cast<std::uint8_t*>(const_cast<char*>(node))};
        m.bindings[1].type = kQVTypeOctets;
        m.bindings[1].octets = {8, 0, reinterpret_cast<std::uint8_t*>(const_cast<char*>(kLocation))};
        if (change != nullptr) change(m);
    });
}

class BroadcastTest : public NamespaceTest {
protected:
    // The bridge and `n` machine namespaces plugged into it at .11, .12, ...
    void makeLan(int n) {
        ASSERT_TRUE(addBridge(*ns_, "br0", "10.77.0.1/24"));
        for (int i = 0; i < n; ++i) {
            machines_.push_back(std::make_unique<NetNamespace>());
            ASSERT_TRUE(machines_.back()->ok());
            ASSERT_TRUE(plugIntoBridge(*ns_, "br0", "p" + std::to_string(i), *machines_.back(), "eth0",
                                       "10.77.0." + std::to_string(11 + i) + "/24"));
        }
    }
    void startMachine(int i, const std::string& name) {
        machineSnmpd_.push_back(std::make_unique<Snmpd>(*machines_[i], snmpdConfig(name)));
        ASSERT_TRUE(machineSnmpd_.back()->ok()) << "snmpd did not start";
        relays_.push_back(std::make_unique<UdpRelay>(*machines_[i], 161, 16162));
        ASSERT_TRUE(relays_.back()->ok()) << "socat did not start";
    }
    void startScripted(int i, ScriptedAgent::Handler handler) {
        scripted_ = std::make_unique<ScriptedAgent>(*machines_[i], std::move(handler), "0.0.0.0");
        ASSERT_TRUE(scripted_->ok());
    }
    void TearDown() override {
        relays_.clear();
        machineSnmpd_.clear();
        scripted_.reset();
        NamespaceTest::TearDown();
        machines_.clear();
    }
    static std::int32_t requestsSince(std::int32_t before) { return QVSNMPTakeTableRequestId() - before - 1; }

    std::vector<std::unique_ptr<NetNamespace>> machines_;
    std::vector<std::unique_ptr<Snmpd>> machineSnmpd_;
    std::vector<std::unique_ptr<UdpRelay>> relays_;
    std::unique_ptr<ScriptedAgent> scripted_;
};

TEST_F(BroadcastTest, TwoMachinesOnOneInterfaceGiveTwoResults) {
    makeLan(2);
    startMachine(0, "m1");
    startMachine(1, "m2");
    enter();
    const std::int32_t before = QVSNMPTakeTableRequestId();
    Value all = QVSNMPBroadcastGetTable(nodeTable());
    EXPECT_EQ(requestsSince(before), 1);  // one interface besides loopback, one request
    ASSERT_EQ(all.size(), 2u);
    std::vector<Value> found(all.asArray().begin(), all.asArray().end());
    std::sort(found.begin(), found.end(),
              [](const Value& a, const Value& b) { return a.getString("IPaddress") < b.getString("IPaddress"); });
    EXPECT_EQ(found[0], machine("m1", "10.77.0.11"));
    EXPECT_EQ(found[1], machine("m2", "10.77.0.12"));
}

TEST_F(BroadcastTest, NodeSearchFindsTheMachineOfThatNameOnly) {
    makeLan(2);
    startMachine(0, "m1");
    startMachine(1, "m2");
    enter();
    const QVSNMPTable table = nodeTable();
    EXPECT_EQ(QVSNMPBroadcastFindNode(table, "m2"), machine("m2", "10.77.0.12"));
    auto m = std::make_unique<QVSNMPMessage>();
    EXPECT_EQ(QVSNMPBroadcastFindNodeOnInterface(*m, table, "10.77.0.255", "m1"), machine("m1", "10.77.0.11"));
    // The comparison is exact.
    EXPECT_TRUE(QVSNMPBroadcastFindNodeOnInterface(*m, table, "10.77.0.255", "M1").isNone());
    // An address that is no numeric IPv4 address sends nothing.
    const std::int32_t before = QVSNMPTakeTableRequestId();
    EXPECT_TRUE(QVSNMPBroadcastFindNodeOnInterface(*m, table, "br0.local", "m1").isNone());
    EXPECT_TRUE(QVSNMPBroadcastFindNodeOnInterface(*m, table, nullptr, "m1").isNone());
    EXPECT_EQ(requestsSince(before), 0);
}

TEST_F(BroadcastTest, NodeNoMachineCarriesGivesNone) {
    makeLan(2);
    startMachine(0, "m1");
    startMachine(1, "m2");
    enter();
    EXPECT_TRUE(QVSNMPBroadcastFindNode(nodeTable(), "no-such-machine").isNone());
}

// Nothing to send on: no request is built, nothing reaches the agent that
// listens on every address of the namespace.
TEST_F(BroadcastTest, LoopbackOnlySendsNothing) {
    agent_ = std::make_unique<ScriptedAgent>(
        *ns_, [](const Bytes& r) { return answer(r, "loopback"); }, "0.0.0.0");
    ASSERT_TRUE(agent_->ok());
    enter();
    const std::int32_t before = QVSNMPTakeTableRequestId();
    EXPECT_EQ(QVSNMPBroadcastGetTable(nodeTable()), Value::array());
    EXPECT_TRUE(QVSNMPBroadcastFindNode(nodeTable(), "loopback").isNone());
    EXPECT_EQ(requestsSince(before), 0);
    EXPECT_TRUE(agent_->received().empty());
}

TEST_F(BroadcastTest, OnlyAnswersToTheRequestAreTaken) {
    makeLan(1);
    startScripted(0, [](const Bytes& request) {
        std::vector<ScriptedAgent::Reply> replies;
        for (auto change : std::initializer_list<void (*)(QVSNMPMessage&)>{
                 [](QVSNMPMessage& m) { m.requestId += 1; },
                 [](QVSNMPMessage& m) { m.errorStatus = 2, m.errorIndex = 1; },
                 [](QVSNMPMessage& m) { m.bindings[1].name.arcs[7] = 4; },  // another object
                 [](QVSNMPMessage& m) { m.bindingCount = 1; },
             }) {
            auto r = answer(request, "other", change);
            replies.insert(replies.end(), r.begin(), r.end());
        }
        replies.push_back({hex("30 03 02 01"), false});  // does not decode
        auto good = answer(request, "m1");
        replies.insert(replies.end(), good.begin(), good.end());
        return replies;
    });
    enter();
    Value expected = machine("m1", "10.77.0.11");
    expected.set("Location", "scripted");
    EXPECT_EQ(QVSNMPBroadcastGetTable(nodeTable()), Value::array({expected}));
}

TEST_F(BroadcastTest, AtMost256AnswersAreRead) {
    makeLan(1);
    startScripted(0, [](const Bytes& request) {
        std::vector<ScriptedAgent::Reply> replies;
        for (int i = 0; i < 300; ++i) {
            auto r = answer(request, i < 256 ? "busy" : "late");
            r[0].pauseMicroseconds = 500;
            replies.insert(replies.end(), r.begin(), r.end());
        }
        return replies;
    });
    enter();
    const QVSNMPTable table = nodeTable();
    const Value all = QVSNMPBroadcastGetTable(table);
    ASSERT_EQ(all.size(), 256u);
    for (const Value& r : all.asArray()) EXPECT_EQ(r.getString("Node"), "busy");
    // The 257th answer would carry the name: it is never read.
    auto m = std::make_unique<QVSNMPMessage>();
    EXPECT_TRUE(QVSNMPBroadcastFindNodeOnInterface(*m, table, "10.77.0.255", "late").isNone());
}

}  // namespace
