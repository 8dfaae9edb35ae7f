// Scanner registration into real files under a private $XDG_CONFIG_HOME, the
// scan-to name rules, and the scanner-select event on a private session bus.
#include "qv/Paths.h"
#include "qv/discovery/QVDevice.h"
#include "qv/onboarder/DeviceSetup.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <cstdlib>

namespace {

using qv::Value;
using qv::onboarder::DeviceSetup;
using qv::onboarder::ScanToView;

struct OnboarderRegistration : ::testing::Test {
    qvtest::TempDir home;
    std::vector<std::string> events;
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home.path().c_str(), 1);
        ::setenv("QV_LIBRARY_ROOT", (home / "root").c_str(), 1);
        DeviceSetup::setEventSenderForTesting([this](std::string_view id) {
            events.emplace_back(id);
            return true;
        });
    }
    void TearDown() override {
        DeviceSetup::setEventSenderForTesting(nullptr);
        DeviceSetup::setNodeGetterForTesting(nullptr);
    }
    std::filesystem::path twain() const { return home / "Quorvel/com.quorvel.twain.plist"; }
    std::filesystem::path registered() const { return home / "Quorvel/com.quorvel.twain.RegisteredDevice.plist"; }
    Value read(const std::filesystem::path& p) const { return Value::readPlistFile(p).value_or(Value()); }
    static Value usb(const std::string& model, const std::string& serial = "E1") {
        return qv::QVDevice::initWithUsbMFG("Quorvel", model, "usb://Quorvel/" + model + "?serial=" + serial);
    }
    static Value network(const std::string& model, const std::string& service) {
        Value d = qv::QVDevice::initWithUsbMFG("Quorvel", model, "dnssd://" + service);
        d.set("is USB", false);
        d.set("is Network", true);
        d.set("display name", service);
        d.set("IP address list", Value::array({"192.0.2.9", "192.0.2.10"}));
        return d;
    }
};

TEST_F(OnboarderRegistration, SameUsbMachineTwiceIsOneDefaultEntry) {
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-M2000", "E2")), 0);
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 0);
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 0);
    const auto list = read(registered()).asArray();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].getString("smDNSName"), "Quorvel QV-M2000");
    EXPECT_FALSE(list[0].getBool("bDefault", true));
    EXPECT_EQ(list[1].getString("smDNSName"), "Quorvel QV-L1000");
    EXPECT_TRUE(list[1].getBool("bDefault"));
    const Value pull = read(twain())["Pull"];
    EXPECT_EQ(pull.getString("sDev"), "QV-L1000");
    EXPECT_EQ(pull.getString("sDeviceURI"), "usb://Quorvel/QV-L1000?serial=E1");
    EXPECT_FALSE(pull.getBool("bNet", true));
    EXPECT_EQ(pull.getInt("nProtocol", -1), 0);
    EXPECT_FALSE(pull.contains("bDefault"));
    for (const char* key : {"bIP", "sIP", "sNode", "bRegist", "sDisp", "bPass", "bNetRS", "bTabby"})
        EXPECT_TRUE(pull.contains(key)) << key;
    EXPECT_EQ(events, (std::vector<std::string>{"com.quorvel.utility.Lanspool", "com.quorvel.Dashwell",
                                                "com.quorvel.utility.Lanspool", "com.quorvel.Dashwell",
                                                "com.quorvel.utility.Lanspool", "com.quorvel.Dashwell"}));
}

TEST_F(OnboarderRegistration, UsbAndNetworkWithTheSameNameAreTwoEntries) {
    DeviceSetup::setNodeGetterForTesting([](std::string_view address, bool* error) -> std::optional<std::string> {
        *error = false;
        return address == "192.0.2.9" ? std::optional<std::string>("NODE9") : std::nullopt;
    });
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 0);
    ASSERT_EQ(ScanToView::sendScanKey(true, "My Mac", network("QV-L1000", "Quorvel QV-L1000")), 0);
    const auto list = read(registered()).asArray();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_FALSE(list[0].getBool("bNet", true));
    EXPECT_TRUE(list[1].getBool("bNet"));
    EXPECT_EQ(list[1].getString("sIP"), "192.0.2.9");
    EXPECT_EQ(list[1].getString("sNode"), "NODE9");
    EXPECT_EQ(list[1].getInt("nProtocol"), 3);
    EXPECT_TRUE(list[1].getBool("bRegist"));
    EXPECT_EQ(list[1].getString("sDisp"), "My Mac");
}

TEST_F(OnboarderRegistration, TwainListKeepsItsScanStateAndOtherKeys) {
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 0);
    EXPECT_EQ(read(twain()).getInt("nScanState", -1), 0);
    Value stored = read(twain());
    stored.set("nScanState", 3);
    stored.set("Other", "kept");
    ASSERT_TRUE(Value::writePlistFile(twain(), stored));
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-M2000")), 0);
    const Value after = read(twain());
    EXPECT_EQ(after.getInt("nScanState"), 3);
    EXPECT_EQ(after.getString("Other"), "kept");
    EXPECT_EQ(after["Pull"].getString("sDev"), "QV-M2000");
}

TEST_F(OnboarderRegistration, NoRecordWritesNoFileButStillSendsTheEvents) {
    struct Case {
        const char* name;
        Value device;
        int result;
    } cases[] = {
        {"no model", qv::QVDevice::initWithUsbMFG("Quorvel", "", "usb://Quorvel/?serial=1"), 1},
        {"network with the flag and no name", network("QV-L1000", "Svc"), 1},
        {"neither usb nor network", Value::dict({{"is USB", false}, {"is Network", false}}), 0},
        {"no record", Value(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScanToView::sendScanKey(true, "", c.device), c.result);
    }
    EXPECT_FALSE(std::filesystem::exists(twain()));
    EXPECT_FALSE(std::filesystem::exists(registered()));
    EXPECT_EQ(events.size(), 2u) << "the failed USB build still tells the applications";
}

TEST_F(OnboarderRegistration, NetworkMachineThatDoesNotAnswerIsNotRegistered) {
    DeviceSetup::setNodeGetterForTesting([](std::string_view, bool* error) -> std::optional<std::string> {
        *error = true;
        return std::nullopt;
    });
    EXPECT_EQ(ScanToView::sendScanKey(false, "", network("QV-L1000", "Svc")), 1);
    EXPECT_FALSE(std::filesystem::exists(registered()));
}

TEST_F(OnboarderRegistration, UnreadableListIsLeftAloneAndTheFailureReturned) {
    std::filesystem::create_directories(home / "Quorvel");
    { std::ofstream(registered()) << "not a property list"; }
    EXPECT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 2);
    std::ifstream in(registered());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a property list");
    EXPECT_FALSE(std::filesystem::exists(twain()));
    EXPECT_TRUE(events.empty()) << "a failed list ends the registration before the event";

    std::filesystem::remove(registered());
    { std::ofstream(twain()) << "<plist"; }
    EXPECT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 2);
}

TEST_F(OnboarderRegistration, EntriesThatAreNoDictionariesAreSkipped) {
    std::filesystem::create_directories(home / "Quorvel");
    Value foreign = Value::array({"a text", 7,
                                  Value::dict({{"smDNSName", "Quorvel QV-L1000"}, {"bNet", false}, {"bDefault", true}}),
                                  Value::dict({{"smDNSName", "Old"}, {"bNet", false}, {"bDefault", true}})});
    ASSERT_TRUE(Value::writePlistFile(registered(), foreign));
    ASSERT_EQ(ScanToView::sendScanKey(true, "", usb("QV-L1000")), 0);
    const auto list = read(registered()).asArray();
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].asString(), "a text");
    EXPECT_EQ(list[1].asInt(), 7);
    EXPECT_EQ(list[2].getString("smDNSName"), "Old");
    EXPECT_FALSE(list[2].getBool("bDefault", true));
    EXPECT_TRUE(list[3].getBool("bDefault"));
}

TEST_F(OnboarderRegistration, NetworkRSSupportFromTheDeviceDatabase) {
    const auto db = home / "root";
    EXPECT_FALSE(DeviceSetup::doesNetworkRSPSupport("QV-L1000")) << "no database";
    std::filesystem::create_directories(db);
    // The database lives with the computer-wide Preferences.
    const auto file = qv::Paths::computerPreferencesFolder() / "Quorvel" / "com.quorvel.DeviceDB.plist";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(Value::writePlistFile(
        file, Value::dict({{"QV-A", Value::dict({{"DeviceInfo", Value::dict({{"EnableNetRS", 3}})}})},
                           {"QV-B", Value::dict({{"DeviceInfo", Value::dict({{"EnableNetRS", 2}})}})},
                           {"QV-C", Value::dict({{"DeviceInfo", Value::dict({{"EnableNetRS", "1"}})}})},
                           {"QV-D", "no dictionary"}})));
    EXPECT_TRUE(DeviceSetup::doesNetworkRSPSupport("QV-A"));
    for (const char* m : {"QV-B", "QV-C", "QV-D", "QV-E", ""}) EXPECT_FALSE(DeviceSetup::doesNetworkRSPSupport(m)) << m;
}

TEST(OnboarderScanToName, Rules) {
    struct Case {
        std::string name;
        bool ok;
    } cases[] = {
        {"Office Mac 12", true},
        {"A", true},
        {std::string(15, 'x'), true},
        {std::string(16, 'x'), false},
        {"", false},
        {"a<b", false},
        {"a>b", false},
        {"Caf\xC3\xA9", false},
        {"tab\there", false},
        {"~!@#$%^&*()", true},
    };
    for (const auto& c : cases) EXPECT_EQ(ScanToView::checkScankey(c.name), c.ok) << c.name;
    EXPECT_FALSE(ScanToView::checkScankey(std::nullopt));
}

TEST(OnboarderScanToName, EveryEditIsChecked) {
    struct Case {
        const char* name;
        std::string oldText;
        std::size_t cursor, selection;
        std::string newText;
        std::size_t newCursor;
        bool accept;
        std::optional<bool> next;
    } cases[] = {
        {"first character enables Next", "", 0, 0, "A", 1, true, true},
        {"typing on", "AB", 2, 0, "ABC", 3, true, std::nullopt},
        {"typing in the middle", "AC", 1, 0, "ABC", 2, true, std::nullopt},
        {"a refused character", "AB", 2, 0, "AB<", 3, false, std::nullopt},
        {"a non-ASCII letter", "AB", 2, 0, "AB\xC3\xA9", 4, false, std::nullopt},
        {"the sixteenth character", std::string(15, 'a'), 15, 0, std::string(16, 'a'), 16, false, std::nullopt},
        {"a paste without selection", "A", 1, 0, "ABC", 3, false, std::nullopt},
        {"a deletion without selection", "AB", 2, 0, "A", 1, false, std::nullopt},
        {"selection cleared disables Next", "AB", 0, 2, "", 0, true, false},
        {"selection replaced by a valid name", "AB", 0, 2, "XYZ", 3, true, true},
        {"selection replaced by a refused text", "AB", 0, 2, "X<Y", 3, false, std::nullopt},
        {"selection replaced by too long a text", "AB", 0, 2, std::string(16, 'q'), 16, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ScanToView::isPartialStringValid(c.oldText, c.cursor, c.selection, c.newText, c.newCursor);
        EXPECT_EQ(r.accept, c.accept);
        EXPECT_EQ(r.next, c.next);
    }
    EXPECT_EQ(ScanToView::scanToCheckBoxButtonValue(true, ""), std::optional<bool>(true));
    EXPECT_EQ(ScanToView::scanToCheckBoxButtonValue(false, ""), std::optional<bool>(false));
    EXPECT_EQ(ScanToView::scanToCheckBoxButtonValue(false, "Mac"), std::nullopt);
}

TEST_F(OnboarderRegistration, NameIsCheckedAgainBeforeRegistering) {
    DeviceSetup::setNodeGetterForTesting([](std::string_view, bool* error) -> std::optional<std::string> {
        *error = false;
        return "NODE";
    });
    EXPECT_EQ(ScanToView::sendScanKey(true, "bad<name", network("QV-L1000", "Svc")), 1);
    EXPECT_EQ(ScanToView::sendScanKey(true, std::string(16, 'n'), network("QV-L1000", "Svc")), 1);
    EXPECT_FALSE(std::filesystem::exists(registered()));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(ScanToView::sendScanKey(false, "", network("QV-L1000", "Svc")), 0) << "Set later: no name";
    EXPECT_FALSE(read(registered()).at(0).getBool("bRegist", true));
}

}  // namespace
