// The four conversations against the wireless setup machine on the
// simulated bus, in virtual time: what the tool makes of the machine's
// answers, and the bytes of every job as the machine received them.
#include "CablewiseSim.h"

#include "qv/cablewise/KTRVTranslate.h"

#include <functional>

namespace cwtest {
namespace {

using namespace std::chrono_literals;
using namespace qv::cablewise;
using qv::Value;
using Entries = std::vector<std::pair<std::string, std::optional<std::string>>>;

std::string pairs(const std::string& bytes) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (unsigned char c : bytes) {
        if (!s.empty()) s += '-';
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

// ---------------------------------------------------------------- scan

TEST_F(CablewiseSim, ScanReadsOnceWhenTheFirstValueIsComplete) {
    WirelessScript s;
    s.records.certs = {{"7", pairs("client cert")}};
    auto& m = plug(s);
    auto t = tool();
    std::int32_t start = -1;
    auto r = t->getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(r);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(kinds(), (std::vector<JobKind>{JobKind::ScanStart, JobKind::ScanRead}));
    const auto jobs = m.jobs();
    EXPECT_EQ(jobs[0].frame, kUEL + "@PJL\r\n@PJL DEFAULT OBJQVNET=\"458845:31-3a\"\r\n" + kUEL);
    EXPECT_EQ(jobs[1].frame, kUEL + "@PJL\r\n@PJL INFO AVAILABLEWLAN\r\n" + kUEL);
    EXPECT_GE(jobs[1].at - jobs[0].at, 20s);
    ASSERT_EQ(r->size(), 3u);
    EXPECT_EQ(r->at(0).getString("458971.2"), kMAC);
    EXPECT_EQ(r->at(0).getInt("459329"), 1);
    EXPECT_EQ(r->at(1).getString("458848.*"), "HomeNet");
    EXPECT_EQ(r->at(2).getString("459332.*"), pairs("client cert"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(CablewiseSim, AValueWithoutItsLastLineEndIsReadAgainTwentySecondsLater) {
    WirelessScript s;
    const std::string full = s.records.value();  // 3 records: LDEV, VDEV, LAP, VAP is 4
    s.scanValues = {full.substr(0, full.size() - 2), full};
    auto& m = plug(s);
    std::int32_t start = -1;
    auto r = tool()->getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(r);
    const auto reads = m.jobs(JobKind::ScanRead);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_GE(reads[1].at - reads[0].at, 20s);
    ASSERT_EQ(r->size(), 2u);  // read from the complete value alone
    EXPECT_EQ(r->at(1).getString("459714.*"), "4");
}

TEST_F(CablewiseSim, ValuesThatNeverCompleteAreJoinedAtLineEndsNeverGlued) {
    WirelessScript s;
    const std::string full = s.records.value();
    // The encryption field "4" ends the value; glued to the next count it
    // would read "44".
    s.scanValues = {full.substr(0, full.size() - 2)};
    auto& m = plug(s);
    std::int32_t start = -1;
    auto r = tool()->getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(r);
    EXPECT_EQ(m.jobs(JobKind::ScanRead).size(), 5u);
    ASSERT_GE(r->size(), 2u);
    for (std::size_t i = 1; i < r->size(); ++i) EXPECT_EQ(r->at(i).getString("459714.*"), "4");
}

TEST_F(CablewiseSim, ScanFailures) {
    const std::string full = WirelessScript{}.records.value();
    struct Case {
        const char* name;
        std::function<void(WirelessScript&)> script;
        std::size_t reads;
    } cases[] = {
        {"five reads of -1", [](WirelessScript& s) { s.scanValues = {"-1\r\n"}; }, 5},
        {"-2",
         [](WirelessScript& s) {
             s.scanValues = {"-1\r\n", "-2\r\n"};
         },
         2},
        {"a count of 0", [](WirelessScript& s) { s.scanValues = {"0\r\n"}; }, 1},
        {"no number", [](WirelessScript& s) { s.scanValues = {"LDEV\r\n"}; }, 1},
        {"a count too long to be one", [](WirelessScript& s) { s.scanValues = {"99999999999999999999\r\n"}; }, 1},
        {"no quote closes the value",
         [](WirelessScript& s) { s.raw[JobKind::ScanRead] = {"@PJL INFO AVAILABLEWLAN\r\n\"1\r\nX\r\n"}; }, 1},
        {"a network header without its keys",
         [](WirelessScript& s) {
             s.records.networkKeys = {"458848.*", "459714.*"};
         },
         1},
        {"a MAC address with a quote, in an unquoted value",
         [](WirelessScript& s) {
             s.records.device[3] = "00:80\"x";
             s.raw[JobKind::ScanRead] = {"@PJL INFO AVAILABLEWLAN\r\n" + s.records.value()};
         },
         1},
        {"a MAC address with a control character", [](WirelessScript& s) { s.records.device[3] = "00:80\x1b"; }, 1},
        {"no answer", [](WirelessScript& s) { s.silent = {JobKind::ScanRead}; }, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus = std::make_shared<qv::usb::SimBus>(clock);
        WirelessScript s;
        c.script(s);
        auto& m = plug(s);
        std::int32_t start = -1;
        EXPECT_FALSE(tool()->getWirelessNetworkScanDataArray(start));
        EXPECT_EQ(m.jobs(JobKind::ScanRead).size(), c.reads);
    }
}

TEST_F(CablewiseSim, NetworkNamesWithCommasAndDollarsComeBackWhole) {
    WirelessScript s;
    s.records.networks = {{"a,b", "5", "1", "6", "4", "2", "2", "3", "4"},
                          {"a$b", "5", "1", "6", "4", "2", "2", "3", "4"},
                          {",,x,", "5", "1", "6", "4", "2", "2", "3", "4"}};
    plug(s);
    std::int32_t start = -1;
    auto r = tool()->getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 4u);
    EXPECT_EQ(r->at(1).getString("458848.*"), "a,b");
    EXPECT_EQ(r->at(2).getString("458848.*"), "a$b");
    EXPECT_EQ(r->at(3).getString("458848.*"), ",,x,");
    EXPECT_EQ(r->at(3).getString("459714.*"), "4");
}

TEST_F(CablewiseSim, AReplyLongerThanOneReadIsReadWhole) {
    WirelessScript s;
    s.records.networks.clear();
    for (int i = 0; i < 400; ++i)
        s.records.networks.push_back(
            {"A network of the neighbours " + std::to_string(i), "5", "1", "6", "4", "2", "2", "3", "4"});
    ASSERT_GT(s.records.value().size(), 3 * 3072u);
    plug(s);
    std::int32_t start = -1;
    auto r = tool()->getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 401u);
    EXPECT_EQ(r->at(400).getString("458848.*"), "A network of the neighbours 399");
}

TEST_F(CablewiseSim, AReplyPast64KiBIsRefused) {
    WirelessScript s;
    s.scanValues = {"1\r\nLAP," + repeat('x', 70 * 1024) + "\r\n"};
    plug(s);
    std::int32_t start = -1;
    EXPECT_FALSE(tool()->getWirelessNetworkScanDataArray(start));
    EXPECT_TRUE(logged("! Getting data is too long"));
}

TEST_F(CablewiseSim, AMachineThatAnswersAfterTwoSecondsIsHeard) {
    WirelessScript s;
    s.delay = 2s;
    plug(s);
    std::int32_t start = -1;
    EXPECT_TRUE(tool()->getWirelessNetworkScanDataArray(start));
    EXPECT_FALSE(logged("! Getting data is time out"));
}

TEST_F(CablewiseSim, AMachineThatAnswersAfterTheTimeOutIsNot) {
    WirelessScript s;
    s.delay = 8s;
    plug(s);
    std::int32_t start = -1;
    EXPECT_FALSE(tool()->getWirelessNetworkScanDataArray(start));
    EXPECT_TRUE(logged("! Getting data is time out"));
}

TEST_F(CablewiseSim, AScanWaitsFifteenSecondsForAMachineNotYetThere) {
    auto t = tool();  // nothing on the bus yet
    EXPECT_FALSE(t->transport().mDeviceURI());
    std::int32_t start = -1;
    EXPECT_FALSE(t->getWirelessNetworkScanDataArray(start));
    EXPECT_EQ(start, -1);  // nothing was sent
    EXPECT_TRUE(logged("! Wating device timeout"));
    EXPECT_EQ(clock.sleeps(), std::vector<qv::Clock::duration>(15, 1s));

    // Plugged in later: the scan's wait finds it.
    plug();
    clock.advance(1s);
    EXPECT_TRUE(t->getWirelessNetworkScanDataArray(start));
    EXPECT_EQ(t->transport().mDeviceURI(), "usb://Quorvel/QV-W3000?serial=E12345678");
}

// ---------------------------------------------------------------- setting bytes

struct SettingCase {
    const char* name;
    std::function<void(KTRVSettingInfo&)> set;
    Entries entries;
};

Entries head(const std::string& ssidHex, const std::string& auth, const std::string& enc, const std::string& mode = "5",
             const std::string& comm = "1") {
    return {{"458867", "0"},     {"459138.2", "1"}, {"459138.1", "0"}, {"458876", mode},
            {"458877", ssidHex}, {"458878", comm},  {"458881", auth},  {"458880", enc}};
}
Entries operator+(Entries a, const Entries& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Entries kDHCP{{"458970.2", "0"}, {"458971.2", kMAC}};
const Entries kSimple{{"458865", "12"}};
const Entries kNotSimple{{"458865", "1"}};

TEST_F(CablewiseSim, SettingsInJobBytesOut) {
    const std::string pass63 = repeat('p', 63), name32 = repeat('n', 32), pass33 = repeat('q', 33);
    const std::string server = "radius.example.internal.server.name";  // 35 bytes
    const SettingCase cases[] = {
        {"open network, one-character name", [](KTRVSettingInfo& i) { i.isSimpleWiz = true; },
         head("0x41", "1", "1") + kDHCP + kSimple},
        {"empty authentication menu",
         [](KTRVSettingInfo& i) { i.userSettings->authentication = i.userSettings->encryption = 0; },
         head("0x41", "0", "0") + kDHCP + kNotSimple},
        {"32-byte name on one line", [&](KTRVSettingInfo& i) { i.userSettings->ssid = name32; },
         head(pairs(name32), "1", "1") + kDHCP + kNotSimple},
        {"63-character passphrase in two parts, after all other lines",
         [&](KTRVSettingInfo& i) {
             i.userSettings->authentication = 3;
             i.userSettings->encryption = 4;
             i.userSettings->networkKey = pass63;
         },
         head("0x41", "3", "4") + kDHCP +
             Entries{{"458890.0", pairs(repeat('p', 32)) + "="}, {"458890.1", "=-" + pairs(repeat('p', 31))}} +
             kNotSimple},
        {"33-byte passphrase leaves one byte",
         [&](KTRVSettingInfo& i) {
             i.userSettings->authentication = 3;
             i.userSettings->encryption = 4;
             i.userSettings->networkKey = pass33;
         },
         head("0x41", "3", "4") + kDHCP + Entries{{"458890.0", pairs(repeat('q', 32)) + "="}, {"458890.1", "=-0x71"}} +
             kNotSimple},
        {"32-byte passphrase on one line",
         [&](KTRVSettingInfo& i) {
             i.userSettings->authentication = 3;
             i.userSettings->encryption = 3;
             i.userSettings->networkKey = name32;
         },
         head("0x41", "3", "3") + Entries{{"458890", pairs(name32)}} + kDHCP + kNotSimple},
        {"WEP key of ten hexadecimal digits",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.encryption = 2;
             u.networkKey = "a1b2c3d4e5";
             u.wepKeySize = u.wepKeyType = 1;
         },
         head("0x41", "1", "2") +
             Entries{{"458885", "1"}, {"458887.1", "1"}, {"458888.1", "1"}, {"458889.1", "a1-b2-c3-d4-e5"}} + kDHCP +
             kNotSimple},
        {"WEP key of five characters, shared",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.authentication = 2;
             u.encryption = 2;
             u.networkKey = "abcde";
             u.wepKeySize = 1;
             u.wepKeyType = 2;
         },
         head("0x41", "2", "2") +
             Entries{{"458885", "1"}, {"458887.1", "1"}, {"458888.1", "2"}, {"458889.1", "61-62-63-64-65"}} + kDHCP +
             kNotSimple},
        {"ad hoc on channel 11",
         [](KTRVSettingInfo& i) {
             i.userSettings->wlanCommMode = 2;
             i.userSettings->channel = 11;
         },
         Entries{{"458867", "0"},
                 {"459138.2", "1"},
                 {"459138.1", "0"},
                 {"458876", "5"},
                 {"458877", "0x41"},
                 {"458878", "2"},
                 {"458879", "11"},
                 {"458881", "1"},
                 {"458880", "1"}} +
             kDHCP + kNotSimple},
        {"ad hoc without a channel", [](KTRVSettingInfo& i) { i.userSettings->wlanCommMode = 2; },
         head("0x41", "1", "1", "5", "2") + kDHCP + kNotSimple},
        {"static address",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.isStaticIP = true;
             u.IPAddress = "10.0.0.1";
             u.subnetMask = "255.255.255.0";
             u.gateway = "10.0.0.254";
         },
         head("0x41", "1", "1") +
             Entries{{"458970.2", "7"},
                     {"458967.2", "0A-00-00-01"},
                     {"458968.2", "FF-FF-FF-00"},
                     {"458969.2", "0A-00-00-FE"},
                     {"458971.2", kMAC}} +
             kNotSimple},
        {"enterprise 7: user ID and password",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.authentication = 7;
             u.encryption = 2;
             u.userID = "me";
             u.userKey = "pw";
         },
         head("0x41", "7", "2") + Entries{{"459377", "6d-65"}, {"459378", "70-77"}} + kDHCP + kNotSimple},
        {"enterprise 15 with a long server ID and user ID",
         [&](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.authentication = 15;
             u.encryption = 4;
             u.userID = repeat('u', 40);
             u.userKey = repeat('k', 40);  // the password is never split
             u.innerAuthentication = 6;
             u.serverCertificate = 2;
             u.serverID = server;
         },
         head("0x41", "15", "4") + Entries{{"459378", pairs(repeat('k', 40))}, {"459337", "6"}, {"459339", "2"}} +
             kDHCP +
             Entries{{"459338.0", pairs(server.substr(0, 32)) + "="},
                     {"459338.1", "=-" + pairs(server.substr(32))},
                     {"459377.0", pairs(repeat('u', 32)) + "="},
                     {"459377.1", "=-" + pairs(repeat('u', 8))}} +
             kNotSimple},
        {"enterprise 13 checking by CA only",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.authentication = 13;
             u.encryption = 3;
             u.userID = "me";
             u.userKey = "pw";
             u.innerAuthentication = 1;
             u.serverCertificate = 1;
             u.serverID = "ignored";
         },
         head("0x41", "13", "3") + Entries{{"459377", "6d-65"}, {"459378", "70-77"}, {"459337", "1"}, {"459339", "1"}} +
             kDHCP + kNotSimple},
        {"enterprise 17 with a client certificate",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.authentication = 17;
             u.encryption = 4;
             u.userID = "me";
             u.userKey = "unused";
             u.clientCerIndex = 3;
             u.serverCertificate = 2;
             u.serverID = "srv";
         },
         head("0x41", "17", "4") +
             Entries{{"459377", "6d-65"}, {"459340", "3"}, {"459339", "2"}, {"459338", "73-72-76"}} + kDHCP +
             kNotSimple},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus = std::make_shared<qv::usb::SimBus>(clock);
        auto& m = plug();
        KTRVSettingInfo info = settingFor("A", 1, 1);
        c.set(info);
        EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), 0);
        const auto settings = m.jobs(JobKind::Setting);
        ASSERT_EQ(settings.size(), 1u);
        EXPECT_EQ(settings[0].entries, c.entries);
        // Every line is a DEFAULT line ended by CR LF, framed by the UEL.
        std::string body;
        for (const auto& [id, v] : c.entries) body += "@PJL DEFAULT OBJQVNET=\"" + id + ":" + *v + "\"\r\n";
        EXPECT_EQ(settings[0].frame, kUEL + "@PJL\r\n" + body + kUEL);
        EXPECT_EQ(m.strayBytes(), "");
    }
}

TEST_F(CablewiseSim, SettingsThatCannotBeWrittenSafelyAreNotSent) {
    const SettingCase cases[] = {
        {"address octet past 255",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.isStaticIP = true;
             u.IPAddress = "10.0.0.256";
             u.subnetMask = "255.255.255.0";
             u.gateway = "10.0.0.1";
         },
         {}},
        {"no gateway",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.isStaticIP = true;
             u.IPAddress = "10.0.0.2";
             u.subnetMask = "255.255.255.0";
         },
         {}},
        {"hexadecimal WEP key with a quote",
         [](KTRVSettingInfo& i) {
             auto& u = *i.userSettings;
             u.encryption = 2;
             u.wepKeyType = 1;
             u.networkKey = "a1b2\"3d4e5";
         },
         {}},
        {"MAC address with a quote", [](KTRVSettingInfo& i) { i.deviceInfo->macAddress = "00:80\"\r\n@PJL"; }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus = std::make_shared<qv::usb::SimBus>(clock);
        auto& m = plug();
        KTRVSettingInfo info = settingFor("A", 1, 1);
        c.set(info);
        EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), -1);
        EXPECT_TRUE(m.jobs().empty());
    }
}

// ---------------------------------------------------------------- setting flow

TEST_F(CablewiseSim, StatusIsPolledEveryFifteenSecondsUntilItSaysOne) {
    WirelessScript s;
    s.statusPerAttempt = {"0001"};
    auto& m = plug(s);
    KTRVSettingInfo info = settingFor("Net", 3, 4);
    info.userSettings->networkKey = "passphrase";
    EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), 0);
    const auto polls = m.jobs(JobKind::StatusInquiry);
    ASSERT_EQ(polls.size(), 4u);
    EXPECT_EQ(polls[0].frame, kUEL + "@PJL\r\n@PJL DEFAULT OBJQVNET=\"458867\"\r\n@PJL INQUIRE OBJQVNET\r\n" + kUEL);
    EXPECT_GE(polls[0].at - m.jobs(JobKind::Setting)[0].at, 15s);
    for (std::size_t i = 1; i < polls.size(); ++i) EXPECT_GE(polls[i].at - polls[i - 1].at, 15s);
    EXPECT_EQ(m.jobs(JobKind::ReportInquiry).size(), 0u);
}

TEST_F(CablewiseSim, MixedEncryptionFallsBackToTKIPThenOpenToShared) {
    WirelessScript s;
    s.statusPerAttempt = {"2", "02", "1"};
    auto& m = plug(s);
    KTRVSettingInfo info = settingFor("Net", 1, 4);
    info.userSettings->isEncMixedMode = true;
    EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), 0);
    const auto sent = m.jobs(JobKind::Setting);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].value("458880"), "4");
    EXPECT_EQ(sent[1].value("458880"), "3");
    EXPECT_EQ(sent[1].value("458881"), "1");
    EXPECT_EQ(sent[2].value("458881"), "2");
    // Shared authentication carries the WEP lines, as the fallback always has.
    EXPECT_EQ(sent[2].value("458885"), "1");
    EXPECT_EQ(info.userSettings->encryption, 3);
    EXPECT_EQ(info.userSettings->authentication, 2);
    EXPECT_FALSE(info.userSettings->isEncMixedMode);
    // A digit 2 ends its attempt at once: 1 + 2 + 1 polls.
    EXPECT_EQ(m.jobs(JobKind::StatusInquiry).size(), 4u);
}

TEST_F(CablewiseSim, TwelvePollsOfZeroThenTheReportCodeAndBackToWired) {
    WirelessScript s;
    s.statusPerAttempt = {"0"};
    s.reportCode = "4";
    auto& m = plug(s);
    KTRVSettingInfo info = settingFor("Net", 3, 4);
    EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), 4);
    EXPECT_EQ(m.jobs(JobKind::StatusInquiry).size(), 12u);
    const auto k = kinds();
    ASSERT_GE(k.size(), 2u);
    EXPECT_EQ(k[k.size() - 2], JobKind::ReportInquiry);
    EXPECT_EQ(k.back(), JobKind::BackToWired);
    EXPECT_EQ(m.jobs(JobKind::BackToWired)[0].frame,
              kUEL + "@PJL\r\n@PJL DEFAULT OBJQVNET=\"459138.2:0\"\r\n@PJL DEFAULT OBJQVNET=\"459138.1:1\"\r\n" + kUEL);
    EXPECT_EQ(m.jobs(JobKind::ReportInquiry)[0].frame,
              kUEL + "@PJL\r\n@PJL DEFAULT OBJQVNET=\"459619\"\r\n@PJL INQUIRE OBJQVNET\r\n" + kUEL);
    int fifteens = 0;
    for (auto d : clock.sleeps()) fifteens += d == 15s;
    EXPECT_EQ(fifteens, 12);
}

TEST_F(CablewiseSim, ReportCodesAndWhenTheMachineGoesBackToWired) {
    struct Case {
        const char* name;
        std::function<void(WirelessScript&)> script;
        bool advanced;
        std::int32_t result;
        bool backToWired;
    } cases[] = {
        {"a code", [](WirelessScript& s) { s.reportCode = "5"; }, false, 5, true},
        {"a code for a typed network", [](WirelessScript& s) { s.reportCode = "5"; }, true, 5, false},
        {"-1 from the machine", [](WirelessScript& s) { s.reportCode = "-1"; }, false, -1, false},
        {"an empty code", [](WirelessScript& s) { s.reportCode = ""; }, false, -1, false},
        {"not a number", [](WirelessScript& s) { s.reportCode = "E1"; }, false, -1, false},
        {"a short answer",
         [](WirelessScript& s) { s.raw[JobKind::ReportInquiry] = {"@PJL INQUIRE OBJQVNET\r\n\"4596\"\r\n\f"}; }, false,
         -1, false},
        {"0 after failed attempts is no success", [](WirelessScript& s) { s.reportCode = "0"; }, false, -1, false},
        {"no report answer", [](WirelessScript& s) { s.silent = {JobKind::ReportInquiry}; }, false, -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus = std::make_shared<qv::usb::SimBus>(clock);
        WirelessScript s;
        s.statusPerAttempt = {"3"};
        c.script(s);
        auto& m = plug(s);
        KTRVSettingInfo info = settingFor("Net", 3, 4);
        info.isAdvanced = c.advanced;
        EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), c.result);
        EXPECT_EQ(m.jobs(JobKind::ReportInquiry).size(), 1u);
        EXPECT_EQ(m.jobs(JobKind::BackToWired).size(), c.backToWired ? 1u : 0u);
    }
}

TEST_F(CablewiseSim, StatusAnswers) {
    struct Case {
        const char* name;
        std::deque<std::string> raw;
        std::int32_t result;
        std::size_t polls;
    } cases[] = {
        {"a status without quotes is no answer", {"@PJL INQUIRE OBJQVNET\r\n458867:1\r\n\f"}, -1, 1},
        {"a letter reads as 0", {"@PJL INQUIRE OBJQVNET\r\n\"458867:x\"\r\n\f"}, 0, 2},
        {"an empty value reads as 0", {"@PJL INQUIRE OBJQVNET\r\n\"\"\r\n\f"}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus = std::make_shared<qv::usb::SimBus>(clock);
        WirelessScript s;
        s.raw[JobKind::StatusInquiry] = c.raw;  // then the scripted "1"
        auto& m = plug(s);
        KTRVSettingInfo info = settingFor("Net", 3, 4);
        EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), c.result);
        EXPECT_EQ(m.jobs(JobKind::StatusInquiry).size(), c.polls);
    }
}

TEST_F(CablewiseSim, AMachineThatStopsAnsweringGivesNoAnswer) {
    WirelessScript s;
    s.silent = {JobKind::StatusInquiry};
    auto& m = plug(s);
    KTRVSettingInfo info = settingFor("Net", 1, 1);
    EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), -1);
    EXPECT_EQ(m.jobs(JobKind::Setting).size(), 1u);  // no fallback without an answer
    EXPECT_TRUE(logged("! Getting data is time out"));
}

TEST_F(CablewiseSim, StaleAnswersAreDrainedBeforeAnInquiry) {
    MachineModel model = wirelessModel();
    model.staleBytes = "@PJL INQUIRE OBJQVNET\r\n\"458867:2\"\r\n\f";
    auto& m = plug({}, model);
    KTRVSettingInfo info = settingFor("Net", 3, 4);
    EXPECT_EQ(tool()->setAndGetStatusWirelessNetworkSetting(info), 0);
    EXPECT_EQ(m.jobs(JobKind::StatusInquiry).size(), 1u);
}

TEST_F(CablewiseSim, SecretsAreNeverLogged) {
    // Every failure the tool logs, with secrets in every field.
    WirelessScript s;
    s.statusPerAttempt = {"0"};
    s.silent = {JobKind::ReportInquiry};
    plug(s);
    KTRVSettingInfo info = settingFor("SecretNet", 15, 4);
    auto& u = *info.userSettings;
    u.networkKey = "NetworkKeySecret";
    u.userID = "UserSecret";
    u.userKey = "PasswordSecret";
    u.serverID = "ServerSecret";
    u.serverCertificate = 2;
    auto t = tool();
    EXPECT_EQ(t->setAndGetStatusWirelessNetworkSetting(info), -1);
    sim->setWritesTimeOut(true);
    EXPECT_EQ(t->setAndGetStatusWirelessNetworkSetting(info), -1);
    const auto lines = logLines();
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        EXPECT_EQ(l.rfind("! ", 0) == 0 || l.rfind(" ! ", 0) == 0, true) << l;
        for (const std::string& secret :
             {std::string("Secret"), pairs("Secret"), std::string("458877"), std::string("OBJQVNET")})
            EXPECT_EQ(l.find(secret), std::string::npos) << l;
    }
}

TEST_F(CablewiseSim, TheFacadeHandsOnTheResultsAsValues) {
    WirelessScript s;
    s.statusPerAttempt = {"3"};
    s.reportCode = "6";
    plug(s);
    KTRVSetupMachineController c(kModel, env());
    std::int32_t start = -1;
    auto scan = c.getWirelessNetworkScanDataArray(start);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->at(0).contains("459329"));
    KTRVSettingInfo info = settingFor("Net", 3, 4);
    EXPECT_EQ(c.setAndGetStatusWirelessNetworkSetting(info), Value(6));
}

}  // namespace
}  // namespace cwtest
