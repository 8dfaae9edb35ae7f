// The getter against real peers: net-snmp's snmpd serving the firmware rows
// in a network namespace of the test's own (root needed), and, in the
// emulated test binary, a USB machine emulated by umockdev answering the
// inquiry from an answers file.

#include "SnmpPeers.h"
#include "qv/Value.h"
#include "qv/firmware/QVDeviceFirmInfoGetter.h"
#include "qv/snmp/Community.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

using qv::QVDeviceFirmInfoGetter;
using qv::Value;

namespace {

Value networkMachine(const char* address) {
    Value list = Value::array();
    if (address) list.append(address);
    return Value::dict({{"is USB", false}, {"is Network", true}, {"IP address list", list}});
}

class SnmpFirmwareTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        ns_ = std::make_unique<qvsnmptest::NetNamespace>();
        ASSERT_TRUE(ns_->ok());
        QVSNMPSetCommunity("bluvarex");
    }
    void TearDown() override {
        in_.reset();
        snmpd_.reset();
        ns_.reset();
    }
    // snmpd serving `rows` ("N TYPE VALUE" lines).
    void startMachine(const std::string& rows) {
        std::ofstream(dir_ / "rows") << rows;
        snmpd_ = std::make_unique<qvsnmptest::Snmpd>(
            *ns_,
            "agentAddress udp:127.0.0.1:161\nrocommunity bluvarex 127.0.0.1\npass_persist "
            ".1.3.6.1.4.1.32473.2.4.3.99 " QV_FIRMWARE_PASSPERSIST " " +
                (dir_ / "rows").string() + "\n");
        ASSERT_TRUE(snmpd_->ok());
        in_ = std::make_unique<qvtest::InNetns>(*ns_);
        ASSERT_TRUE(in_->ok());
    }
    static std::string sixteen(const std::vector<std::string>& first) {
        std::string rows;
        for (int n = 1; n <= 16; ++n) {
            const std::string v = n <= static_cast<int>(first.size()) ? first[n - 1] : "PAD=\"-\"";
            rows += std::to_string(n) + " string " + v + "\n";
        }
        return rows;
    }

    qvtest::TempDir dir_;
    std::unique_ptr<qvsnmptest::NetNamespace> ns_;
    std::unique_ptr<qvsnmptest::Snmpd> snmpd_;
    std::unique_ptr<qvtest::InNetns> in_;
};

TEST_F(SnmpFirmwareTest, RowsDecodeAndTheSixteenthIsNeverReadAlone) {
    std::vector<std::string> first = {"SPEC=\"2.1\"", "MODEL=\"QV-N3000\"", "FIRMID=\"MAIN\"", "FIRMVER=\"3.04\""};
    std::string rows = sixteen(first);
    rows.replace(rows.rfind("16 string PAD=\"-\""), std::string("16 string PAD=\"-\"").size(),
                 "16 string SPEC=\"sixteenth\"");
    startMachine(rows);

    std::uint8_t error = 0;
    const auto got = QVDeviceFirmInfoGetter::getMIBInfoFromNetworkDevice("127.0.0.1", &error);
    ASSERT_TRUE(got);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(got->size(), 16u);
    EXPECT_EQ((*got)[0], "SPEC=\"2.1\"");
    EXPECT_EQ((*got)[15], "SPEC=\"sixteenth\"");

    const Value info = QVDeviceFirmInfoGetter::getDeviceFirmInfo(networkMachine("127.0.0.1"));
    const Value& model = info["RequestInfo"]["ModelInfo"];
    EXPECT_EQ(model.getString("Spec"), "2.1");  // not the sixteenth row's
    EXPECT_EQ(model.getString("Name"), "QV-N3000");
    EXPECT_EQ(model["FirmInfo"], Value::array({Value::dict({{"Id", "MAIN"}, {"Version", "3.04"}})}));
}

TEST_F(SnmpFirmwareTest, RowOfAnotherTypeIsLeftOut) {
    std::string rows = sixteen({"MODEL=\"QV-N3000\"", "FIRMID=\"MAIN\"", "FIRMVER=\"1\""});
    rows.replace(rows.find("2 string FIRMID=\"MAIN\""), std::string("2 string FIRMID=\"MAIN\"").size(), "2 integer 7");
    startMachine(rows);
    std::uint8_t error = 0;
    const auto got = QVDeviceFirmInfoGetter::getMIBInfoFromNetworkDevice("127.0.0.1", &error);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 15u);
    EXPECT_EQ((*got)[1], "FIRMVER=\"1\"");
    // The FIRMVER without its FIRMID is the model's version.
    const Value info = QVDeviceFirmInfoGetter::getDeviceFirmInfo(networkMachine("127.0.0.1"));
    EXPECT_EQ(info["RequestInfo"]["ModelInfo"].getString("Version"), "1");
}

TEST_F(SnmpFirmwareTest, NoMachineOrNoAddressGivesNone) {
    startMachine(sixteen({}));
    // No address: nothing asked.
    EXPECT_TRUE(QVDeviceFirmInfoGetter::getDeviceFirmInfo(networkMachine(nullptr)).isNone());
    // A machine without all the rows: none.
    in_.reset();
    snmpd_.reset();
    startMachine("1 string SPEC=\"1\"\n");
    std::uint8_t error = 0;
    EXPECT_FALSE(QVDeviceFirmInfoGetter::getMIBInfoFromNetworkDevice("127.0.0.1", &error));
    // Nobody there: a connection error.
    error = 0;
    EXPECT_FALSE(QVDeviceFirmInfoGetter::getMIBInfoFromNetworkDevice("127.0.0.2", &error));
    EXPECT_EQ(error, 1);
    EXPECT_TRUE(QVDeviceFirmInfoGetter::getDeviceFirmInfo(networkMachine("127.0.0.2")).isNone());
}

}  // namespace
