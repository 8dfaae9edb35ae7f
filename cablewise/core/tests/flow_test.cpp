// The tool's pages and window flow against a fake view and a fake machine.
#include "FakeView.h"

#include "qv/cablewise/KTRVCommandLine.h"
#include "qv/cablewise/KTRVTranslate.h"

#include <sys/stat.h>

namespace cwflow {
namespace {

// ------------------------------------------------------------ command line

struct ArgCase {
    std::vector<std::string> args;
    std::optional<std::string> model;
    bool title, debug, kite;
    std::optional<double> x, y;
};

TEST(CommandLine, ArgumentsAreMatchedWholeOrByTheirBeginning) {
    const ArgCase cases[] = {
        {{"-modelQV-W3000"}, "QV-W3000", false, false, false, {}, {}},
        {{"-model"}, "", false, false, false, {}, {}},
        {{}, {}, false, false, false, {}, {}},
        {{"-modelA", "-modelB", "-title", "-kite"}, "A", true, false, true, {}, {}},
        {{"-model", "QV"}, "", false, false, false, {}, {}},
        {{"-titles", "-debugX", "-debug"}, {}, false, true, false, {}, {}},
        // The character after the switch is skipped: -x100 reads "00".
        {{"-x100", "-y:250.5"}, {}, false, false, false, 0.0, 250.5},
        {{"-x:100", "-x:5"}, {}, false, false, false, 100.0, {}},
        {{"-x", "-y"}, {}, false, false, false, {}, {}},
        {{"-x:nan", "-y:1e300"}, {}, false, false, false, 0.0, 1e6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const auto a = parseArguments(c.args);
        EXPECT_EQ(a.model, c.model);
        EXPECT_EQ(a.title, c.title);
        EXPECT_EQ(a.debug, c.debug);
        EXPECT_EQ(a.kite, c.kite);
        EXPECT_EQ(a.x, c.x);
        EXPECT_EQ(a.y, c.y);
    }
}

TEST(Help, LanguageFolderFromThePreferredLanguages) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"de_DE", "de"}, "ger"},
        {{"de"}, "ger"},
        {{"zh_Hans"}, "chn"},
        {{"zh-Hans"}, "chn"},
        {{"zh_TW", "zh_Hant"}, "cht"},
        {{"pt_PT", "pt"}, "por"},
        {{"pt_BR", "pt"}, "ptb"},
        {{"xx_YY"}, "eng"},
        {{}, "eng"},
        {{"ja_JP", "ja", "de"}, "jpn"},
        {{"sr", "de"}, "eng"},
        {{"nb_NO", "nb"}, "nor"},
    };
    for (const auto& [prefs, folder] : cases)
        EXPECT_EQ(KTRVHelpLanguage(prefs), folder) << testing::PrintToString(prefs);
}

// ------------------------------------------------------------ history

// Back and Next from a start, the history and the status at the end.
TEST_F(Flow, WithoutTitleTheHistoryBeginsAt301AndBackLeavesWithStatus3) {
    writeFile(settingsXml("x", "bogus", "none", ""));
    start();
    EXPECT_EQ(window->history(), std::vector<std::string>{"KTRV301"});
    EXPECT_EQ(machine.scanCount, 1);
    EXPECT_EQ(view.progress, std::vector<std::string>{KTRVText("WS05030010")});
    back();
    EXPECT_EQ(status(), kKTRVExitBack);
    EXPECT_EQ(view.terminated, std::vector<int>{3});
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Flow, WithTitleBackOn301ReturnsTo101WhereBackIsHidden) {
    start(true);
    EXPECT_EQ(now(), "KTRV101");
    EXPECT_FALSE(window->back.shown);
    EXPECT_FALSE(window->help.shown);
    EXPECT_TRUE(window->next.shown && window->next.enabled && window->cancel.shown);
    next();
    EXPECT_EQ(window->history(), (std::vector<std::string>{"KTRV101", "KTRV301"}));
    EXPECT_TRUE(window->back.shown);
    back();
    EXPECT_FALSE(status());
    EXPECT_EQ(window->history(), std::vector<std::string>{"KTRV101"});
    EXPECT_EQ(view.shown.back(), "KTRV101");
}

TEST_F(Flow, BackOn301AfterPage202Or403EndsTheTool) {
    // 301 -> 202 (usable file) -> choose by hand -> 301: Back ends.
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    start();
    EXPECT_EQ(now(), "KTRV202");
    window->choiceChosen("mUseOption", 1);
    next();
    EXPECT_EQ(window->history(), (std::vector<std::string>{"KTRV301", "KTRV202", "KTRV301"}));
    EXPECT_EQ(machine.scanCount, 1);  // no scan from 202
    back();
    EXPECT_EQ(status(), 3);
}

TEST_F(Flow, BackOn301After403EndsTheTool) {
    machine.results = {7};
    start(true);
    next();
    choose(1);  // Home, personal
    next();
    EXPECT_EQ(now(), "KTRV302");
    type("key", "correct horse");
    next();
    EXPECT_EQ(now(), "KTRV401");
    next();
    EXPECT_EQ(now(), "KTRV403");
    next();
    EXPECT_EQ(now(), "KTRV301");
    EXPECT_EQ(machine.scanCount, 2);  // a failure from 401 scans again
    back();
    EXPECT_EQ(status(), 3);
}

TEST_F(Flow, From401To402AndBackLeavesOne401Entry) {
    start();
    choose(1);
    next();
    type("key", "correct horse");
    next();
    click("ipButton");
    EXPECT_EQ(now(), "KTRV402");
    next();
    EXPECT_EQ(window->history(), (std::vector<std::string>{"KTRV301", "KTRV302", "KTRV401"}));
    back();
    EXPECT_EQ(now(), "KTRV302");
    EXPECT_EQ(control("key").text, "correct horse");  // the page comes back as it was left
}

TEST_F(Flow, InDebugModeBackOn301NeverEndsTheTool) {
    start(false, true);
    EXPECT_EQ(now(), "KTRV101");
    next();
    EXPECT_EQ(now(), "KTRV301");
    back();
    EXPECT_FALSE(status());
    EXPECT_EQ(now(), "KTRV101");
}

TEST_F(Flow, CancelResumesOrExitsWithStatus2) {
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    start(true);
    view.answers = {0};
    window->cancelSetting();
    EXPECT_FALSE(status());
    EXPECT_EQ(view.dialogs.back().code, 9901);
    EXPECT_EQ(view.dialogs.back().buttons, (std::vector<std::string>{KTRVText("WS99010090"), KTRVText("WS99010030")}));
    view.answers = {1};
    window->cancelSetting();
    EXPECT_EQ(status(), 2);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Flow, ClosingTheWindowDeletesTheSettingsFileAndEndsWith0) {
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    start(true);
    window->windowClosed();
    EXPECT_EQ(status(), 0);
    EXPECT_FALSE(std::filesystem::exists(file()));
    window->windowClosed();  // once only
    EXPECT_EQ(view.terminated, std::vector<int>{0});
}

TEST_F(Flow, HelpOpensThePageFileInTheLanguageFolder) {
    std::filesystem::create_directories(root / "help" / "eng");
    std::ofstream(root / "help" / "eng" / "help_available_networks.html") << "<p>help</p>";
    start();
    window->showHelp();
    ASSERT_EQ(view.help.size(), 1u);
    EXPECT_EQ(view.help[0], root / "help" / "eng" / "help_available_networks.html");
    click("helpButton");  // its file is missing: nothing opens
    EXPECT_EQ(view.help.size(), 1u);
}

// ------------------------------------------------------------ settings file

struct FileCase {
    std::string name;
    std::string xml;
    bool usable;
    int encryption, authentication;
    bool mixed;
    std::string key;
    int wepSize, wepType;
};

TEST_F(Flow, SettingsFileUsabilityAndRecord) {
    const std::string hex64(64, 'a');
    std::string hex63bad = std::string(63, 'a') + "g";
    const FileCase cases[] = {
        {"aes64hex", settingsXml("Net", "WPAWPA2", "AES", hex64), true, 4, 3, false, hex64, 0, 0},
        {"aes64bad", settingsXml("Net", "WPAWPA2", "AES", hex63bad), false, 0, 0, false, "", 0, 0},
        {"mixed", settingsXml("Net", "WPAWPA2", "TKIP/AES", "passphrase"), true, 4, 3, true, "passphrase", 0, 0},
        {"wep10", settingsXml("Net", "open", "WEP", "0123456789"), true, 2, 1, false, "0123456789", 1, 1},
        {"wep13", settingsXml("Net", "shared", "WEP", "abcdefghijklm"), true, 2, 2, false, "abcdefghijklm", 2, 2},
        {"wep7", settingsXml("Net", "open", "WEP", "abcdefg"), false, 0, 0, false, "", 0, 0},
        {"noneWPA", settingsXml("Net", "WPAWPA2", "none", ""), true, 1, 3, false, "", 0, 0},
        {"wepWPA", settingsXml("Net", "WPAWPA2", "WEP", "x"), true, 2, 3, false, "x", 0, 0},
        {"name64", settingsXml(std::string(64, 'n'), "open", "none", ""), true, 1, 1, false, "", 0, 0},
        {"name65", settingsXml(std::string(65, 'n'), "open", "none", ""), false, 0, 0, false, "", 0, 0},
        {"nonASCII", settingsXml("Caf\xc3\xa9", "open", "none", ""), false, 0, 0, false, "", 0, 0},
        {"trailingBlank", settingsXml("Net", "open ", "none", ""), false, 0, 0, false, "", 0, 0},
        {"badEnc", settingsXml("Net", "open", "WPA3", ""), false, 0, 0, false, "", 0, 0},
        {"oddKey",
         "<APSetting><SSID>N</SSID><Authentication>open</Authentication><Encryption>none</Encryption>"
         "<KeyMaterial>abc</KeyMaterial></APSetting>",
         false, 0, 0, false, "", 0, 0},
        {"noKeyElement",
         "<APSetting><SSID>N</SSID><Authentication>open</Authentication><Encryption>none"
         "</Encryption></APSetting>",
         false, 0, 0, false, "", 0, 0},
        {"notXML", "<APSetting><SSID>N</SSID>", false, 0, 0, false, "", 0, 0},
        {"emptyName", settingsXml("", "open", "none", ""), false, 0, 0, false, "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KTRVSettingInfo info;
        writeFile(c.xml);
        EXPECT_EQ(readPCSetting(folder, info), c.usable);
        const auto& u = *info.userSettings;
        // An unusable file leaves the record as it was, the first steps included.
        EXPECT_EQ(u.encryption, c.encryption);
        EXPECT_EQ(u.authentication, c.authentication);
        EXPECT_EQ(u.isEncMixedMode, c.mixed);
        EXPECT_EQ(u.networkKey, c.key);
        EXPECT_EQ(u.wepKeySize, c.wepSize);
        EXPECT_EQ(u.wepKeyType, c.wepType);
        if (!c.usable) EXPECT_EQ(u.ssid, "");
    }
}

TEST_F(Flow, AnUnusableFileKeepsWhatTheRecordHeld) {
    KTRVSettingInfo info;
    info.userSettings->ssid = "Kept";
    info.userSettings->encryption = 3;
    info.userSettings->authentication = 3;
    info.userSettings->networkKey = "kept-key";
    writeFile(settingsXml("New", "WPAWPA2", "TKIP/AES", "short"));  // passphrase too short, found last
    EXPECT_FALSE(readPCSetting(folder, info));
    EXPECT_EQ(info.userSettings->ssid, "Kept");
    EXPECT_EQ(info.userSettings->encryption, 3);
    EXPECT_FALSE(info.userSettings->isEncMixedMode);
    EXPECT_EQ(info.userSettings->networkKey, "kept-key");
}

TEST_F(Flow, NamesWithMarkupCharactersReadBackUnchanged) {
    KTRVSettingInfo info;
    writeFile(settingsXml("A&B <Home>", "WPAWPA2", "AES", "p&ss<word>"));
    ASSERT_TRUE(readPCSetting(folder, info));
    EXPECT_EQ(info.userSettings->ssid, "A&B <Home>");
    EXPECT_EQ(info.userSettings->networkKey, "p&ss<word>");
}

TEST_F(Flow, OnlyAPrivateFolderAndARegularFileAreRead) {
    const std::string good = settingsXml("Net", "open", "none", "");
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"folder 0755", [&] { ::chmod(folder.c_str(), 0755); }},
        {"folder 0770", [&] { ::chmod(folder.c_str(), 0770); }},
        {"file is a link",
         [&] {
             std::ofstream(root / "elsewhere.xml") << good;
             std::filesystem::remove(file());
             std::filesystem::create_symlink(root / "elsewhere.xml", file());
         }},
        {"folder is a link",
         [&] {
             std::filesystem::rename(folder, root / "real");
             std::filesystem::create_directory_symlink(root / "real", folder);
         }},
        {"file is a folder",
         [&] {
             std::filesystem::remove(file());
             std::filesystem::create_directory(file());
         }},
        {"file is a pipe",
         [&] {
             std::filesystem::remove(file());
             ::mkfifo(file().c_str(), 0600);
         }},
        {"no file", [&] { std::filesystem::remove(file()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::remove_all(root / "real", ec);
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        writeFile(good);
        KTRVSettingInfo probe;
        ASSERT_TRUE(readPCSetting(folder, probe));
        c.arrange();
        KTRVSettingInfo info;
        EXPECT_FALSE(readPCSetting(folder, info));
        EXPECT_EQ(info.userSettings->ssid, "");
    }
}

TEST_F(Flow, AUsableFileLeadsTo202AfterTheFirstScanOnly) {
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    start();
    EXPECT_EQ(now(), "KTRV202");
    EXPECT_EQ(control("mName").text, "Home");
    EXPECT_FALSE(window->back.shown);
    // A failed first scan forgets the file.
    FlowRig other;
    other.writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    other.machine.scans = {std::nullopt, defaultScan()};
    other.start();
    EXPECT_EQ(other.now(), "KTRV301");
    EXPECT_EQ(other.view.dialogCodes(), std::vector<int>{9903});
    EXPECT_FALSE(other.window->next.enabled);
    EXPECT_FALSE(other.control("advanced").enabled);
    other.click("refresh");
    EXPECT_EQ(other.now(), "KTRV301");
    EXPECT_TRUE(other.window->next.enabled);
}

// ------------------------------------------------------------ page 301

TEST_F(Flow, TheListSkipsSetupAndRepeatsAndKeepsScanOrder) {
    machine.scans = {
        scanOf(deviceRecord(), {network("SETUP", 5, 1, 1, 4, 1, 1, 1, 1), network("B", 4, 1, 6, 6, 2, 2, 3, 4),
                                network("B", 4, 1, 6, 6, 2, 2, 3, 4), network("A", 1, 2, 3, 0, 1, 1, 1, 1),
                                network("B", 5, 1, 11, 2, 2, 2, 3, 4)})};
    start();
    const auto& rows = control("table").rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][1].text, "B");
    EXPECT_EQ(rows[0][3].text, "UnKnown");  // mode 4
    EXPECT_EQ(rows[0][4].image, "");        // signal 6
    EXPECT_EQ(rows[0][0].image, "accesspoint.gif");
    EXPECT_EQ(rows[1][1].text, "A");
    EXPECT_EQ(rows[1][0].image, "adhoc.gif");
    EXPECT_EQ(rows[1][3].text, KTRVText("WS05040110"));
    EXPECT_EQ(rows[1][4].image, "wavepower01.gif");
    EXPECT_EQ(rows[2][2].text, "11");
    EXPECT_EQ(rows[2][4].image, "wavepower03.gif");
    EXPECT_EQ(control("table").selected, 0);
    EXPECT_EQ(window->firstResponder, "table");
}

TEST_F(Flow, AnUnencryptedNetworkAsksFirstAndLeadsTo401) {
    start();
    choose(0);
    view.answers = {1};  // Cancel
    next();
    EXPECT_EQ(now(), "KTRV301");
    EXPECT_EQ(view.dialogs.back().code, 9902);
    EXPECT_NE(view.dialogs.back().label.find("Open"), std::string::npos);
    view.answers = {0};
    next();
    EXPECT_EQ(now(), "KTRV401");
    EXPECT_TRUE(window->settingInfo().isSimpleWiz);
    EXPECT_EQ(user().authentication, 1);
    EXPECT_FALSE(control("authLabel").visible);  // chosen from the list, class 1: no method rows
}

TEST_F(Flow, AClass3NetworkWithoutEnterpriseMethodsLeadsTo302) {
    machine.scans = {scanOf(deviceRecord("7"), {network("Corp", 5, 1, 11, 3, 3, 2, 3, 4)})};
    start();
    next();
    EXPECT_EQ(now(), "KTRV302");
    EXPECT_EQ(user().authentication, 0);
    EXPECT_TRUE(window->settingInfo().isSimpleWiz);
}

TEST_F(Flow, TheSameNetworkAgainKeepsItsKeyAnotherEmptiesIt) {
    start();
    choose(1);
    next();
    type("key", "correct horse");
    next();
    back();
    back();
    EXPECT_EQ(now(), "KTRV301");
    choose(1);
    next();
    EXPECT_EQ(control("key").text, "correct horse");
    back();
    choose(2);  // Corp, enterprise
    next();
    EXPECT_EQ(now(), "KTRV303");
    EXPECT_EQ(user().networkKey, "");
    EXPECT_EQ(user().ssid, "Corp");
}

// ------------------------------------------------------------ keys

TEST_F(Flow, KeysTypedOn302AndTheDialogCode) {
    struct KeyCase {
        int encryption;
        std::string key;
        int code;  // -1 passes
    };
    const KeyCase cases[] = {
        {2, "abcde", -1},
        {2, "abcdefghijklm", -1},
        {2, "123456789G", 1},
        {2, "0123456789abcdef0123456789", -1},
        {2, "1234", 0},
        {2, "123456", 0},
        {4, "1234567", 2},
        {4, "12345678", -1},
        {4, std::string(63, 'p'), -1},
    };
    machine.scans = {
        scanOf(deviceRecord(), {network("Wep", 5, 1, 1, 4, 1, 2, 1, 2), network("Wpa", 5, 1, 1, 4, 2, 2, 3, 4)})};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        choose(c.encryption == 2 ? 0 : 1);
        next();
        ASSERT_EQ(now(), "KTRV302");
        type("key", c.key);
        const auto before = view.dialogs.size();
        next();
        if (c.code < 0) {
            EXPECT_EQ(now(), "KTRV401");
            EXPECT_EQ(view.dialogs.size(), before);
            back();
        } else {
            EXPECT_EQ(now(), "KTRV302");
            ASSERT_EQ(view.dialogs.size(), before + 1);
            EXPECT_EQ(view.dialogs.back().code, 9904);
            EXPECT_EQ(view.dialogs.back().heading, KTRVInvalidKeyDialog(c.code).heading);
            EXPECT_EQ(control("key").text, c.key);
        }
        back();
    }
}

TEST(Formatter, LengthsAndCharacters) {
    const std::string kana = "\xe3\x81\x82";  // three bytes
    std::string k21;
    for (int i = 0; i < 21; ++i) k21 += kana;
    const KTRVInputFormatter utf8{64, KTRVInputFormatter::kUTF8Bytes}, ascii{63, KTRVInputFormatter::kASCII};
    EXPECT_TRUE(utf8.isPartialStringValid("", k21));
    EXPECT_FALSE(utf8.isPartialStringValid(k21, k21 + kana));
    EXPECT_TRUE(utf8.isPartialStringValid("", std::string(64, 'a')));
    EXPECT_FALSE(utf8.isPartialStringValid("", std::string(65, 'a')));
    EXPECT_TRUE(ascii.isPartialStringValid("abc", "abXc"));
    EXPECT_FALSE(ascii.isPartialStringValid("abc",
                                            "ab\xc3\xa9"
                                            "c"));
    EXPECT_TRUE(
        ascii.isPartialStringValid("ab\xc3\xa9"
                                   "c",
                                   "ab\xc3\xa9"));  // deleting inserts nothing
    EXPECT_FALSE(ascii.isPartialStringValid("", std::string(64, 'a')));
    const KTRVInputFormatter other{10, 7};
    EXPECT_FALSE(other.isPartialStringValid("", "a"));
}

// ------------------------------------------------------------ 306, 303, 304, 305

TEST_F(Flow, TheChannelMenuOfATypedNetwork) {
    machine.scans = {
        scanOf(deviceRecord("1f047", "2", 0, "1;3;4-8;11;12;9-7"), {network("A", 5, 1, 1, 4, 2, 2, 3, 4)})};
    start();
    click("advanced");
    EXPECT_EQ(now(), "KTRV306");
    EXPECT_EQ(control("channel").items, (std::vector<std::string>{"1", "3", "4", "5", "6", "7", "8", "11", "12"}));
    EXPECT_FALSE(control("channel").enabled);
    EXPECT_FALSE(window->next.enabled);
    EXPECT_TRUE(type("name", "Typed"));
    EXPECT_FALSE(type("name", "Typ\xc3\xa9"));
    EXPECT_FALSE(type("name", std::string(33, 'x')));
    EXPECT_TRUE(window->next.enabled);
    window->boxChecked("adhoc", true);
    EXPECT_TRUE(control("channel").enabled);
    window->menuChosen("channel", 4);
    next();
    EXPECT_EQ(now(), "KTRV303");
    EXPECT_EQ(user().channel, 6);
    EXPECT_EQ(user().wlanCommMode, 2);
    EXPECT_EQ(user().wlanMode, 5);
    // Ad hoc: only method 1.
    EXPECT_EQ(control("auth").items, std::vector<std::string>{KTRVText("WS99020100")});
}

TEST_F(Flow, AnEmptyMethodMenuLeadsTo304WithNothingChosen) {
    machine.scans = {scanOf(deviceRecord("1000", "0"), {network("A", 5, 1, 1, 4, 2, 2, 3, 4)})};
    start();
    click("advanced");
    type("name", "Typed");
    window->boxChecked("adhoc", true);
    next();
    EXPECT_TRUE(control("auth").items.empty());
    EXPECT_TRUE(window->next.enabled);
    next();
    EXPECT_EQ(now(), "KTRV304");
    EXPECT_EQ(user().authentication, 0);
    EXPECT_EQ(user().encryption, 0);
    // No CA certificates: no check only.
    EXPECT_EQ(control("server").items, std::vector<std::string>{KTRVText("WS44000051")});
    next();
    EXPECT_EQ(user().serverCertificate, 0);
}

TEST_F(Flow, EnterpriseTourKeepsWhatWasTypedOnTheWayBack) {
    start();
    choose(2);  // Corp, class 3
    next();
    EXPECT_EQ(now(), "KTRV303");
    EXPECT_EQ(control("auth").selected, 1);  // method 13
    EXPECT_EQ(control("inner").items.size(), 3u);
    window->menuChosen("auth", 0);  // method 7
    EXPECT_FALSE(control("inner").enabled);
    EXPECT_FALSE(control("innerLabel").enabled);
    EXPECT_FALSE(control("key").enabled);
    next();
    EXPECT_EQ(now(), "KTRV305");
    type("userID", "alice");
    EXPECT_FALSE(window->next.enabled);
    type("password", "pw");
    EXPECT_TRUE(window->next.enabled);
    next();
    EXPECT_EQ(now(), "KTRV401");
    EXPECT_TRUE(control("authLabel").visible);
    EXPECT_EQ(control("mAuthMethodValue").text, KTRVText("WS99020160"));
    EXPECT_FALSE(control("innerLabel").visible);
    EXPECT_EQ(control("mEncMethodValue").y, 70);
    back();
    back();
    EXPECT_EQ(now(), "KTRV303");
    next();
    EXPECT_EQ(now(), "KTRV305");
    EXPECT_EQ(control("userID").text, "alice");
    EXPECT_EQ(control("password").text, "pw");
}

TEST_F(Flow, ClientCertificatesAndTheServerID) {
    const std::string name = KTRVTranslate::hex("Zertifikat");
    machine.scans = {
        scanOf(deviceRecord("1f047", "1", 1), {network("Corp", 5, 1, 11, 3, 3, 2, 3, 4),
                                               Value::dict({{"LCE", "VCE"}, {"459331.*", "42"}, {"459332.*", name}})})};
    start();
    next();
    window->menuChosen("auth", 4);  // 17
    next();
    EXPECT_EQ(now(), "KTRV304");
    EXPECT_EQ(control("client").items, std::vector<std::string>{"1.Zertifikat"});
    EXPECT_EQ(control("server").items.size(), 3u);
    window->menuChosen("server", 2);
    EXPECT_FALSE(window->next.enabled);
    EXPECT_TRUE(type("serverID", "radius.example"));
    EXPECT_TRUE(window->next.enabled);
    next();
    EXPECT_EQ(user().clientCerIndex, 42);
    EXPECT_EQ(user().serverCertificate, 2);
    EXPECT_EQ(user().serverID, "radius.example");
    EXPECT_EQ(now(), "KTRV305");
    EXPECT_FALSE(control("password").enabled);
    type("userID", "bob");
    EXPECT_TRUE(window->next.enabled);
}

// ------------------------------------------------------------ 401, 402

TEST_F(Flow, ConfirmationOfATypedAdHocNetwork) {
    start();
    click("advanced");
    type("name", "");
    next();  // refused: Next is disabled
    type("name", "");
    window->boxChecked("adhoc", true);
    window->menuChosen("channel", 3);  // 5
    type("name", "Cafe");
    next();
    window->menuChosen("auth", 0);
    window->menuChosen("enc", 0);  // none
    next();
    EXPECT_EQ(now(), "KTRV401");
    EXPECT_EQ(control("mCommModeValue").text, KTRVText("WS07000080") + "(" + KTRVText("WS07000220") + " 5)");
    EXPECT_EQ(control("mSSIDNameValue").text, "Cafe");
    EXPECT_EQ(control("mIPAddressValue").text, KTRVText("WS07000150"));
    EXPECT_EQ(control("ipLabel").y, 190);
}

TEST_F(Flow, OctetFieldsMoveTheFocusAndClampAt255) {
    start();
    choose(1);
    next();
    type("key", "correct horse");
    next();
    click("ipButton");
    window->choiceChosen("mIPAddressConfRadioButton", 1);
    EXPECT_FALSE(window->next.enabled);
    EXPECT_EQ(window->firstResponder, "mIPAddress1");
    struct Step {
        std::string field, text, expect, focus;
    };
    // A value below 100 leaves the focus in its field.
    const Step steps[] = {
        {"mIPAddress1", "1", "1", "mIPAddress1"},     {"mIPAddress1", "19", "19", "mIPAddress1"},
        {"mIPAddress1", "192", "192", "mIPAddress2"}, {"mIPAddress2", "3", "3", "mIPAddress2"},
        {"mIPAddress2", "30", "30", "mIPAddress2"},   {"mIPAddress2", "300", "255", "mIPAddress3"},
        {"mIPAddress3", "99", "99", "mIPAddress3"},   {"mIPAddress4", "010", "010", "mIPAddress4"},
        {"mGateway4", "100", "100", "next"},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.field + "=" + s.text);
        window->firstResponder = s.field;
        EXPECT_TRUE(type(s.field, s.text));
        EXPECT_EQ(control(s.field).text, s.expect);
        EXPECT_EQ(window->firstResponder, s.focus);
    }
    EXPECT_FALSE(type("mIPAddress3", "9a"));
    EXPECT_FALSE(type("mIPAddress3", "1234"));
    for (const auto& [f, v] : std::vector<std::pair<std::string, std::string>>{{"mSubnetMask1", "255"},
                                                                               {"mSubnetMask2", "255"},
                                                                               {"mSubnetMask3", "255"},
                                                                               {"mSubnetMask4", "0"},
                                                                               {"mGateway1", "192"},
                                                                               {"mGateway2", "168"},
                                                                               {"mGateway3", "1"}})
        type(f, v);
    EXPECT_TRUE(window->next.enabled);
    next();
    EXPECT_EQ(now(), "KTRV401");
    EXPECT_EQ(user().IPAddress, "192.255.99.10");
    EXPECT_EQ(user().subnetMask, "255.255.255.0");
    EXPECT_EQ(user().gateway, "192.168.1.100");
    EXPECT_EQ(control("mIPAddressValue").text, "192.255.99.10\n255.255.255.0\n192.168.1.100");
    EXPECT_EQ(control("ipLabel").height, 66);
    // Automatic again: the fields keep their text, disabled; the record's addresses go.
    click("ipButton");
    window->choiceChosen("mIPAddressConfRadioButton", 0);
    EXPECT_FALSE(control("mIPAddress1").enabled);
    EXPECT_EQ(control("mIPAddress1").text, "192");
    EXPECT_FALSE(type("mIPAddress1", "10"));
    next();
    EXPECT_FALSE(user().isStaticIP);
    EXPECT_EQ(user().IPAddress, "");
}

// ------------------------------------------------------------ results

TEST_F(Flow, SettingResultsOn401) {
    writeFile(settingsXml("x", "bogus", "none", ""));
    machine.results = {-1, 0};
    start();
    choose(1);
    next();
    type("key", "correct horse");
    next();
    next();
    EXPECT_EQ(now(), "KTRV401");
    EXPECT_EQ(view.dialogs.back().code, 9903);
    EXPECT_EQ(view.progress.back(), KTRVText("WS08010010"));
    EXPECT_FALSE(status());
    next();
    EXPECT_EQ(status(), 1);
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_EQ(machine.sent.size(), 2u);
    EXPECT_EQ(machine.sent[1].ssid, "Home");
    EXPECT_EQ(machine.sent[1].networkKey, "correct horse");
    EXPECT_EQ(machine.sent[1].authentication, 3);
    EXPECT_EQ(machine.sent[1].encryption, 4);
}

TEST_F(Flow, AResultOf0On202EndsWithStatus1AndDeletesTheFile) {
    writeFile(settingsXml("Home", "WPAWPA2", "TKIP/AES", "secret-pass"));
    machine.results = {0};
    start();
    next();
    EXPECT_EQ(status(), 1);
    EXPECT_FALSE(std::filesystem::exists(file()));
    ASSERT_EQ(machine.sent.size(), 1u);
    const auto& s = machine.sent[0];
    EXPECT_EQ(s.ssid, "Home");
    EXPECT_EQ(s.networkKey, "secret-pass");
    EXPECT_TRUE(s.isEncMixedMode);
    EXPECT_EQ(s.wlanCommMode, 1);
    EXPECT_EQ(s.wlanMode, 1);  // "1f047" lacks bit 0x10
    EXPECT_EQ(s.channel, 0);
    EXPECT_FALSE(machine.sentSimple[0]);
}

TEST_F(Flow, AFailureFrom202ComesBackTo301WithoutAScan) {
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    machine.results = {7};
    start();
    next();
    EXPECT_EQ(now(), "KTRV403");
    EXPECT_EQ(window->next.title, KTRVText("WS99010150"));
    const std::string text = control("mText").text;
    EXPECT_NE(text.find("\n\t" + KTRVText("WS46000280") + "00:80:92:aa:bb:cc\n"), std::string::npos);
    next();
    EXPECT_EQ(now(), "KTRV301");
    EXPECT_EQ(machine.scanCount, 1);
    EXPECT_EQ(control("table").rows.size(), 3u);
    EXPECT_EQ(window->next.title, KTRVText("WS99010050"));
    EXPECT_EQ(user().ssid, "");
    EXPECT_FALSE(window->settingInfo().isUsePCSetting);
}

TEST_F(Flow, ReportTextsByCode) {
    const std::pair<int, std::string> cases[] = {
        {3, KTRVText("WS46000330") + "\n\n" + KTRVText("WS46000340") + "\n\n" + KTRVText("WS46000350")},
        {4, KTRVText("WS46000430") + "\n\n" + KTRVText("WS46000440")},
        {6, KTRVText("WS46000630") + "\n\n" + KTRVText("WS46000640")},
    };
    for (const auto& [code, text] : cases) {
        FlowRig f;
        f.machine.results = {code};
        f.start();
        f.choose(1);
        f.next();
        f.type("key", "correct horse");
        f.next();
        f.next();
        EXPECT_EQ(f.now(), "KTRV403");
        EXPECT_EQ(f.control("mText").text, text);
    }
}

TEST_F(Flow, DebugTourRunsEveryPageAndEndsWithStatus1) {
    writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    start(false, true);
    std::vector<std::string> codes{now()};
    for (int i = 0; i < 20 && !status(); ++i) {
        next();
        if (!status()) codes.push_back(now());
    }
    EXPECT_EQ(codes, (std::vector<std::string>{"KTRV101", "KTRV301", "KTRV306", "KTRV302", "KTRV303", "KTRV304",
                                               "KTRV305", "KTRV401", "KTRV402", "KTRV202", "KTRV403", "KTRV403",
                                               "KTRV403", "KTRV403", "KTRV403"}));
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(machine.scanCount, 0);
    EXPECT_TRUE(machine.sent.empty());
    EXPECT_TRUE(std::filesystem::exists(file()));  // left in place in debug mode
}

TEST_F(Flow, KiteModeHidesTheAdHocChoices) {
    start(false, false, true);
    EXPECT_FALSE(control("adhocImage").visible);
    EXPECT_EQ(control("apImage").centreToward, "adhocImage");
    click("advanced");
    EXPECT_FALSE(control("adhoc").visible);
    EXPECT_FALSE(control("channel").visible);
    EXPECT_FALSE(window->help.shown);
}

}  // namespace
}  // namespace cwflow
