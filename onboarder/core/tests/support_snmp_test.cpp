// The support page's serial number from a network machine: net-snmp's snmpd
// serving the maker's object in a network namespace of the test's own (root
// needed, skipped otherwise), asked directly and through the wizard's
// system port, which hands the answer back to the main thread's loop.
#include "Fakes.h"

#include "SnmpPeers.h"
#include "qv/RunLoop.h"
#include "qv/onboarder/SupportView.h"
#include "qv/onboarder/SystemServices.h"
#include "qv/snmp/Community.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace {

using namespace std::chrono_literals;
using qv::onboarder::SupportStepView;

qv::Value atAddress(const char* address) {
    qv::Value d = onbtest::networkMachine("QV-N");
    d.set("IP address list", qv::Value::array({address, "192.0.2.99"}));
    return d;
}

struct SupportSerialOverSnmp : ::testing::Test {
    std::unique_ptr<qvsnmptest::NetNamespace> ns;
    std::unique_ptr<qvsnmptest::Snmpd> snmpd;
    std::unique_ptr<qvtest::InNetns> in;

    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        ns = std::make_unique<qvsnmptest::NetNamespace>();
        ASSERT_TRUE(ns->ok());
        QVSNMPSetCommunity("bluvarex");
    }
    void TearDown() override {
        in.reset();
        snmpd.reset();
        ns.reset();
    }
    void startMachine(const std::string& serial) {
        snmpd = std::make_unique<qvsnmptest::Snmpd>(
            *ns, "agentAddress udp:127.0.0.1:161\nrocommunity bluvarex 127.0.0.1\noverride ." +
                     std::string(qv::onboarder::kSerialNumberOID) + " octet_str \"" + serial + "\"\n");
        ASSERT_TRUE(snmpd->ok());
        enter();
    }
    void enter() {
        in = std::make_unique<qvtest::InNetns>(*ns);
        ASSERT_TRUE(in->ok());
    }
};

TEST_F(SupportSerialOverSnmp, TheFirstAddressIsAsked) {
    startMachine("QV-SN 0042");
    EXPECT_EQ(SupportStepView::getSerialNumber(atAddress("127.0.0.1")), "QV-SN 0042");
    std::uint8_t error = 0;
    EXPECT_EQ(SupportStepView::getSerialNumber("127.0.0.1", &error), "QV-SN 0042");
    EXPECT_EQ(error, 0);
}

TEST_F(SupportSerialOverSnmp, HandedBackToTheLoopAndIntoTheRegistrationLink) {
    startMachine("A&B");
    qv::PollRunLoop loop;
    qv::onboarder::OnboarderRealSystem system(loop);
    std::optional<std::string> got;
    bool called = false;
    // The worker is started from this thread, so it is in the namespace too.
    system.getSerialNumber(atAddress("127.0.0.1"), [&](std::optional<std::string> serial) {
        got = serial;
        called = true;
    });
    loop.runUntil([&] { return called; }, std::chrono::steady_clock::now() + 30s);
    ASSERT_TRUE(called);
    EXPECT_EQ(got, "A&B");

    onbtest::FakeSystem fake;
    fake.models["Quorvel QV-N"] = qv::Value::dict({{"name", "Quorvel QV-N"},
                                                   {"support Online Registration", true},
                                                   {"URL Online Registration", "https://r.example/index.cgi?"}});
    SupportStepView page(fake);
    page.setList(atAddress("127.0.0.1"));
    fake.serialDone(got);
    EXPECT_TRUE(page.supportView().onlineRegistrationURL()->ends_with("&sn=A%26B"));
}

TEST_F(SupportSerialOverSnmp, NoAgentGivesNoneAndAConnectionError) {
    enter();
    std::uint8_t error = 0;
    EXPECT_EQ(SupportStepView::getSerialNumber("127.0.0.1", &error), std::nullopt);
    EXPECT_EQ(error, 1);
}

TEST_F(SupportSerialOverSnmp, AMachineWithoutTheObjectGivesNone) {
    snmpd =
        std::make_unique<qvsnmptest::Snmpd>(*ns, "agentAddress udp:127.0.0.1:161\nrocommunity bluvarex 127.0.0.1\n");
    ASSERT_TRUE(snmpd->ok());
    enter();
    std::uint8_t error = 0;
    EXPECT_EQ(SupportStepView::getSerialNumber("127.0.0.1", &error), std::nullopt);
    EXPECT_EQ(error, 0) << "an error answer is no connection error";
}

}  // namespace
