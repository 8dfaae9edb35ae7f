// The hand-off and package-selection files and test mode, on a fixture media
// with private Caches, Preferences and library root.

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qv/discovery/QVDevice.h"
#include "qv/setup/QVInstModel.h"
#include "qv/snmp/Log.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qv::QVInstModel;
using qv::QVTestControllerClient;
using qv::QVWLCPkgInfo;
using qv::Value;

namespace qv {
inline void PrintTo(const Value& v, std::ostream* os) {
    auto xml = v.toXmlPlist();
    *os << (xml ? *xml : std::string("<value with none>"));
}
}  // namespace qv

namespace {

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class SetupFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        media.commonInfo().set("VenderName", "Quorvel Labs");
        media.write();
        runAs(media.wizardPath());
        useLocale("en_US");
    }
    void runAs(const fs::path& app) {
        app_.reset();
        app_ = std::make_unique<qvtest::ScopedMainBundle>(app);
    }
    void useLocale(const std::string& id) {
        locale_.reset();
        locale_ = std::make_unique<qvtest::ScopedLocale>(id);
    }
    // A new vendor name on the media, read again by a fresh bundle scope.
    void setVendor(const Value& name) {
        if (name.isNone())
            media.commonInfo().erase("VenderName");
        else
            media.commonInfo().set("VenderName", name);
        media.write();
        runAs(media.wizardPath());
    }

    qvtest::TempFolder caches, config, library;
    qvtest::ScopedEnv cacheEnv{"XDG_CACHE_HOME", caches.path().string()};
    qvtest::ScopedEnv configEnv{"XDG_CONFIG_HOME", config.path().string()};
    qvtest::ScopedEnv libraryEnv{"QV_LIBRARY_ROOT", library.path().string()};
    qvtest::InstallerMedia media;

private:
    std::unique_ptr<qvtest::ScopedLocale> locale_;
    std::unique_ptr<qvtest::ScopedMainBundle> app_;
};

// ---- vendor folder and file names

TEST_F(SetupFilesTest, TwoWordVendorRunsTogetherInFolderAndLowerCaseInFileName) {
    EXPECT_EQ(QVInstModel::getPlistVenderName(), "QuorvelLabs");
    EXPECT_EQ(QVInstModel::instmodelPlistURL(), caches.path() / "QuorvelLabs" / "com.quorvellabs.instmodel.plist");
    EXPECT_TRUE(fs::is_directory(caches.path() / "QuorvelLabs"));
    // The launcher's side names the same file.
    EXPECT_EQ(QVWLCPkgInfo::instmodelPlistURL("QuorvelLabs"), QVInstModel::instmodelPlistURL());
    EXPECT_EQ(QVWLCPkgInfo::installPKGInfoURL("QuorvelLabs"),
              library.path() / "Caches" / "QuorvelLabs" / "com.quorvellabs.installpkginfo.plist");
}

TEST_F(SetupFilesTest, VendorThatIsNoPlainNameCountsAsMissing) {
    struct Case {
        const char* what;
        Value name;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {"missing", Value(), ""},
        {"not a text", Value(7), ""},
        {"slash", Value("../ Evil"), ""},
        {"slash inside", Value("a/b"), ""},
        {"dot dot after blanks go", Value(". ."), ""},
        {"dot", Value(" . "), ""},
        {"NUL", Value(std::string("Quor\0vel", 8)), ""},
        {"blanks only", Value("   "), ""},
        {"plain", Value(" Q  V "), "QV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.name.isString() && c.name.asString().find('\0') != std::string::npos) {
            // A plist cannot carry a NUL in a text; the rule is checked directly.
            EXPECT_EQ(qv::vendorFolderName(&c.name), c.folder);
            continue;
        }
        setVendor(c.name);
        EXPECT_EQ(QVInstModel::getPlistVenderName(), c.folder);
        const fs::path url = QVInstModel::instmodelPlistURL();
        EXPECT_EQ(url.parent_path(), c.folder.empty() ? caches.path() : caches.path() / c.folder);
    }
    // The launcher's side refuses such a name from its caller too.
    // A name of its own, so that nothing else in the temporary folder's parent can stand there.
    const std::string escape = "qv-escape-" + std::to_string(::getpid());
    EXPECT_EQ(QVWLCPkgInfo::instmodelPlistURL("../" + escape).parent_path(), caches.path());
    EXPECT_EQ(QVWLCPkgInfo::installPKGInfoURL("..").parent_path(), library.path() / "Caches");
    EXPECT_FALSE(fs::exists(caches.path().parent_path() / escape));
}

// ---- hand-off file

TEST_F(SetupFilesTest, HandOffContentsAndDeviceRecordForEachInterface) {
    const Value network = Value::dict({
        {"display name", "MR-900"},
        {"bonjour service type", Value::array({"_pdl-datastream._tcp."})},
        {"IP address list", Value::array({"192.0.2.7"})},
        {"USB_MFG", ""},
        {"USB_MDL", ""},
        {"location", "room 1"},
        {"is USB", false},
        {"is Network", true},
        {"device URI", "dnssd://MR-900._pdl-datastream._tcp.local./?bidi"},
    });
    struct Case {
        const char* interface;
        bool withDevice;
        bool isNetwork;
    };
    const std::vector<Case> cases = {
        {"USB", false, false},
        {"LAN", true, false},
        {"WiFi", true, true},
        {"Bluetooth", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interface);
        Value contents = Value::dict({{"Model", "MR-900"}, {"Interface", c.interface}});
        if (c.withDevice) contents.set("QVDevice", network);
        ASSERT_TRUE(QVWLCPkgInfo::writeInstmodelPlist("QuorvelLabs", contents));
        ASSERT_TRUE(QVInstModel::isExistsInstmodelFile());

        const Value read = QVInstModel::initWithInstmodel();
        EXPECT_EQ(read, contents);
        EXPECT_EQ(read.contains("QVDevice"), c.withDevice);

        const Value record = QVInstModel::changeQVInstModelToQVDevice(read);
        EXPECT_EQ(record, Value::dict({
                              {"display name", "MR-900"},
                              {"bonjour service type", Value::array()},
                              {"IP address list", Value::array()},
                              {"USB_MFG", ""},
                              {"USB_MDL", ""},
                              {"location", ""},
                              {"device URI", ""},
                              {"is USB", false},
                              {"is Network", c.isNetwork},
                          }));
        EXPECT_FALSE(record.contains("model name"));
    }
}

TEST_F(SetupFilesTest, MissingOrMalformedHandOffReadsAsEmptyTexts) {
    const Value empty = Value::dict({{"Model", ""}, {"Interface", ""}});
    EXPECT_FALSE(QVInstModel::isExistsInstmodelFile());
    EXPECT_EQ(QVInstModel::initWithInstmodel(), empty);

    const fs::path file = QVInstModel::instmodelPlistURL();
    struct Case {
        const char* what;
        std::string bytes;
        Value expected;
    };
    const std::vector<Case> cases = {
        {"not a plist", "garbage", empty},
        {"an array", *Value::array({"x"}).toXmlPlist(), empty},
        {"texts of another kind", *Value::dict({{"Model", 5}, {"Interface", Value::array()}}).toXmlPlist(), empty},
        {"model only", *Value::dict({{"Model", "KX-820"}}).toXmlPlist(),
         Value::dict({{"Model", "KX-820"}, {"Interface", ""}})},
        // Too deep for the parser's stack, and far larger than any hand-off.
        {"200000 nested arrays",
         "<plist>" +
             [] {
                 std::string s;
                 for (int i = 0; i < 200000; ++i) s += "<array>";
                 return s;
             }(),
         empty},
        {"a model beside a megabyte of padding",
         *Value::dict({{"Model", "KX-820"}, {"Interface", "USB"}, {"pad", std::string(1 << 20, 'x')}}).toXmlPlist(),
         empty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(file, std::ios::trunc) << c.bytes;
        EXPECT_EQ(QVInstModel::initWithInstmodel(), c.expected);
        // An empty interface is no network.
        EXPECT_FALSE(QVInstModel::changeQVInstModelToQVDevice(QVInstModel::initWithInstmodel()).getBool("is Network"));
    }
}

TEST_F(SetupFilesTest, HandOffTooLargeToBeReadIsNotWritten) {
    const Value kept = Value::dict({{"Model", "A"}, {"Interface", "USB"}});
    ASSERT_TRUE(QVWLCPkgInfo::writeInstmodelPlist("QuorvelLabs", kept));
    EXPECT_FALSE(QVWLCPkgInfo::writeInstmodelPlist(
        "QuorvelLabs", Value::dict({{"Model", "B"}, {"Interface", "LAN"}, {"pad", std::string(1 << 20, 'x')}})));
    EXPECT_EQ(QVInstModel::initWithInstmodel(), kept);
}

TEST_F(SetupFilesTest, HandOffWriteReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(QVWLCPkgInfo::writeInstmodelPlist("QuorvelLabs", Value::dict({{"Model", "A"}, {"Interface", "USB"}})));
    const fs::path file = QVInstModel::instmodelPlistURL();
    // A reader holding the old file keeps seeing it whole.
    std::ifstream old(file);
    ASSERT_TRUE(QVWLCPkgInfo::writeInstmodelPlist("QuorvelLabs", Value::dict({{"Model", "B"}, {"Interface", "LAN"}})));
    const std::string oldText(std::istreambuf_iterator<char>(old), {});
    EXPECT_NE(oldText.find("<string>A</string>"), std::string::npos);
    EXPECT_EQ(QVInstModel::initWithInstmodel().getString("Model"), "B");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"com.quorvellabs.instmodel.plist"});
}

// ---- package-selection file

TEST_F(SetupFilesTest, NewPackageSelectionFolderIsSharedAndExistingOneKeepsItsMode) {
    const fs::path folder = library.path() / "Caches" / "QuorvelLabs";
    const mode_t rootMode = modeOf(library.path());
    QVWLCPkgInfo::installPKGInfoURL("QuorvelLabs");
    EXPECT_EQ(modeOf(folder), 01777u);
    // The computer-wide Caches folder made on the way is shared the same way;
    // the library root above it is not touched.
    EXPECT_EQ(modeOf(library.path() / "Caches"), 01777u);
    EXPECT_EQ(modeOf(library.path()), rootMode);

    const fs::path other = library.path() / "Caches" / "Other";
    fs::create_directories(other);
    fs::permissions(other, fs::perms(0750));
    QVWLCPkgInfo::installPKGInfoURL("Other");
    EXPECT_EQ(modeOf(other), 0750u);
}

// Removing stale files at the launcher's start: present files go, a missing
// folder is never made (with any mode) just to delete something in it.
TEST_F(SetupFilesTest, StaleFilesAreRemovedAndMissingFoldersStayMissing) {
    QVWLCPkgInfo::removeStaleFiles("QuorvelLabs");
    EXPECT_FALSE(fs::exists(caches.path() / "QuorvelLabs"));
    EXPECT_FALSE(fs::exists(library.path() / "Caches"));

    ASSERT_TRUE(QVWLCPkgInfo::writeInstmodelPlist("QuorvelLabs", Value::dict({{"Model", Value("KX-410")}})));
    ASSERT_TRUE(QVWLCPkgInfo::writeInstallPKGInfo("QuorvelLabs", Value::dict({{"PKG_Farset", Value(true)}})));
    const fs::path handOff = QVWLCPkgInfo::instmodelPlistPath("QuorvelLabs");
    const fs::path pkgInfo = QVWLCPkgInfo::installPKGInfoPath("QuorvelLabs");
    EXPECT_EQ(handOff, caches.path() / "QuorvelLabs" / "com.quorvellabs.instmodel.plist");
    EXPECT_EQ(pkgInfo, library.path() / "Caches" / "QuorvelLabs" / "com.quorvellabs.installpkginfo.plist");
    ASSERT_TRUE(fs::exists(handOff));
    ASSERT_TRUE(fs::exists(pkgInfo));
    QVWLCPkgInfo::removeStaleFiles("QuorvelLabs");
    EXPECT_FALSE(fs::exists(handOff));
    EXPECT_FALSE(fs::exists(pkgInfo));
    // The folders stay, with their modes.
    EXPECT_EQ(modeOf(pkgInfo.parent_path()), 01777u);
    EXPECT_TRUE(fs::is_directory(handOff.parent_path()));

    // A folder where the file should be is not removed.
    fs::create_directories(handOff);
    QVWLCPkgInfo::removeStaleFiles("QuorvelLabs");
    EXPECT_TRUE(fs::is_directory(handOff));
}

TEST_F(SetupFilesTest, PackageSelectionFolderIsNeverFollowedThroughALink) {
    qvtest::TempFolder elsewhere;
    fs::create_directories(library.path() / "Caches");
    fs::create_directory_symlink(elsewhere.path(), library.path() / "Caches" / "QuorvelLabs");
    fs::permissions(elsewhere.path(), fs::perms(0700));

    const Value info = Value::dict({{"PKG_Verrow", true}});
    EXPECT_FALSE(QVWLCPkgInfo::writeInstallPKGInfo("QuorvelLabs", info));
    EXPECT_EQ(modeOf(elsewhere.path()), 0700u);
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));

    // A real folder takes the file.
    EXPECT_TRUE(QVWLCPkgInfo::writeInstallPKGInfo("Other", info));
    EXPECT_EQ(Value::readPlistFile(QVWLCPkgInfo::installPKGInfoURL("Other")), info);
}

class PackageSelectionTest : public SetupFilesTest {
protected:
    void SetUp() override {
        SetupFilesTest::SetUp();
        runAs(media.launcherPath());
    }
    void allowCountries(const Value& countries) {
        const fs::path res = media.launcherPath() / "Contents" / "Resources";
        fs::create_directories(res);
        ASSERT_TRUE(Value::writePlistFile(res / "SupportedQOL.plist", Value::dict({{"Country", countries}})));
    }
    // A model of the media's model list with its "SupportAPP" as given.
    void addModel(const std::string& name, const Value& apps) {
        media.addModel(name);
        Value* entry = &(*media.modelInfo().mutableDict())["Model"];
        Value model = (*entry)[name];
        model.set("SupportAPP", apps);
        entry->set(name, model);
        media.write();
        runAs(media.launcherPath());
    }
    Value pkg() {
        QVWLCPkgInfo info;
        return info.getPakageInfo();
    }
};

TEST_F(PackageSelectionTest, BooleansByModelSupportAndRegion) {
    allowCountries(Value::dict({{"US", true}, {"DE", false}}));
    addModel("A", Value::dict({{"Feltrix", true}, {"Farset", false}}));
    addModel("B", Value::dict({{"Verrow", true}, {"Farset", false}}));
    media.cdInfo().set("InstallPKG", Value::dict({{"PKG_Mosaifont", true}, {"PKG_SVUtility", true}}));
    media.write();
    runAs(media.launcherPath());

    struct Case {
        const char* locale;
        bool online, mosaifont;
    };
    const std::vector<Case> cases = {
        {"en_US", true, false},      {"de_DE", false, false},  // listed as not allowed
        {"fr_FR", false, false},                               // not in the list at all
        {"ja_JP", false, true},      {"ko_KR", false, true},
        {"zh_Hans_CN", false, true}, {"en", false, false},  // no country
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        EXPECT_EQ(pkg(), Value::dict({
                             {"PKG_QuorvelOnline", c.online},
                             {"PKG_Verrow", true},
                             {"PKG_Mosaifont", c.mosaifont},
                             {"PKG_SVUtility", true},
                             {"PKG_Farset", false},
                         }));
    }
}

TEST_F(PackageSelectionTest, NothingSupportedAndNoRegionListGivesFalse) {
    addModel("A", Value::dict({{"Feltrix", true}, {"Farset", false}}));
    for (const char* locale : {"en_US", "ja_JP"}) {
        SCOPED_TRACE(locale);
        useLocale(locale);
        EXPECT_EQ(pkg(), Value::dict({
                             {"PKG_QuorvelOnline", false},
                             {"PKG_Verrow", false},
                             {"PKG_Mosaifont", false},  // the media offers no font package
                             {"PKG_SVUtility", false},
                             {"PKG_Farset", false},
                         }));
    }
    // A model without a "Farset" entry supports the utility.
    addModel("B", Value::dict());
    EXPECT_TRUE(pkg().getBool("PKG_Farset"));
}

TEST_F(PackageSelectionTest, KeepsTheCDSummaryItWasGiven) {
    QVWLCPkgInfo info;
    const Value cd = Value::dict({{"contained models", Value::array()}, {"support Strivo Utility", true}});
    EXPECT_TRUE(info.getPakageInfo(cd).getBool("PKG_SVUtility"));
    EXPECT_EQ(info.cdInfo(), cd);
}

TEST_F(PackageSelectionTest, RegionRules) {
    struct Case {
        const char* locale;
        bool verrow, mosaifont;
    };
    const std::vector<Case> cases = {
        {"zh_CN", false, true}, {"zh_Hans_CN", false, true}, {"zh_TW", true, true}, {"zh_Hant_HK", true, true},
        {"zh", false, true},    {"ja_JP", true, true},       {"ko_KR", true, true}, {"en_US", true, false},
        {"en_TW", true, false}, {"C", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        useLocale(c.locale);
        EXPECT_EQ(QVWLCPkgInfo::verrowByRegion(), c.verrow);
        EXPECT_EQ(QVWLCPkgInfo::mosaifontByRegion(), c.mosaifont);
    }
}

// ---- test mode

TEST_F(SetupFilesTest, TestModeOnlyWithTheMarkerFolder) {
    const fs::path marker = config.path() / "QuorvelTest";
    EXPECT_EQ(QVTestControllerClient::testResourceDirectoryPath(), marker);
    EXPECT_FALSE(QVTestControllerClient::isTesting());
    EXPECT_EQ(QVTestControllerClient::windowTitle("Onboarder"), "Onboarder");

    std::ofstream(marker) << "a file is no marker";
    EXPECT_FALSE(QVTestControllerClient::isTesting());
    fs::remove(marker);

    fs::create_directory(marker);
    EXPECT_TRUE(QVTestControllerClient::isTesting());
    EXPECT_EQ(QVTestControllerClient::windowTitle("Onboarder"), "Onboarder [Test Mode]");
    // The title is filled once: what it holds is not expanded.
    EXPECT_EQ(QVTestControllerClient::windowTitle("A %@ B", true), "A %@ B [Test Mode]");
}

TEST_F(SetupFilesTest, NoLibraryFolderMeansNoTestModeAndALogLine) {
    std::vector<std::string> lines;
    QVSNMPSetLogSink([&](std::string_view l) { lines.emplace_back(l); });
    EXPECT_FALSE(QVTestControllerClient::isExistPreferencesDirectory(std::nullopt));
    QVSNMPSetLogSink({});
    EXPECT_EQ(lines, std::vector<std::string>{"preferencesDirectoryPath is Invalid. Application NEVER preform."});
}

}  // namespace
