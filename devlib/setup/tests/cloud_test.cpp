// The cloud settings against net-snmp's snmpd in a network namespace of the
// test's own, with a pass_persist script that logs the sets it is given.

#include "SnmpPeers.h"
#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/setup/QVDeviceSetting.h"
#include "qv/snmp/Community.h"
#include "qv/snmp/Log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using qv::QVDeviceSetting;
using qv::Value;
namespace oid = qv::cloud_oid;

namespace {

constexpr const char* kCommunity = "bluvarex";

Value machineAt(std::initializer_list<const char*> addresses) {
    Value list = Value::array();
    for (const char* a : addresses) list.append(a);
    return Value::dict({{"display name", "MR-900"}, {"IP address list", list}, {"is Network", true}});
}

class CloudSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        ns_ = std::make_unique<qvsnmptest::NetNamespace>();
        ASSERT_TRUE(ns_->ok());
        QVSNMPSetCommunity(kCommunity);
        QVSNMPSetLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            logged_.emplace_back(line);
        });
    }
    void TearDown() override {
        QVSNMPSetLogSink({});
        in_.reset();
        snmpd_.reset();
        ns_.reset();
    }

    // snmpd whose cloud objects refuse sets for the `readonly` identifiers.
    void startMachine(const std::string& readonly = "") {
        std::ostringstream conf;
        conf << "agentAddress udp:127.0.0.1:161\n"
             << "rwcommunity " << kCommunity << " 127.0.0.1\n"
             << "pass_persist .1.3.6.1.4.1.32473.2.4 " << QV_CLOUD_PASSPERSIST << " " << setLog().string() << " "
             << readonly << "\n";
        snmpd_ = std::make_unique<qvsnmptest::Snmpd>(*ns_, conf.str());
        ASSERT_TRUE(snmpd_->ok());
        in_ = std::make_unique<qvtest::InNetns>(*ns_);
        ASSERT_TRUE(in_->ok());
    }
    std::filesystem::path setLog() const { return logDir_.path() / "sets.log"; }
    // "oid value" per set, in arrival order.
    std::vector<std::string> sets() const {
        std::vector<std::string> out;
        std::ifstream in(setLog());
        for (std::string line; std::getline(in, line);) {
            // "<.oid> integer <n>"
            std::istringstream words(line);
            std::string id, type, v;
            words >> id >> type >> v;
            out.push_back(id.substr(1) + " " + type + " " + v);
        }
        return out;
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex_);
        return logged_;
    }

    qv::ManualClock clock_;
    qvsnmptest::TempDir logDir_;
    std::unique_ptr<qvsnmptest::NetNamespace> ns_;
    std::unique_ptr<qvsnmptest::Snmpd> snmpd_;
    std::unique_ptr<qvtest::InNetns> in_;
    std::mutex mutex_;
    std::vector<std::string> logged_;
};

std::string setOf(const char* id, int v) { return std::string(id) + " integer " + std::to_string(v); }

TEST_F(CloudSettingTest, SetsArriveInOrderForBothFlags) {
    startMachine();
    const Value machine = machineAt({"127.0.0.1", "192.0.2.1"});

    QVDeviceSetting::sendQOCServerSetting(machine, false, clock_);
    EXPECT_EQ(sets(), std::vector<std::string>{setOf(oid::kServerSetting, 0)});

    QVDeviceSetting::sendQOCServerSetting(machine, true, clock_);
    EXPECT_EQ(sets(), (std::vector<std::string>{setOf(oid::kServerSetting, 0), setOf(oid::kServiceSwitch, 1),
                                                setOf(oid::kServerSetting, 1)}));
    // Acknowledged at once: no retry waited.
    EXPECT_TRUE(clock_.sleeps().empty());
    EXPECT_TRUE(logged().empty());

    // The readers see what was written.
    EXPECT_EQ(QVDeviceSetting::getKelvoSetting(machine, clock_), 1);
    EXPECT_EQ(QVDeviceSetting::getQOCServerSetting(machine, clock_), 1);
    EXPECT_EQ(QVDeviceSetting::getQOCServerSupported(machine, clock_), 1);
    QVDeviceSetting::sendQOCServerSetting(machine, false, clock_);
    EXPECT_EQ(QVDeviceSetting::getQOCServerSetting(machine, clock_), 0);
}

TEST_F(CloudSettingTest, RecordWithoutAddressSendsNothing) {
    startMachine();
    for (const Value& machine : {machineAt({}), Value::dict({{"display name", "X"}}), machineAt({""})}) {
        QVDeviceSetting::sendQOCServerSetting(machine, true, clock_);
        EXPECT_EQ(QVDeviceSetting::getQOCServerSupported(machine, clock_), 0);
    }
    EXPECT_TRUE(sets().empty());
}

TEST_F(CloudSettingTest, RefusedSetIsTriedFiveTimesLoggedWithoutCommunityAndTheNextOneStillSent) {
    startMachine(std::string(".") + oid::kServiceSwitch);
    QVDeviceSetting::sendQOCServerSetting(machineAt({"127.0.0.1"}), true, clock_);

    // Five tries 1 s apart (snmpd hands a refused set to the script more
    // than once per request), then the setting all the same.
    EXPECT_EQ(clock_.sleeps(), std::vector<qv::Clock::duration>(5, std::chrono::seconds(1)));
    std::vector<std::string> got = sets();
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(got.back(), setOf(oid::kServerSetting, 1));
    got.pop_back();
    EXPECT_EQ(got, std::vector<std::string>(got.size(), setOf(oid::kServiceSwitch, 1)));

    bool named = false;
    for (const std::string& line : logged()) {
        EXPECT_EQ(line.find(kCommunity), std::string::npos) << line;
        if (line.find(oid::kServiceSwitch) != std::string::npos && line.find("127.0.0.1") != std::string::npos)
            named = true;
    }
    EXPECT_TRUE(named) << "no log line names the object and the address";
    EXPECT_EQ(QVDeviceSetting::getQOCServerSetting(machineAt({"127.0.0.1"}), clock_), 1);
}

TEST_F(CloudSettingTest, ReaderGivesZeroForAnObjectTheMachineLacks) {
    // Only the supported object is served; the others answer no such name.
    std::ostringstream conf;
    conf << "agentAddress udp:127.0.0.1:161\n"
         << "rwcommunity " << kCommunity << " 127.0.0.1\n"
         << "override .1.3.6.1.4.1.32473.2.4.3.32473.5.44.3.1.4.1 integer 3\n";
    snmpd_ = std::make_unique<qvsnmptest::Snmpd>(*ns_, conf.str());
    ASSERT_TRUE(snmpd_->ok());
    in_ = std::make_unique<qvtest::InNetns>(*ns_);
    const Value machine = machineAt({"127.0.0.1"});
    EXPECT_EQ(QVDeviceSetting::getQOCServerSupported(machine, clock_), 3);
    EXPECT_EQ(QVDeviceSetting::getQOCServerSetting(machine, clock_), 0);
    EXPECT_EQ(QVDeviceSetting::getKelvoSetting(machine, clock_), 0);
}

}  // namespace
