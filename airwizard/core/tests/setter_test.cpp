// The setter's settings check, key forms, community rule and the record
// threads of the setup-mode test, without a machine: every request these
// make goes into a namespace of the test's own that answers nothing.

#include "AirTestSupport.h"
#include "SnmpPeers.h"
#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/discovery/QVDevice.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <mutex>

namespace {

using namespace qv::airwizard;
using qv::Value;
using Bytes = Value::Bytes;
using namespace std::chrono_literals;
namespace key = qv::device_key;

class LogCapture {
public:
    LogCapture() {
        setLogSink([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    ~LogCapture() { setLogSink({}); }
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The user's settings folder of one test.
class SettingsFolder {
public:
    SettingsFolder() {
        if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
    }
    ~SettingsFolder() {
        if (old_)
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    void keyTable(const Bytes& table) {
        ASSERT_TRUE(Value::writePlistFile(dir_ / (std::string(kAirwizardSettingsIdentifier) + ".plist"),
                                          Value::dict({{"WLANKeyTable", table}})));
    }

private:
    qvtest::TempDir dir_;
    std::optional<std::string> old_;
};

TEST(SettingsCheck, AcceptsTheKnownTextsAndTellsTheWEPKeysForm) {
    struct Case {
        const char* auth;
        const char* enc;
        std::string key;
        const char* refusal;  // the check's own log line, or null when accepted
        std::int64_t authType, encType, form, size;
    };
    const Case cases[] = {
        {"open", "none", "", nullptr, 1, 1, 0, 0},
        {"open", "WEP", "abcde", nullptr, 1, 2, 2, 1},
        {"open", "WEP", "abcdefghijklm", nullptr, 1, 2, 2, 2},
        {"open", "WEP", "0123456789", nullptr, 1, 2, 1, 1},
        {"open", "WEP", "0123456789abcdefABCDEF0123", nullptr, 1, 2, 1, 2},
        {"shared", "WEP", "abcde", nullptr, 2, 2, 2, 1},
        {"WPAWPA2", "AES", "correct horse", nullptr, 3, 4, 0, 0},
        {"WPAWPA2", "TKIP/AES", std::string(64, 'f'), nullptr, 3, 8, 0, 0},
        {"open", "WEP", "abcdefgh", "! Detect invalid WEP key type"},
        // Ten characters that are not hexadecimal digits are no WEP key.
        {"open", "WEP", "ghijklmnop", "! Detect invalid WEP key type"},
        {"WPA", "AES", "x", "! Detect invalid authTypeKey"},
        {"open", "TKIP", "x", "! Detect invalid encTypeKey"},
        // Longer than the machine can take scrambled.
        {"WPAWPA2", "AES", std::string(73, 'k'), ""},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        auto setter = QVMachineWiFiSetter::initWithSSID("Home", c.auth, c.enc, c.key);
        const std::string label = std::string(c.auth) + "/" + c.enc + "/" + c.key;
        if (c.refusal == nullptr) {
            ASSERT_TRUE(setter) << label;
            EXPECT_EQ(setter->targetSSID(), "Home");
            EXPECT_EQ(setter->targetNetworkKey(), c.key);
            EXPECT_EQ(setter->targetAuthType(), c.authType) << label;
            EXPECT_EQ(setter->targetEncryptType(), c.encType) << label;
            if (c.encType == 2) {
                EXPECT_EQ(setter->targetNetworkKeyWEPEncodeType(), c.form) << label;
                EXPECT_EQ(setter->targetNetworkKeyWEPSizeType(), c.size) << label;
            }
            EXPECT_TRUE(capture.lines().empty()) << label;
        } else {
            EXPECT_FALSE(setter) << label;
            std::vector<std::string> expected;
            if (*c.refusal) expected.push_back(c.refusal);
            expected.push_back("! Error : Setting AP information.");
            EXPECT_EQ(capture.lines(), expected) << label;
        }
    }
    EXPECT_FALSE(QVMachineWiFiSetter::initWithSSID(std::nullopt, "open", "none", ""));
    EXPECT_FALSE(QVMachineWiFiSetter::initWithSSID("Home", std::nullopt, "none", ""));
    EXPECT_FALSE(QVMachineWiFiSetter::initWithSSID("Home", "open", std::nullopt, ""));
    EXPECT_TRUE(QVMachineWiFiSetter::initWithSSID("Home", "open", "none", std::nullopt));
}

TEST(KeyScrambling, EveryByteIsCombinedWithTheTableEntryOfItsPosition) {
    SettingsFolder settings;
    Bytes table;
    for (std::uint8_t i = 1; i <= 16; ++i) table.push_back(static_cast<std::uint8_t>(i * 17));
    settings.keyTable(table);
    const std::string key = "0123456789abcdefXYZ";  // 19 bytes: the table wraps
    Bytes expected;
    for (std::size_t i = 0; i < key.size(); ++i) expected.push_back(static_cast<std::uint8_t>(key[i]) ^ table[i % 16]);
    EXPECT_EQ(QVMachineWiFiSetter::encryptKeyDataToQKXT(key), expected);
    // Hexadecimal digits of either case, two per byte.
    EXPECT_EQ(QVMachineWiFiSetter::encryptHexKeyDataToQKXT("0aFf10"),
              (Bytes{static_cast<std::uint8_t>(0x0a ^ table[0]), static_cast<std::uint8_t>(0xff ^ table[1]),
                     static_cast<std::uint8_t>(0x10 ^ table[2])}));
    EXPECT_EQ(QVMachineWiFiSetter::encryptKeyDataToQKXT(""), Bytes{});
}

TEST(KeyScrambling, BoundsAndTheFactoryTableWhenTheSettingIsUnfit) {
    EXPECT_EQ(QVMachineWiFiSetter::encryptKeyDataToQKXT(std::string(72, 'a'))->size(), 72u);
    EXPECT_FALSE(QVMachineWiFiSetter::encryptKeyDataToQKXT(std::string(73, 'a')));
    EXPECT_FALSE(QVMachineWiFiSetter::encryptHexKeyDataToQKXT("abc"));
    EXPECT_FALSE(QVMachineWiFiSetter::encryptHexKeyDataToQKXT("zz"));
    EXPECT_EQ(QVMachineWiFiSetter::encryptHexKeyDataToQKXT(std::string(144, 'a'))->size(), 72u);

    const auto factory = QVMachineWiFiSetter::encryptKeyDataToQKXT(std::string(16, '\0'));
    ASSERT_TRUE(factory);
    SettingsFolder settings;
    settings.keyTable(Bytes(15, 0x42));  // not 16 bytes: passed over
    EXPECT_EQ(QVMachineWiFiSetter::encryptKeyDataToQKXT(std::string(16, '\0')), factory);
}

// Runs in a namespace of its own so that a request made by mistake reaches
// nothing.
class QuietNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
        ns_.emplace();
        ASSERT_TRUE(ns_->ok());
        in_.emplace(*ns_);
        ASSERT_TRUE(in_->ok());
    }
    void TearDown() override {
        in_.reset();
        ns_.reset();
    }
    std::optional<qvsnmptest::NetNamespace> ns_;
    std::optional<qvtest::InNetns> in_;
};

std::string wizardCommunity() {
    std::uint8_t buffer[256];
    return std::string(reinterpret_cast<char*>(buffer), QVWizardCopyCommunity(buffer, sizeof buffer));
}

TEST_F(QuietNetwork, TheFirstModelNameChoosesTheCommunityBeforeTheSearch) {
    struct Case {
        Value models;
        const char* community;
    };
    const Case cases[] = {
        {Value::array({"Varn LX-1", "Quorvel ML-1"}), "quenlod"},
        {Value::array({"vARNISH 2"}), "quenlod"},
        {Value::array({"Var"}), "bluvarex"},
        {Value::array({"Quorvel Varn 1", "Varn LX-1"}), "bluvarex"},
        {Value::array(), "bluvarex"},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        qv::ManualClock clock;
        auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "", {nullptr, &clock});
        ASSERT_TRUE(setter);
        EXPECT_FALSE(setter->setupMachineWiFiSetting(c.models, 0));
        EXPECT_EQ(wizardCommunity(), c.community) << c.models.at(0).asString();
        EXPECT_EQ(capture.lines(),
                  (std::vector<std::string>{"! Getting IP Address Error", "! Error : Setting machine information."}));
    }
}

Value record(const std::string& uri, const std::string& model, const Value& addresses) {
    return Value::dict({{key::kDisplayName, uri},
                        {key::kDeviceURI, uri},
                        {key::kUsbMFG, "Quorvel"},
                        {key::kUsbMDL, model},
                        {key::kIPAddressList, addresses}});
}

TEST_F(QuietNetwork, TheSetupModeTestWaitsOnTheClockOnlyForMachinesOfTheList) {
    struct Case {
        Value device;
        qv::Clock::duration slept;
    };
    const Value models = Value::array({"Quorvel ML-1", "Quorvel ML-2", "Quorvel ML-1"});
    const Case cases[] = {
        {record("a", "ML-9", Value::array({"169.254.10.1"})), 0s},  // not of the list
        {record("b", "ML-1", Value::array()), 0s},                  // no address
        {record("c", "ML-2", Value::array({"10.1.2.3"})), 10s},     // not link-local: no request
        {record("d", "ML-1", Value::array({"192.168.1.9"})), 20s},  // listed twice
    };
    for (const auto& c : cases) {
        qv::ManualClock clock;
        auto observer = std::make_shared<deviceObserverOfWLANWizard>(models, QVWirelessEnvironment{nullptr, &clock});
        EXPECT_FALSE(observer->doesMatchedModel(c.device));
        qv::Clock::duration total{};
        for (auto d : clock.sleeps()) total += d;
        EXPECT_EQ(total, c.slept) << c.device.getString(key::kDeviceURI);
    }
}

TEST_F(QuietNetwork, OneTestPerRecordAtATimeAndNoneOutlivesTheSearch) {
    qvawtest::ScaledClock clock(10);  // the 10 s settling takes 1 s
    auto observer = std::make_shared<deviceObserverOfWLANWizard>(Value::array({"Quorvel ML-1"}),
                                                                 QVWirelessEnvironment{nullptr, &clock});
    const Value a = record("dnssd://A._pdl-datastream._tcp.local./?bidi", "ML-1", Value::array({"169.254.10.1"}));
    const Value b = record("dnssd://B._pdl-datastream._tcp.local./?bidi", "ML-1", Value::array({"169.254.10.1"}));
    observer->addQVDevice(a);
    EXPECT_EQ(observer->runningRecordThreads(), 0u) << "nothing is tested before the browsing starts";
    observer->startBrowsing();  // no run loop here: nothing is browsed, records are fed by hand
    observer->addQVDevice(a);
    observer->updateQVDevice(a);
    observer->addQVDevice(a);
    EXPECT_EQ(observer->runningRecordThreads(), 1u);
    observer->updateQVDevice(b);
    EXPECT_EQ(observer->runningRecordThreads(), 2u);

    const auto before = std::chrono::steady_clock::now();
    observer->stopBrowsing();
    observer->waitForRecordThreads();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(observer->runningRecordThreads(), 0u);
    EXPECT_LT(clock.slept(), 20s) << "the settling waits ended with the search";
    observer->addQVDevice(a);
    EXPECT_EQ(observer->runningRecordThreads(), 0u) << "no test starts after the search";
}

TEST(MachineAddress, ReachesTheWorkerWholeWhileRecordThreadsReportIt) {
    auto setter = QVMachineWiFiSetter::initWithSSID("Home", "open", "none", "");
    ASSERT_TRUE(setter);
    const std::vector<std::string> addresses{"169.254.10.1", "169.254.200.201", "169.254.3.33"};
    std::atomic<bool> stop{false};
    std::vector<std::thread> reporters;
    for (const auto& a : addresses)
        reporters.emplace_back([&, a] {
            qv::Notification n{
                kAddDBDeviceNotification, {}, {{kDeviceUserInfoKey, record(a, "ML-1", Value::array({a}))}}};
            do setter->setDetectedMachineIPAddress(n);
            while (!stop);
        });
    for (int i = 0; i < 2000; ++i) {
        const auto seen = setter->machineIPAddress();
        if (seen) {
            EXPECT_NE(std::find(addresses.begin(), addresses.end(), *seen), addresses.end()) << *seen;
        }
    }
    stop = true;
    for (auto& t : reporters) t.join();
    EXPECT_TRUE(setter->machineIPAddress());
}

TEST(DeviceObserver, ARemovedRecordIsPosted) {
    auto observer = std::make_shared<deviceObserverOfWLANWizard>(Value::array({"Quorvel ML-1"}));
    std::vector<Value> removed;
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(kRemoveDBDeviceNotification, [&](const qv::Notification& n) {
        if (const auto* d = n.get<Value>(kDeviceUserInfoKey)) removed.push_back(*d);
    });
    const Value a = record("x", "ML-1", Value::array());
    observer->removeQVDevice(a);
    center.removeObserver(token);
    EXPECT_EQ(removed, std::vector<Value>{a});
}

}  // namespace
