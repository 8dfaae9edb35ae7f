// The wireless-settings file: the key scrambling against the USB tool's own
// decoder, the document read back, and the file's folder and links on
// temporary folders (the file's absolute path placed under a root of the
// test's own, so the real /tmp/QV is never touched). Then the XML helpers.

#include "qv/Clock.h"
#include "qv/airwizard/QVNetKeyEncryption.h"
#include "qv/airwizard/QVWiFiInfoController.h"
#include "qv/airwizard/QVWiFiInfoFile.h"
#include "qv/airwizard/QVXmlUtility.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qv/firmware/QVXMLConverter.h"
#include "qv/wlan/SimWlan.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using qv::Value;
using qv::airwizard::QVNetKeyEncryption;
using qv::airwizard::QVWiFiInfoFile;
using qv::airwizard::QVXmlUtility;
using qv::cablewise::KTRVTranslate;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

Value settings(const std::string& ssid, const std::string& key, const std::string& auth = "WPAWPA2",
               const std::string& enc = "AES") {
    return Value::dict({{"SSID", Value(ssid)},
                        {"Authentication", Value(auth)},
                        {"Encryption", Value(enc)},
                        {"KeyMaterial", Value(key)}});
}

// Settings read from folders of the test's own: none of the machine's
// preferences can change the constant.
struct OwnSettings : ::testing::Test {
    qvtest::TempDir config, library;
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        ::setenv("QV_LIBRARY_ROOT", library.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("QV_LIBRARY_ROOT");
    }
    void setKeyConstant(int value) {
        std::ofstream(config / "com.ZLT.apsetting.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>KeyConstant</key>"
               "<integer>"
            << value << "</integer></dict></plist>";
    }
};

// ---------------------------------------------------------------- the key

using NetKeyScrambling = OwnSettings;

TEST_F(NetKeyScrambling, WriterAndToolAgreeOnTheSetting) {
    EXPECT_STREQ(qv::airwizard::kWiFiInfoSettingsIdentifier, qv::cablewise::kKTRVWiFiInfoSettingsIdentifier);
    EXPECT_STREQ(qv::airwizard::kWiFiInfoKeyConstantKey, qv::cablewise::kKTRVWiFiInfoKeyConstantKey);
    EXPECT_EQ(qv::airwizard::kWiFiInfoKeyConstantDefault, qv::cablewise::kKTRVWiFiInfoKeyConstantDefault);
}

TEST_F(NetKeyScrambling, KeysComeBackThroughTheToolsDecoder) {
    const std::vector<std::string> keys = {"A",
                                           "",
                                           "correct horse battery staple",
                                           "\xc3\xa9t\xc3\xa9 \xe2\x82\xac",
                                           "&<>\"'",
                                           std::string(512, 'k'),
                                           std::string("\x00\xff", 2)};
    for (const std::string& key : keys) {
        const auto scrambled = QVNetKeyEncryption::getEncryptString(key);
        ASSERT_TRUE(scrambled) << key;
        EXPECT_EQ(scrambled->size(), 2 * key.size());
        for (char c : *scrambled) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
        EXPECT_EQ(KTRVTranslate::translateNetworkKey(*scrambled, 0), key);
    }
    // One byte, two characters: 0x41 gives 0x4^0x55 and 0x1^0x55.
    EXPECT_EQ(QVNetKeyEncryption::getEncryptString(std::string("A")), "QT");
}

TEST_F(NetKeyScrambling, AConfiguredConstantIsReadByBothSides) {
    for (int k : {0x22, 0x33, 0x44, 0x66}) {
        setKeyConstant(k);
        EXPECT_EQ(QVNetKeyEncryption::keyConstant(), k);
        const auto scrambled = QVNetKeyEncryption::getEncryptString(std::string("A"));
        ASSERT_TRUE(scrambled) << k;
        EXPECT_EQ(KTRVTranslate::translateNetworkKey(*scrambled, 0), "A") << k;
    }
    // Out of a byte's range: the default on both sides.
    setKeyConstant(300);
    EXPECT_EQ(QVNetKeyEncryption::keyConstant(), 0x55);
}

TEST_F(NetKeyScrambling, RefusedKeysAndConstants) {
    EXPECT_EQ(QVNetKeyEncryption::getEncryptString(std::nullopt), std::nullopt);
    EXPECT_EQ(QVNetKeyEncryption::getEncryptString(std::string(513, 'k')), std::nullopt);
    // Two bytes of UTF-8 each: 257 characters are 514 bytes.
    std::string wide;
    for (int i = 0; i < 257; ++i) wide += "\xc3\xa9";
    EXPECT_EQ(QVNetKeyEncryption::getEncryptString(wide), std::nullopt);
    // Unequal nibbles would not come back through the tool's per-byte
    // decoding; 0x11 and 0x77 give characters that are not printable.
    for (int k : {0x57, 0x11, 0x77, 0x00, 0xAA}) {
        setKeyConstant(k);
        EXPECT_EQ(QVNetKeyEncryption::getEncryptString(std::string("A")), std::nullopt) << k;
    }
}

// ---------------------------------------------------------------- the file

struct WiFiFile : OwnSettings {
    qvtest::TempDir root;
    std::shared_ptr<QVWiFiInfoFile> file;
    fs::path folder() const { return root / "tmp/QV"; }
    fs::path path() const { return root / "tmp/QV/apsetting.xml"; }

    void SetUp() override {
        OwnSettings::SetUp();
        file = QVWiFiInfoFile::initWithWiFiInfoPath(std::string(qv::airwizard::kQVWiFiInfoFilePath), root.path());
        ASSERT_TRUE(file);
        ASSERT_EQ(file->fileSystemPath(), path());
    }
    // The document read back, {element: text} of the root's children.
    Value readBack() const {
        const Value doc = qv::QVXMLConverter::copyDictWithData(readFile(path()));
        return doc["APSetting"];
    }
    // Folder entries other than the file: no temporary file is left.
    std::vector<std::string> strays() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder(), ec))
            if (e.path().filename() != "apsetting.xml") out.push_back(e.path().filename().string());
        return out;
    }
};

TEST_F(WiFiFile, OnlyTheToolsPathIsTaken) {
    const std::vector<std::optional<std::string>> refused = {std::nullopt,
                                                             std::string(),
                                                             std::string("/tmp/QV/other.xml"),
                                                             std::string("tmp/QV/apsetting.xml"),
                                                             std::string("/tmp/QV/../QV/apsetting.xml"),
                                                             std::string("/tmp/QV/apsetting.xml "),
                                                             std::string("/home/user/apsetting.xml")};
    for (const auto& p : refused) {
        EXPECT_FALSE(QVWiFiInfoFile::initWithWiFiInfoPath(p)) << p.value_or("(none)");
        EXPECT_FALSE(file->setWiFiInfoPath(p));
    }
    EXPECT_EQ(file->wifiInfoPath(), "/tmp/QV/apsetting.xml");
    EXPECT_FALSE(QVWiFiInfoFile::initWithWiFiInfoPath(std::string("/tmp/QV/apsetting.xml"), "relative/root"));
    // Without a root the file is the tool's own.
    const auto real = QVWiFiInfoFile::initWithWiFiInfoPath(std::string("/tmp/QV/apsetting.xml"));
    ASSERT_TRUE(real);
    EXPECT_EQ(real->fileSystemPath(), fs::path("/tmp/QV/apsetting.xml"));
}

TEST_F(WiFiFile, WrittenDocumentReadsBack) {
    std::vector<std::string> logged;
    qv::airwizard::setLogSink([&](std::string_view line) { logged.emplace_back(line); });
    const std::string key = "A";
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Tom & Jerry <2.4G>", key), false));
    qv::airwizard::setLogSink(nullptr);

    const std::string text = readFile(path());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << text;
    EXPECT_NE(text.find("Tom &amp; Jerry &lt;2.4G&gt;"), std::string::npos) << text;
    EXPECT_NE(text.find("<KeyMaterial>QT</KeyMaterial>"), std::string::npos) << text;
    // One element per line: the declaration, the root's two tags, four entries.
    EXPECT_GE(std::count(text.begin(), text.end(), '\n'), 6) << text;

    const Value back = readBack();
    EXPECT_EQ(back.getString("SSID"), "Tom & Jerry <2.4G>");
    EXPECT_EQ(back.getString("Authentication"), "WPAWPA2");
    EXPECT_EQ(back.getString("Encryption"), "AES");
    EXPECT_EQ(KTRVTranslate::translateNetworkKey(back.getString("KeyMaterial"), 0), std::string("\x41"));

    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(path()), 0600u);
    EXPECT_TRUE(strays().empty());
    EXPECT_TRUE(logged.empty());
}

TEST_F(WiFiFile, OpenNetworkAndTheDebugFlag) {
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Cafe", "", "open", "none"), false));
    const std::string plain = readFile(path());
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Cafe", "", "open", "none"), true));
    EXPECT_EQ(readFile(path()), plain);
    EXPECT_EQ(readBack().getString("KeyMaterial", "(missing)"), "");
}

TEST_F(WiFiFile, RefusedSettingsLeaveNoFile) {
    Value noKey = settings("Home", "k");
    noKey.erase("KeyMaterial");
    Value numberKey = settings("Home", "k");
    numberKey.set("KeyMaterial", Value(12345678));
    const std::vector<std::pair<const char*, Value>> cases = {
        {"no dictionary", Value()},
        {"no key", noKey},
        {"a key that is no text", numberKey},
        {"513-byte key", settings("Home", std::string(513, 'k'))},
        {"a name XML cannot carry", settings("Home\x01", "secret")},
    };
    for (const auto& [what, value] : cases) {
        // A file of an earlier run is gone either way.
        ASSERT_TRUE(file->saveWiFiInfoFile(settings("Old", "old key"), false)) << what;
        EXPECT_FALSE(file->saveWiFiInfoFile(value, false)) << what;
        if (value.isDict()) {
            EXPECT_FALSE(fs::exists(path())) << what;
        }
        EXPECT_TRUE(strays().empty()) << what;
    }
    EXPECT_TRUE(file->saveWiFiInfoFile(settings("Home", std::string(512, 'k')), false));
}

TEST_F(WiFiFile, AnExistingFileIsReplacedNotAppended) {
    ASSERT_TRUE(file->saveWiFiInfoFile(settings(std::string(200, 'L'), "a long key of an older network"), false));
    const std::string first = readFile(path());
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("S", "k"), false));
    const std::string second = readFile(path());
    EXPECT_LT(second.size(), first.size());
    EXPECT_EQ(second.find("LLLL"), std::string::npos);
    EXPECT_EQ(readBack().getString("SSID"), "S");

    // A link at the file's place is replaced itself; its target is left alone.
    qvtest::TempDir elsewhere;
    const fs::path target = elsewhere / "victim";
    std::ofstream(target) << "untouched";
    fs::remove(path());
    fs::create_symlink(target, path());
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("S", "k"), false));
    EXPECT_FALSE(fs::is_symlink(path()));
    EXPECT_EQ(readFile(target), "untouched");
}

TEST_F(WiFiFile, TheFoldersAreMadeForTheOwnerOnly) {
    ::umask(022);
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Home", "secret"), false));
    EXPECT_EQ(modeOf(root / "tmp"), 0700u);  // missing above it: made too
    EXPECT_EQ(modeOf(folder()), 0700u);
    // Our own folder, left looser by something else, is tightened.
    ASSERT_EQ(::chmod(folder().c_str(), 0777), 0);
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Home", "secret"), false));
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(WiFiFile, ALinkedOrForeignFolderIsRefused) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"a link to a folder of ours",
         [](const fs::path& f, const fs::path& e) {
             fs::create_directories(f.parent_path());
             fs::create_symlink(e, f);
         },
         false},
        {"a dangling link",
         [](const fs::path& f, const fs::path& e) {
             fs::create_directories(f.parent_path());
             fs::create_symlink(e / "missing", f);
         },
         false},
        {"a file at the folder's place",
         [](const fs::path& f, const fs::path&) {
             fs::create_directories(f.parent_path());
             std::ofstream(f) << "x";
         },
         false},
        {"another user's folder",
         [](const fs::path& f, const fs::path&) {
             fs::create_directories(f);
             ASSERT_EQ(::chown(f.c_str(), 65534, 65534), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0) continue;
        qvtest::TempDir caseRoot, elsewhere;
        const auto f = QVWiFiInfoFile::initWithWiFiInfoPath(std::string("/tmp/QV/apsetting.xml"), caseRoot.path());
        ASSERT_TRUE(f);
        c.make(caseRoot / "tmp/QV", elsewhere.path());
        EXPECT_FALSE(f->saveWiFiInfoFile(settings("Home", "secret"), false)) << c.what;
        EXPECT_FALSE(f->removeWiFiInfoFile()) << c.what;
        EXPECT_TRUE(fs::is_empty(elsewhere.path())) << c.what;
    }
    // A folder at the file's place is not removed.
    fs::create_directories(path());
    EXPECT_FALSE(file->saveWiFiInfoFile(settings("Home", "secret"), false));
    EXPECT_TRUE(fs::is_directory(path()));
}

TEST_F(WiFiFile, TheWizardRemovesTheFileWhenItEnds) {
    // Nothing there: folder missing, folder empty.
    EXPECT_TRUE(file->removeWiFiInfoFile());
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Home", "secret"), false));
    EXPECT_TRUE(file->checkExistWiFiInfoFile());
    EXPECT_TRUE(file->removeWiFiInfoFile());
    EXPECT_FALSE(file->checkExistWiFiInfoFile());
    EXPECT_TRUE(file->removeWiFiInfoFile());
    // A link there is removed, never its target.
    qvtest::TempDir elsewhere;
    std::ofstream(elsewhere / "victim") << "untouched";
    fs::create_symlink(elsewhere / "victim", path());
    EXPECT_TRUE(file->checkExistWiFiInfoFile());
    EXPECT_TRUE(file->removeWiFiInfoFile());
    EXPECT_FALSE(fs::exists(fs::symlink_status(path())));
    EXPECT_EQ(readFile(elsewhere / "victim"), "untouched");
}

TEST_F(WiFiFile, TheSettingsReaderWritesItForTheTool) {
    // The computer on a simulated network: what the reader hands over is
    // what the tool gets back from the file.
    auto net = [](const char* ssid, const char* bssid, int channel) {
        return Value::dict({{"SSID", ssid},
                            {"BSSID", bssid},
                            {"Channel", channel},
                            {"Security", "wpa2-personal"},
                            {"Key", "k&y<1>\xc3\xa9"}});
    };
    const Value world = Value::dict(
        {{"Interfaces",
          Value::array({Value::dict({{"Name", "wlan0"}, {"Service", "svc"}, {"Network", "Tom & Jerry <5G>"}})})},
         {"Networks", Value::array({net("Tom & Jerry <5G>", "02:00:00:00:00:01", 48),
                                    net("Tom & Jerry <", "02:00:00:00:00:02", 6)})}});
    qv::ManualClock clock;
    auto sim = qv::wlan::SimWlan::fromValue(world, clock);
    ASSERT_TRUE(sim);
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("older", "older key"), false));
    const auto controller = qv::airwizard::QVWiFiInfoController::initWithWirelessWizInfo(
        qv::airwizard::QVWiFiInfoConfig{std::string(qv::airwizard::kQVWiFiInfoFilePath), std::nullopt}, file, sim);
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->getWiFiSettingsForKTRV(false));
    const Value back = readBack();
    EXPECT_EQ(back.getString("SSID"), "Tom & Jerry <");
    EXPECT_EQ(back.getString("Authentication"), "WPAWPA2");
    EXPECT_EQ(KTRVTranslate::translateNetworkKey(back.getString("KeyMaterial"), 0), "k&y<1>\xc3\xa9");
    EXPECT_EQ(readFile(path()).find("k&y"), std::string::npos);
}

// ------------------------------------------------- the tool reads it back

// The wizard writes with no root, as it runs; the folder setting moves the
// writer's folder and the tool's alike into a private folder of the test's.
struct ToolReadsTheFile : OwnSettings {
    qvtest::TempDir scratch;
    fs::path folder() const { return scratch / "QV"; }
    void configure(int keyConstant) {
        std::ofstream(config / "com.ZLT.apsetting.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>WiFiInfoFolder</key>"
               "<string>"
            << folder().string() << "</string><key>KeyConstant</key><integer>" << keyConstant
            << "</integer></dict></plist>";
    }
};

TEST_F(ToolReadsTheFile, BothSidesUseTheSameFolderSetting) {
    EXPECT_STREQ(qv::airwizard::kWiFiInfoFolderKey, qv::cablewise::kKTRVPCSettingFolderKey);
    const auto file = QVWiFiInfoFile::initWithWiFiInfoPath(std::string(qv::airwizard::kQVWiFiInfoFilePath));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->fileSystemPath(), fs::path(qv::cablewise::KTRVPCSettingFolder()) / "apsetting.xml");
    configure(0x55);
    EXPECT_EQ(file->fileSystemPath(), folder() / "apsetting.xml");
    EXPECT_EQ(qv::cablewise::KTRVPCSettingFolder(), folder());
    EXPECT_EQ(file->wifiInfoPath(), "/tmp/QV/apsetting.xml");
}

TEST_F(ToolReadsTheFile, WhatTheWizardWritesIsWhatTheToolGets) {
    using namespace qv::cablewise;
    struct Case {
        std::string ssid, key;
        const char* auth;
        const char* enc;
        int keyConstant;
        std::int32_t encryption, authentication;
        bool mixed;
        int wepKeySize, wepKeyType;
    };
    // 0x22 scrambles a nibble 4 into "&", 0x33 a nibble F into "<": the
    // scrambled key itself needs escaping then.
    const std::vector<Case> cases = {
        {"Tom & Jerry <2.4G>", "k&y<1>pass", "WPAWPA2", "AES", 0x55, kKTRVEncAES, kKTRVAuthPreSharedKey, false, 0, 0},
        {"a<b&c", "DDDD&<>\"'DDDD", "WPAWPA2", "TKIP/AES", 0x22, kKTRVEncAES, kKTRVAuthPreSharedKey, true, 0, 0},
        {"&amp; <![CDATA[x]]>", "?o?o?o?o", "WPAWPA2", "AES", 0x33, kKTRVEncAES, kKTRVAuthPreSharedKey, false, 0, 0},
        {"<&>", "ab&<defghijkl", "open", "WEP", 0x44, kKTRVEncWEP, kKTRVAuthOpen, false, 2, 2},
        {"  &  <  ", "0123456789", "open", "WEP", 0x66, kKTRVEncWEP, kKTRVAuthOpen, false, 1, 1},
        {"Cafe & <Free>", "", "open", "none", 0x55, kKTRVEncNone, kKTRVAuthOpen, false, 0, 0},
        {std::string(64, '&'), std::string(64, 'F'), "WPAWPA2", "AES", 0x55, kKTRVEncAES, kKTRVAuthPreSharedKey, false,
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ssid);
        configure(c.keyConstant);
        const auto file = QVWiFiInfoFile::initWithWiFiInfoPath(std::string(qv::airwizard::kQVWiFiInfoFilePath));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->saveWiFiInfoFile(settings(c.ssid, c.key, c.auth, c.enc), false));

        KTRVSettingInfo info;
        ASSERT_TRUE(readPCSetting(KTRVPCSettingFolder(), info));
        const KTRVUserSettings& u = *info.userSettings;
        EXPECT_EQ(u.ssid, c.ssid);
        EXPECT_EQ(u.networkKey, c.key);
        EXPECT_EQ(u.encryption, c.encryption);
        EXPECT_EQ(u.authentication, c.authentication);
        EXPECT_EQ(u.isEncMixedMode, c.mixed);
        if (c.encryption == kKTRVEncWEP) {
            EXPECT_EQ(u.wepKeySize, c.wepKeySize);
            EXPECT_EQ(u.wepKeyType, c.wepKeyType);
        }
        // The tool deletes it as the wizard would.
        EXPECT_TRUE(removePCSetting(KTRVPCSettingFolder()));
        EXPECT_FALSE(file->checkExistWiFiInfoFile());
    }
}

TEST_F(ToolReadsTheFile, AConstantTheToolCouldNotUndoWritesNothing) {
    using namespace qv::cablewise;
    const auto file = QVWiFiInfoFile::initWithWiFiInfoPath(std::string(qv::airwizard::kQVWiFiInfoFilePath));
    ASSERT_TRUE(file);
    configure(0x55);
    ASSERT_TRUE(file->saveWiFiInfoFile(settings("Old", "old key 1"), false));
    // 0x41: the tool takes it, but no per-nibble form comes back through it.
    configure(0x41);
    EXPECT_FALSE(file->saveWiFiInfoFile(settings("New & <5G>", "new key 1"), false));
    KTRVSettingInfo info;
    info.userSettings->ssid = "as it was";
    EXPECT_FALSE(readPCSetting(KTRVPCSettingFolder(), info));
    EXPECT_EQ(info.userSettings->ssid, "as it was");
    EXPECT_FALSE(fs::exists(folder() / "apsetting.xml"));
}

TEST(WiFiFileRemove, RemoveFileTakesLinksNotFolders) {
    qvtest::TempDir dir;
    EXPECT_TRUE(QVWiFiInfoFile::removeFile((dir / "nothing").string()));
    EXPECT_FALSE(QVWiFiInfoFile::removeFile(""));
    std::ofstream(dir / "f") << "x";
    EXPECT_TRUE(QVWiFiInfoFile::removeFile((dir / "f").string()));
    EXPECT_FALSE(fs::exists(dir / "f"));
    fs::create_directory(dir / "d");
    EXPECT_FALSE(QVWiFiInfoFile::removeFile((dir / "d").string()));
    fs::create_symlink(dir / "d", dir / "l");
    EXPECT_TRUE(QVWiFiInfoFile::removeFile((dir / "l").string()));
    EXPECT_TRUE(fs::is_directory(dir / "d"));
}

// ---------------------------------------------------------------- XML helpers

constexpr const char* kAnswer =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
    "<soap:Body><GetInfoResponse><Result><Version>1.0</Version><Item><Version>2 &amp; 3</Version></Item></Result>"
    "</GetInfoResponse><Other><Version>9</Version></Other></soap:Body></soap:Envelope>";

TEST(QVXmlUtility, SoapAnswerValues) {
    EXPECT_EQ(QVXmlUtility::getResponseChildrenValue(kAnswer, "Version", "GetInfoResponse"),
              (std::vector<std::string>{"1.0", "2 & 3"}));
    EXPECT_EQ(QVXmlUtility::getResponseChildValue(kAnswer, "Version", "GetInfoResponse"), "1.0");
    EXPECT_EQ(QVXmlUtility::getResponseChildrenValue(kAnswer, "Version", "Other"), (std::vector<std::string>{"9"}));
    const std::vector<std::pair<const char*, std::pair<std::string, std::string>>> none = {
        {"no such parent", {"Version", "Missing"}},
        {"no such child", {"Missing", "GetInfoResponse"}},
        {"a child that is an expression", {"Version|//*", "GetInfoResponse"}},
        {"a parent that is an expression", {"Version", "*"}},
    };
    for (const auto& [what, names] : none)
        EXPECT_EQ(QVXmlUtility::getResponseChildrenValue(kAnswer, names.first, names.second), std::nullopt) << what;
    EXPECT_EQ(QVXmlUtility::getResponseChildrenValue("<soap:Envelope><soap:Body>", "Version", "X"), std::nullopt);
    EXPECT_EQ(QVXmlUtility::getResponseChildrenValue(std::string("<!DOCTYPE x [<!ENTITY e \"v\">]>") + kAnswer,
                                                     "Version", "GetInfoResponse"),
              std::nullopt);
}

TEST(QVXmlUtility, SoapAnswerRawValue) {
    EXPECT_EQ(QVXmlUtility::getResponseChildRawValue(kAnswer, "Version", "GetInfoResponse"), "1.0");
    EXPECT_EQ(QVXmlUtility::getResponseChildRawValue(kAnswer, "Version", "Other"), "9");
    EXPECT_EQ(
        QVXmlUtility::getResponseChildRawValue("<soap:Body><R a=\"1\"><V>x &amp; y</V></R></soap:Body>", "V", "R"),
        "x &amp; y");
    EXPECT_EQ(QVXmlUtility::getResponseChildRawValue(kAnswer, "Version", "Missing"), std::nullopt);
    EXPECT_EQ(QVXmlUtility::getResponseChildRawValue("<soap:Body><R><V>1</V></R>", "V", "R"), std::nullopt);
    EXPECT_EQ(QVXmlUtility::getResponseChildRawValue("<soap:Body><R><V>\xff</V></R></soap:Body>", "V", "R"),
              std::nullopt);
}

TEST(QVXmlUtility, StringHelpers) {
    using O = std::optional<std::string>;
    struct Tag {
        O text, start, end, want;
    };
    for (const Tag& t : std::vector<Tag>{{"a<b>c</b>d", "<b>", "</b>", "c"},
                                         {"<b></b>", "<b>", "</b>", ""},
                                         {"</b><b>x</b>", "<b>", "</b>", "x"},  // the end after the start
                                         {"<b>x", "<b>", "</b>", std::nullopt},
                                         {"x</b>", "<b>", "</b>", std::nullopt},
                                         {std::nullopt, "<b>", "</b>", std::nullopt},
                                         {"x", std::nullopt, "</b>", std::nullopt}})
        EXPECT_EQ(QVXmlUtility::getTagValueOfString(t.text, t.start, t.end), t.want) << t.text.value_or("(none)");

    struct Replace {
        O text, target, replacement, want;
    };
    for (const Replace& r : std::vector<Replace>{{"a-b-c", "-", "+-", "a+-b+-c"},
                                                 {"aaa", "aa", "b", "ba"},
                                                 {"abc", "", "x", "abc"},
                                                 {"abc", std::nullopt, "x", "abc"},
                                                 {"abc", "b", std::nullopt, "abc"},
                                                 {std::nullopt, "b", "x", std::nullopt}})
        EXPECT_EQ(QVXmlUtility::replaceString(r.text, r.target, r.replacement), r.want) << r.text.value_or("(none)");
}

TEST(QVXmlUtility, EscapeAndBack) {
    for (const std::string& text : {std::string("Tom & Jerry <5G>"), std::string("plain"), std::string(),
                                    std::string("\xc3\xa9t\xc3\xa9 \"quoted\" 'single'"), std::string("&amp;")}) {
        const auto escaped = QVXmlUtility::escapeChar(text);
        ASSERT_TRUE(escaped) << text;
        EXPECT_EQ(escaped->find('<'), std::string::npos) << *escaped;
        EXPECT_EQ(QVXmlUtility::revertEscapedChar(*escaped), text) << *escaped;
    }
    EXPECT_EQ(QVXmlUtility::escapeChar(std::string("a&b<c")), "a&amp;b&lt;c");
    EXPECT_EQ(QVXmlUtility::escapeChar(std::string("bell\x07")), std::nullopt);
    EXPECT_EQ(QVXmlUtility::escapeChar(std::nullopt), std::nullopt);
    EXPECT_EQ(QVXmlUtility::revertEscapedChar(std::string("a &lt; b")), "a < b");
    EXPECT_EQ(QVXmlUtility::revertEscapedChar(std::string("a < b")), std::nullopt);
    EXPECT_EQ(QVXmlUtility::revertEscapedChar(std::string("x</TmpTag><TmpTag>y")), std::nullopt);
}

TEST(QVXmlUtility, DictionaryDocument) {
    const auto xml = QVXmlUtility::getInfoDictWithXmlData(Value::dict({{"SSID", Value("a<b")}}));
    ASSERT_TRUE(xml);
    EXPECT_EQ(qv::QVXMLConverter::copyDictWithData(*xml)["APSetting"].getString("SSID"), "a<b");
    EXPECT_EQ(QVXmlUtility::getInfoDictWithXmlData(Value("not a dict")), std::nullopt);
    EXPECT_EQ(QVXmlUtility::copyDictionaryToXmlDataNS(Value::dict(), "not a name"), std::nullopt);
}

}  // namespace
