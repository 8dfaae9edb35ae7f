// Where the launcher finds the driver package and the two wizards on the
// media, and the version range it reads.

#include "qv/welcomer/QVInstallerInfo.h"

#include "LauncherTestSupport.h"

#include <functional>

namespace fs = std::filesystem;
using qv::Value;
using qv::welcomer::QVInstallerInfo;

namespace {

using Path = std::optional<fs::path>;

class InstallerInfoTest : public LauncherMediaTest {
public:
    Path at(const std::string& relative) const { return fs::path(root() + "/" + relative); }
};

struct LocationCase {
    const char* name;
    std::function<void(Value& common)> edit;
    std::vector<std::string> version;
    std::function<Path(const InstallerInfoTest&)> pkg;
    std::function<Path(const InstallerInfoTest&)> onboarder;
};

Path none(const InstallerInfoTest&) { return std::nullopt; }

TEST_F(InstallerInfoTest, PackageAndSetupWizardLocations) {
    const LocationCase cases[] = {
        {"named files",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"PkgName", "driver.deb"}, {"PkgLocation", "MacPkg"}}));
             c.set("InstallSetupInfo", Value::dict({{"APPName", "Onboarder.app"}, {"APPLocation", "MacPkg"}}));
         },
         {"12"},
         [](const InstallerInfoTest& t) { return t.at("MacPkg/driver.deb"); },
         [](const InstallerInfoTest& t) { return t.at("MacPkg/Onboarder.app"); }},
        {"per-version entry on 10.11",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"1011", "for1011.deb"}, {"1012", "for1012.deb"}, {"PkgLocation", "Pkg"}}));
             c.set("InstallSetupInfo", Value::dict({{"1011", "Setup.app"}, {"APPLocation", "MacPkg"}}));
         },
         {"10", "11", "2"},
         [](const InstallerInfoTest& t) { return t.at("Pkg/for1011.deb"); },
         [](const InstallerInfoTest& t) { return t.at("MacPkg/Setup.app"); }},
        {"one-part version counts its minor as 0",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"12", "no.deb"}, {"120", "yes.deb"}, {"PkgLocation", "MacPkg"}}));
         },
         {"12"},
         [](const InstallerInfoTest& t) { return t.at("MacPkg/yes.deb"); },
         none},
        {"minor kept as written",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"2204", "jammy.deb"}, {"224", "no.deb"}, {"PkgLocation", "MacPkg"}}));
         },
         {"22", "04"},
         [](const InstallerInfoTest& t) { return t.at("MacPkg/jammy.deb"); },
         none},
        {"no entry for this version",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"1012", "x.deb"}, {"PkgLocation", "MacPkg"}}));
         },
         {"12"},
         none,
         none},
        {"unknown version",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"00", "unknown.deb"}, {"PkgLocation", "MacPkg"}}));
         },
         {},
         [](const InstallerInfoTest& t) { return t.at("MacPkg/unknown.deb"); },
         none},
        {"no location",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"PkgName", "driver.deb"}}));
             c.set("InstallSetupInfo", Value::dict({{"APPName", "Onboarder.app"}}));
         },
         {"12"},
         none,
         none},
        {"no dictionaries",
         [](Value& c) {
             c.erase("PkgInfo");
             c.set("InstallSetupInfo", "MacPkg/Onboarder.app");
         },
         {"12"},
         none,
         none},
        {"a name that is no file name",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"PkgName", "../../etc/x.deb"}, {"PkgLocation", "MacPkg"}}));
             c.set("InstallSetupInfo", Value::dict({{"APPName", ".."}, {"APPLocation", "MacPkg"}}));
         },
         {"12"},
         none,
         none},
        {"a name of the wrong kind",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"PkgName", 7}, {"PkgLocation", "MacPkg"}}));
         },
         {"12"},
         none,
         none},
        {"a folder off the media",
         [](Value& c) {
             c.set("PkgInfo", Value::dict({{"PkgName", "driver.deb"}, {"PkgLocation", "MacPkg/../../.."}}));
             c.set("InstallSetupInfo", Value::dict({{"APPName", "Onboarder.app"}, {"APPLocation", ".."}}));
         },
         {"12"},
         none,
         none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        media.commonInfo().erase("PkgInfo");
        media.commonInfo().erase("InstallSetupInfo");
        c.edit(media.commonInfo());
        writeMedia();
        QVInstallerInfo info(c.version);
        EXPECT_EQ(info.pkgURL(), c.pkg(*this));
        EXPECT_EQ(info.onboarderURL(), c.onboarder(*this));
    }
}

TEST_F(InstallerInfoTest, WirelessWizardLocation) {
    struct Case {
        const char* name;
        std::optional<Value> entry;
        Path expected;
    };
    const Case cases[] = {
        {"named", Value("MacPkg/Airwizard.app"), at("MacPkg/Airwizard.app")},
        // The launcher's own folder, where no wizard lies: starting it finds nothing.
        {"missing", std::nullopt, fs::path(media.root())},
        {"of the wrong kind", Value(3), fs::path(media.root())},
        {"off the media", Value("../Airwizard.app"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.entry)
            media.commonInfo().set("WLANtool", *c.entry);
        else
            media.commonInfo().erase("WLANtool");
        writeMedia();
        EXPECT_EQ(QVInstallerInfo({"12"}).WLANtoolURL(), c.expected);
    }
}

TEST_F(InstallerInfoTest, VersionRange) {
    const Value min = Value::dict({{"Major", 12}, {"Minor", "0"}, {"BugFix", 0}});
    const Value max = Value::dict({{"Major", "12"}, {"Minor", 0}, {"BugFix", "x"}});
    const Value zero = Value::dict({{"Major", "0"}, {"Minor", "0"}, {"BugFix", "0"}});

    media.commonInfo().set("SystemMin", min);
    media.commonInfo().set("SystemMax", max);
    writeMedia();
    QVInstallerInfo both({"12"});
    EXPECT_EQ(both.supportSystemMin(), min);
    EXPECT_EQ(both.supportSystemMax(), max);

    // What is no dictionary counts as absent.
    media.commonInfo().set("SystemMin", "12.0.0");
    media.commonInfo().erase("SystemMax");
    writeMedia();
    QVInstallerInfo neither({"12"});
    EXPECT_EQ(neither.supportSystemMin(), zero);
    EXPECT_EQ(neither.supportSystemMax(), zero);
}

TEST_F(InstallerInfoTest, UnreadableCommonListLeavesEverythingUnset) {
    media.commonInfo().set("WLANtool", "MacPkg/Airwizard.app");
    media.commonInfo().set("PkgInfo", Value::dict({{"PkgName", "driver.deb"}, {"PkgLocation", "MacPkg"}}));
    media.commonInfo().set("SystemMin", Value::dict({{"Major", 99}}));
    writeMedia();
    media.writeFile(qvtest::media::kCommonInfo, "<?xml version=\"1.0\"?><plist><dict><key>broken");

    QVInstallerInfo info({"12"});
    EXPECT_EQ(info.pkgURL(), std::nullopt);
    EXPECT_EQ(info.onboarderURL(), std::nullopt);
    EXPECT_EQ(info.WLANtoolURL(), std::nullopt);
    EXPECT_EQ(info.supportSystemMin(), Value::dict({{"Major", "0"}, {"Minor", "0"}, {"BugFix", "0"}}));
}

TEST_F(InstallerInfoTest, PathsResolveAgainstTheLaunchersFolder) {
    writeMedia();
    EXPECT_EQ(QVInstallerInfo::convertRelativePathToFullPath("MacPkg/x"), root() + "/MacPkg/x");
    EXPECT_EQ(QVInstallerInfo::convertRelativePathToFullPath(std::nullopt), root());
}

}  // namespace
