// The process-wide counters from the start of a process: a binary of its
// own, so that no earlier request has moved them.

#include "SnmpFixture.h"
#include "qv/snmp/QVSNMPController.h"

using namespace qvsnmptest;

namespace {

class CountersTest : public NamespaceTest {};

TEST_F(CountersTest, TableRequestsStartAtZeroAndLowLevelOnesAt200) {
    EXPECT_EQ(QVSNMPGetRequestCounter(), 200u);
    startAgent([](const Bytes& request) {
        return respond(request, [](QVSNMPMessage& m) {
            m.bindings[0].type = kQVTypeInteger;
            m.bindings[0].integer = 1;
        });
    });
    QVSNMPController controller;
    std::uint8_t flag = 0;
    controller.getDeviceInformationWithObjectID("1.3.6.1.2.1.1.7.0", 1, "127.0.0.1", &flag);
    controller.getDeviceInformationWithObjectID("1.3.6.1.2.1.1.7.0", 1, "127.0.0.1", &flag);
    QVSNMPMessage m;
    QVSNMPInitMessage(m, 1);
    m.bindings[0].name = oid("1.3.6.1.2.1.1.7.0");
    QVSNMPItem item;
    item.type = kQVTypeInteger;
    EXPECT_EQ(QVSNMPGet(m, &item, 1, "127.0.0.1"), 0);
    EXPECT_EQ(QVSNMPGetRequestCounter(), 201u);

    const auto got = agent_->received();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(requestIdOf(got[0]), 0u);
    EXPECT_EQ(requestIdOf(got[1]), 1u);
    EXPECT_EQ(requestIdOf(got[2]), 200u);
}

}  // namespace
