// Value encodings, the settings file's key, the records' clean-up, and the
// readers of the machine's answers on their own.
#include "qv/cablewise/KTRVRecords.h"
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qv/cablewise/KTRVUSBCommunicator.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using namespace qv::cablewise;
using qv::Value;

TEST(KTRVTranslate, HexForms) {
    struct Case {
        std::string text, decoded, hex;
    } cases[] = {
        {"AB", "4142", "41-42"},
        {"A", "41", "0x41"},
        {"", "", ""},
        {"a,b", "612c62", "61-2c-62"},
        {"\xc3\xa9t\xc3\xa9", "c3a974c3a9", "c3-a9-74-c3-a9"},  // UTF-8 bytes, not characters
        {"\"q\"", "227122", "22-71-22"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(KTRVTranslate::getDecodedString(c.text), c.decoded) << c.text;
        EXPECT_EQ(KTRVTranslate::hex(c.text), c.hex) << c.text;
    }
    EXPECT_EQ(KTRVTranslate::dividingString("abcdef"), "ab-cd-ef");
    EXPECT_EQ(KTRVTranslate::dividingString("a1b2c3d4e5"), "a1-b2-c3-d4-e5");
    EXPECT_EQ(KTRVTranslate::dividingString("41"), "0x41");
}

TEST(KTRVTranslate, AddressesAreFourOctetsOrNothing) {
    struct Case {
        const char* in;
        std::optional<std::string> out;
    } cases[] = {
        {"192.168.1.10", "C0-A8-01-0A"}, {"10.0.0.1", "0A-00-00-01"},  {"255.255.255.0", "FF-FF-FF-00"},
        {"0.0.0.0", "00-00-00-00"},      {"256.1.1.1", std::nullopt},  {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},     {"1..3.4", std::nullopt},     {"-1.2.3.4", std::nullopt},
        {"1.2.3.4 ", std::nullopt},      {"0001.2.3.4", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(KTRVTranslate::stringIPToHexFormatString(c.in), c.out) << c.in;
    EXPECT_EQ(KTRVTranslate::intToString(10), "0A");
    EXPECT_EQ(KTRVTranslate::intToString(256), std::nullopt);
}

TEST(KTRVTranslate, NumbersFromTheMachineAreBounded) {
    EXPECT_EQ(KTRVTranslate::stringToLong("1f047"), 0x1f047);
    EXPECT_EQ(KTRVTranslate::stringToLong("1G"), 0x10);  // a non-digit counts as 0
    EXPECT_EQ(KTRVTranslate::stringToLong(""), 0);
    // Longer than 64 bits: shifts out, no overflow.
    EXPECT_EQ(KTRVTranslate::stringToLong("ffffffffffffffffffff40"), static_cast<std::int64_t>(0xffffffffffffff40ULL));

    EXPECT_EQ(KTRVTranslate::decimalValue(" 12", 0, 100), 12);
    EXPECT_EQ(KTRVTranslate::decimalValue("-5", -10, 10), -5);
    for (const char* bad : {"", "-", "12x", "x", "1 2", "99999999999999999999999", "101"})
        EXPECT_EQ(KTRVTranslate::decimalValue(bad, 0, 100), std::nullopt) << bad;
}

TEST(KTRVTranslate, ChannelListsStayWithinOneTo255) {
    EXPECT_EQ(KTRVTranslate::channelList("1;3;4-8;11;12"), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 11, 12}));
    EXPECT_EQ(KTRVTranslate::channelList(""), std::vector<int>{});
    // 0, 256 and endless ranges are not channels; a backwards range is empty.
    EXPECT_EQ(KTRVTranslate::channelList("0;255;256;9-3;250-4000000000;x;-"), std::vector<int>{255});
    EXPECT_EQ(KTRVTranslate::channelList("1-255").size(), 255u);
}

TEST(KTRVTranslate, DashedUTF8) {
    EXPECT_EQ(KTRVTranslate::UTF8StrToString("63-65-72-74"), "cert");
    EXPECT_EQ(KTRVTranslate::UTF8StrToString("0x41"), "A");
    EXPECT_EQ(KTRVTranslate::UTF8StrToString("c3-a9"), "\xc3\xa9");
    for (const char* bad : {"c3", "6", "zz", "ff-fe"})
        EXPECT_EQ(KTRVTranslate::UTF8StrToString(bad), std::nullopt) << bad;
}

// The writer's scrambling of the wireless-settings file: each nibble
// combined with the constant, one character per nibble.
std::string scramble(const std::string& key, std::uint8_t k) {
    std::string s;
    for (unsigned char b : key) {
        s += char((b >> 4) ^ k);
        s += char((b & 15) ^ k);
    }
    return s;
}

TEST(KTRVTranslate, NetworkKeyOfTheSettingsFileComesBack) {
    for (const std::string& key : {std::string("A"), std::string("correct horse battery"),
                                   std::string("\xc3\xa9t\xc3\xa9"), std::string("\"quoted\";key"), std::string()}) {
        const std::string s = scramble(key, 0x55);
        EXPECT_EQ(s.size(), 2 * key.size());
        EXPECT_EQ(KTRVTranslate::translateNetworkKey(s, 0), key);
        EXPECT_EQ(KTRVTranslate::translateNetworkKey(s, 0, 0x55), key);
    }
    // Any constant whose nibbles agree undoes its own scrambling.
    EXPECT_EQ(KTRVTranslate::translateNetworkKey(scramble("key", 0x66), 0, 0x66), "key");
    EXPECT_EQ(KTRVTranslate::translateNetworkKey("PPP", 0), std::nullopt);       // odd length
    EXPECT_EQ(KTRVTranslate::translateNetworkKey("\xc3\xa9", 1), std::nullopt);  // not ASCII
}

TEST(KTRVTranslate, TheKeyConstantIsASetting) {
    qvtest::TempDir tmp;
    ASSERT_FALSE(tmp.path().empty());
    const auto dir = tmp.path();
    std::ofstream(dir / (std::string(kKTRVWiFiInfoSettingsIdentifier) + ".plist"))
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>KeyConstant</key>"
           "<integer>102</integer></dict></plist>";
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    EXPECT_EQ(KTRVTranslate::translateNetworkKey(scramble("key", 0x66), 0), "key");
    if (old)
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

TEST(KTRVSettingInfo, EachBitCleansItsGroup) {
    auto filled = [] {
        KTRVSettingInfo i;
        auto& u = *i.userSettings;
        u.ssid = u.networkKey = u.userID = u.userKey = u.serverID = "x";
        u.IPAddress = u.subnetMask = u.gateway = "1.2.3.4";
        u.wlanCommMode = u.channel = u.wlanMode = u.authentication = u.innerAuthentication = u.encryption = 3;
        u.clientCerIndex = u.serverCertificate = u.wepKeySize = u.wepKeyType = 2;
        u.isStaticIP = u.isEncMixedMode = true;
        i.errCode = 9;
        i.isAdvanced = i.isSimpleWiz = i.isUsePCSetting = i.isFrom202 = true;
        i.deviceInfo->macAddress = "m";
        return i;
    };
    KTRVSettingInfo a = filled();
    a.cleanUserSettingsWithFlag(1);
    EXPECT_EQ(a.userSettings->userKey, "");
    EXPECT_EQ(a.userSettings->userID, "x");

    a = filled();
    a.cleanUserSettingsWithFlag(2);
    EXPECT_EQ(a.userSettings->serverID, "");
    EXPECT_EQ(a.userSettings->clientCerIndex, -1);
    EXPECT_EQ(a.userSettings->serverCertificate, -1);
    EXPECT_EQ(a.userSettings->userKey, "x");

    a = filled();
    a.cleanUserSettingsWithFlag(15);
    const auto& u = *a.userSettings;
    EXPECT_EQ(u.ssid + u.networkKey + u.userID + u.userKey + u.serverID + u.IPAddress + u.subnetMask + u.gateway, "");
    EXPECT_EQ(u.authentication + u.encryption + u.innerAuthentication + u.channel, 0);
    EXPECT_FALSE(u.isStaticIP);
    EXPECT_EQ(u.wlanMode, 3);  // bit 16's group stays
    EXPECT_TRUE(u.isEncMixedMode);
    EXPECT_TRUE(a.isAdvanced);

    a = filled();
    a.cleanUserSettingsWithFlag(255);
    EXPECT_EQ(a.userSettings->wlanMode + a.userSettings->wlanCommMode + a.errCode + a.userSettings->wepKeySize +
                  a.userSettings->wepKeyType,
              0);
    EXPECT_FALSE(a.isAdvanced || a.isSimpleWiz || a.userSettings->isEncMixedMode);
    EXPECT_TRUE(a.isUsePCSetting);             // no bit touches the page flags beyond these
    EXPECT_EQ(a.deviceInfo->macAddress, "m");  // never cleaned
}

// ---- readers of the machine's answers

const std::string kCmd = "@PJL INFO AVAILABLEWLAN\r\n";

TEST(ScanReply, TheValueIsCutFromTheReply) {
    struct Case {
        std::string reply;
        std::optional<std::string> value;
    } cases[] = {
        {kCmd + "\"1\r\nX\r\n\"\r\n\f", "1\r\nX\r\n"},
        {"junk" + kCmd + "\"-1\r\n\"", "-1\r\n"},
        {kCmd + "\"unterminated", std::nullopt},
        {kCmd + "2\r\nA\r\nB\r\n", "2\r\nA\r\nB\r\n"},  // no quote: all that follows
        {"@PJL INFO OTHER\r\n\"1\"", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KTRVSetupMachine::pickupResponseWithPJLCommand(kCmd, c.reply), c.value) << c.reply;
    EXPECT_EQ(KTRVSetupMachine::pickupResponseWithPJLCommand(std::nullopt, kCmd), std::nullopt);
    EXPECT_EQ(KTRVSetupMachine::pickupResponseWithPJLCommand(kCmd, std::nullopt), std::nullopt);
}

TEST(ScanReply, QuotedValuesStatusDigitsAndReportCodes) {
    EXPECT_EQ(KTRVSetupMachine::quotedValue("a\"458867:1\"b"), "458867:1");
    EXPECT_EQ(KTRVSetupMachine::quotedValue("\"open"), "open");
    EXPECT_EQ(KTRVSetupMachine::quotedValue("none"), std::nullopt);

    EXPECT_EQ(KTRVSetupMachine::statusDigitOfValue("458867:1"), 1);
    EXPECT_EQ(KTRVSetupMachine::statusDigitOfValue("458867:x"), 0);
    EXPECT_EQ(KTRVSetupMachine::statusDigitOfValue(""), 0);

    struct Case {
        std::string reply;
        std::int32_t code;
    } cases[] = {
        {"\"459619:5\"", 5},    {"\"459619:-1\"", -1},          {"\"459619:2147483647\"", 2147483647},
        {"\"459619:\"", -1},                                     // empty code
        {"\"4596\"", -1},                                        // short
        {"\"459619:abc\"", -1},                                  // not a number, never 0
        {"\"459619:12x\"", -1}, {"\"459619:99999999999\"", -1},  // past 32 bits
        {"459619:5", -1},                                        // no quote: no reply
    };
    for (const auto& c : cases) EXPECT_EQ(KTRVSetupMachine::reportCodeOfReply(c.reply), c.code) << c.reply;
}

TEST(ScanParse, RecordsBecomeDictionariesKeyedByTheirHeaders) {
    const std::string text =
        "5\r\n"
        "LDEV,458843,458842,Auth,458971.2,459333\r\n"
        "VDEV,1;6;11,1f,1f047,00:80:92:aa:bb:cc,2\r\n"
        "LAP,458848.*,458849.*,459713.*,459714.*\r\n"
        "VAP,a$,b,5,3,4\r\n"
        "VAP,a$$b,1,1,1\r\n"
        "LCE,459331.*,459332.*\r\n"
        "VCE,7,63-65-72-74\r\n"
        "QQQ,ignored\r\n";
    auto r = KTRVSetupMachine::strResultToArrResult(text);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 4u);
    const Value& dev = r->at(0);
    EXPECT_EQ(dev.getString("LDEV"), "VDEV");
    EXPECT_EQ(dev.getString("458843"), "1;6;11");
    EXPECT_EQ(dev.getString("458971.2"), "00:80:92:aa:bb:cc");
    EXPECT_EQ(dev.getInt("459329"), 1);
    EXPECT_EQ(r->at(1).getString("458848.*"), "a,b");
    EXPECT_EQ(r->at(1).getString("459714.*"), "4");
    EXPECT_EQ(r->at(2).getString("458848.*"), "a$b");
    EXPECT_EQ(r->at(3).getString("LCE"), "VCE");
    EXPECT_EQ(r->at(3).getString("459331.*"), "7");
}

TEST(ScanParse, WhatCannotBeReadIsPassedOverOrRefused) {
    // Value records before their header or shorter than it are passed over.
    auto r = KTRVSetupMachine::strResultToArrResult(
        "4\r\nVAP,early,1,1,1\r\nVDEV,x\r\nLAP,458848.*,459713.*,459714.*\r\nVAP,short,1\r\nVCE,1,2\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 1u);
    EXPECT_EQ(r->at(0).getInt("459329"), 0);
    EXPECT_FALSE(r->at(0).contains("LDEV"));
    // A network header without the authentication or encryption key.
    EXPECT_FALSE(KTRVSetupMachine::strResultToArrResult("1\r\nLAP,458848.*,459713.*\r\n"));
    // A MAC address that would break the setting's quotes.
    for (const std::string& mac :
         {std::string("00:80\"x"), std::string("00\t80"), std::string("00\x01", 3), std::string("00\x7f")})
        EXPECT_FALSE(KTRVSetupMachine::strResultToArrResult("2\r\nLDEV,458971.2\r\nVDEV," + mac + "\r\n")) << mac;
    // Nothing at all is an empty device record.
    auto empty = KTRVSetupMachine::strResultToArrResult("");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 1u);
}

TEST(ScanParse, CountsOfValues) {
    EXPECT_EQ(KTRVSetupMachine::scanCountOfValue("  3\r\n"), 3);
    EXPECT_EQ(KTRVSetupMachine::scanCountOfValue("-1\r\n"), -1);
    EXPECT_EQ(KTRVSetupMachine::scanCountOfValue("LDEV"), 0);
    EXPECT_EQ(KTRVSetupMachine::scanCountOfValue("99999999999999999999999\r\n"), std::nullopt);
}

TEST(DeviceIdReply, LengthIsBoundedByTheBytesAnd255) {
    auto reply = [](std::size_t claimed, const std::string& payload) {
        std::vector<std::uint8_t> r{std::uint8_t(claimed >> 8), std::uint8_t(claimed & 0xFF)};
        r.insert(r.end(), payload.begin(), payload.end());
        return r;
    };
    const std::string id = "MFG:Quorvel;MDL:QV-W3000;";
    auto d = KTRVUSBCommunicator::deviceIDFromReply(reply(id.size() + 2, id));
    EXPECT_EQ(d.getString("MDL"), "QV-W3000");
    // A length past the bytes received reads only what came.
    d = KTRVUSBCommunicator::deviceIDFromReply(reply(1000, "MFG:Q;MDL:X"));
    EXPECT_EQ(d.getString("MDL"), "X");
    // A model after byte 253 lies past the identifier.
    const std::string longId = "MFG:Quorvel;DES:" + std::string(240, 'a') + ";MDL:QV-W3000;";
    EXPECT_FALSE(KTRVUSBCommunicator::deviceIDFromReply(reply(longId.size() + 2, longId)).contains("MDL"));
    EXPECT_TRUE(KTRVUSBCommunicator::deviceIDFromReply(reply(1, "")).isNone());
    EXPECT_TRUE(KTRVUSBCommunicator::deviceIDFromReply(reply(6, "MD\xff\xfe")).isNone());

    const std::vector<std::uint8_t> serial{10, 3, 'E', 0, '1', 0, '2', 0, '3', 0};
    EXPECT_EQ(KTRVUSBCommunicator::serialFromDescriptor(serial), "E123");
    EXPECT_EQ(KTRVUSBCommunicator::serialFromDescriptor(std::span(serial.data(), 5)), "E");
    for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{2, 3},
                                          {9, 3, 'E', 0, '1', 0, '2', 0, '3'},
                                          {10, 2, 'E', 0, '1', 0, '2', 0, '3', 0},
                                          {}})
        EXPECT_EQ(KTRVUSBCommunicator::serialFromDescriptor(bad), std::nullopt);
}

TEST(DeviceURI, UnescapedWithSerialOrLocation) {
    EXPECT_EQ(KTRVUSBCommunicator::createDeviceURI("Quorvel Inc", "QV M2000 Series", "E1", 0x1100000),
              "usb://Quorvel Inc/QV M2000 Series?serial=E1");
    EXPECT_EQ(KTRVUSBCommunicator::createDeviceURI(std::nullopt, std::nullopt, std::nullopt, 0x14200000),
              "usb://Unknown/Unknown?location=14200000");
    EXPECT_EQ(KTRVUSBCommunicator::createDeviceURI("Q", "M", std::nullopt, 0), std::nullopt);
}

}  // namespace
