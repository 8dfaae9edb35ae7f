#include "qv/Bundle.h"
#include "qv/Locale.h"

#include "TestSupport.h"

using qv::Bundle;
using qv::Locale;
using qv::Value;
using qvtest::writeFile;
namespace fs = std::filesystem;

namespace {

// Test.app with en, de and Japanese (UTF-16) localizations, a few resources
// and a plug-in bundle inside it.
class BundleTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = dir / "Test.app";
        fs::path contents = app / "Contents";
        fs::create_directories(contents);
        ASSERT_TRUE(Value::writePlistFile(contents / "Info.plist",
                                          Value::dict({{"CFBundleIdentifier", "com.example.rastertest"},
                                                       {"CFBundleDevelopmentRegion", "en"},
                                                       {"CommonResourcePath", "../Common"}})));
        writeFile(contents / "MacOS" / "Test", "#!/bin/sh\n");
        fs::path res = contents / "Resources";
        writeFile(res / "en.lproj" / "Localizable.strings",
                  "\"BTN_NEXT\" = \"Next\";\n\"ONLY_EN\" = \"English only\";\n\"ONLY_EN_JA\" = \"en\";");
        writeFile(res / "de.lproj" / "Localizable.strings", "\"BTN_NEXT\" = \"Weiter\";");
        writeFile(res / "Japanese.lproj" / "Localizable.strings",
                  qvtest::utf16(u"/* ja */\n\"BTN_NEXT\" = \"\u6B21\u3078\";\n\"ONLY_EN_JA\" = \"ja\";", false));
        writeFile(res / "en.lproj" / "Other.strings", "\"BTN_NEXT\" = \"Other table\";");
        writeFile(res / "en.lproj" / "help.html", "en");
        writeFile(res / "Japanese.lproj" / "help.html", "ja");
        writeFile(res / "image.png", "png");
        writeFile(res / "LUT" / "table.dat", "lut");
        plugin = contents / "PlugIns" / "Panel.plugin";
        writeFile(plugin / "Contents" / "MacOS" / "Panel", "");
    }
    void TearDown() override {
        Locale::setPreferredLanguages({});
        Bundle::setMainBundlePathForTesting(std::nullopt);
    }

    std::shared_ptr<Bundle> openApp() {
        auto b = Bundle::open(app);
        EXPECT_TRUE(b);
        return b;
    }

    qvtest::TempDir dir;
    fs::path app, plugin;
};

}  // namespace

TEST_F(BundleTest, OpensInfoAndLocalizations) {
    auto b = openApp();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->identifier(), "com.example.rastertest");
    EXPECT_EQ(b->objectForInfoKey("CommonResourcePath"), Value("../Common"));
    EXPECT_TRUE(b->objectForInfoKey("Missing").isNone());
    EXPECT_EQ(b->infoDictionary().size(), 3u);
    EXPECT_EQ(b->localizations(), (std::vector<std::string>{"Japanese", "de", "en"}));
    EXPECT_EQ(b->resourcePath(), app / "Contents" / "Resources");
}

TEST_F(BundleTest, OpenRejectsNonBundlesAndBadInfo) {
    EXPECT_FALSE(Bundle::open(dir / "nothing"));
    EXPECT_FALSE(Bundle::open(app / "Contents"));  // a Contents folder is not itself a bundle

    writeFile(app / "Contents" / "Info.plist", "<plist><dict><key>broken");
    EXPECT_FALSE(Bundle::open(app));
    ASSERT_TRUE(Value::writePlistFile(app / "Contents" / "Info.plist", Value::array({"not a dict"})));
    EXPECT_FALSE(Bundle::open(app));

    auto bare = Bundle::open(plugin);  // no Info.plist: an empty dictionary
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->identifier(), "");
    EXPECT_EQ(bare->developmentRegion(), "en");
    EXPECT_TRUE(bare->localizations().empty());
}

// Each reader takes what such a file can hold and no more.
TEST_F(BundleTest, OversizedOrDeeplyNestedFilesAreNotRead) {
    const fs::path info = app / "Contents" / "Info.plist";
    ASSERT_TRUE(
        Value::writePlistFile(info, Value::dict({{"CFBundleIdentifier", "x"}, {"pad", std::string(1 << 20, 'x')}})));
    EXPECT_FALSE(Bundle::open(app)) << "an Info.plist of a megabyte";
    std::string deep = "<plist>";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    writeFile(info, deep);
    EXPECT_FALSE(Bundle::open(app)) << "200000 nested arrays";

    ASSERT_TRUE(Value::writePlistFile(info, Value::dict({{"CFBundleDevelopmentRegion", "en"}})));
    writeFile(app / "Contents" / "Resources" / "de.lproj" / "Localizable.strings",
              "\"BTN_NEXT\" = \"Weiter\";\n/*" + std::string(4 << 20, ' ') + "*/");
    Locale::setPreferredLanguages({"de"});
    auto b = openApp();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->localizedString("BTN_NEXT", "", "Localizable"), "Next") << "a table of more than 4 MB";
}

TEST_F(BundleTest, LocalizedStringFollowsPreferredLanguages) {
    struct Row {
        std::vector<std::string> preferred;
        const char *key, *defaultValue, *table, *expected;
    };
    const std::vector<Row> rows = {
        {{"ja"}, "BTN_NEXT", "Next", "Localizable", "\xE6\xAC\xA1\xE3\x81\xB8"},
        {{"ja_JP.UTF-8"}, "ONLY_EN_JA", "", "Localizable", "ja"},
        {{"ja"}, "ONLY_EN", "", "Localizable", "English only"},  // missing in ja: development region
        {{"de_DE"}, "BTN_NEXT", "", "Localizable", "Weiter"},
        {{"fr", "de"}, "BTN_NEXT", "", "Localizable", "Weiter"},
        {{"fr"}, "BTN_NEXT", "", "Localizable", "Next"},
        {{"ja"}, "NOWHERE", "Default text", "Localizable", "Default text"},
        {{"ja"}, "NOWHERE", "", "Localizable", "NOWHERE"},
        {{"ja"}, "BTN_NEXT", "", "Other", "Other table"},
        {{"en"}, "BTN_NEXT", "dflt", "Missing", "dflt"},
        {{"en"}, "BTN_NEXT", "dflt", "../en.lproj/Localizable", "dflt"},
    };
    auto b = openApp();
    ASSERT_TRUE(b);
    for (const auto& r : rows) {
        Locale::setPreferredLanguages(r.preferred);
        EXPECT_EQ(b->localizedString(r.key, r.defaultValue, r.table), r.expected)
            << r.preferred.front() << " " << r.key << " " << r.table;
    }
}

TEST_F(BundleTest, PathForResource) {
    auto b = openApp();
    ASSERT_TRUE(b);
    fs::path res = b->resourcePath();
    using Opt = std::optional<fs::path>;
    struct Row {
        const char* lang;
        const char *name, *ext, *subdir;
        Opt expected;
    };
    const std::vector<Row> rows = {
        {"ja", "help", "html", "", res / "Japanese.lproj" / "help.html"},
        {"fr", "help", "html", "", res / "en.lproj" / "help.html"},
        {"ja", "help.html", "", "", res / "Japanese.lproj" / "help.html"},
        {"ja", "image", "png", "", res / "image.png"},
        {"ja", "table", "dat", "LUT", res / "LUT" / "table.dat"},
        {"ja", "table.dat", "", "LUT/", res / "LUT" / "table.dat"},
        {"ja", "missing", "png", "", std::nullopt},
        {"ja", "..", "", "", std::nullopt},
        {"ja", "../Info", "plist", "", std::nullopt},
        {"ja", "Info", "plist", "..", std::nullopt},
        {"ja", "Info", "plist", "LUT/../..", std::nullopt},
    };
    for (const auto& r : rows) {
        Locale::setPreferredLanguages({r.lang});
        EXPECT_EQ(b->pathForResource(r.name, r.ext, r.subdir), r.expected) << r.name << " in " << r.subdir;
    }
}

TEST_F(BundleTest, BundleContainingWalksUpToContents) {
    writeFile(app / "Contents" / "Resources" / "bin" / "helper", "");
    writeFile(dir / "plain" / "bin" / "tool", "");
    writeFile(dir / "NotABundle" / "Contents" / "MacOS" / "tool", "");  // no Info.plist, no suffix
    writeFile(dir / "Filter.bundle" / "Contents" / "MacOS" / "filter", "");

    struct Row {
        fs::path exe;
        std::optional<fs::path> bundle;
    };
    const std::vector<Row> rows = {
        {app / "Contents" / "MacOS" / "Test", app},
        {app / "Contents" / "Resources" / "bin" / "helper", app},
        {plugin / "Contents" / "MacOS" / "Panel", plugin},  // the nearest bundle
        {dir / "Filter.bundle" / "Contents" / "MacOS" / "filter", dir / "Filter.bundle"},
        {dir / "plain" / "bin" / "tool", std::nullopt},
        {dir / "NotABundle" / "Contents" / "MacOS" / "tool", std::nullopt},
    };
    for (const auto& r : rows) {
        auto b = Bundle::bundleContaining(r.exe);
        ASSERT_EQ(bool(b), bool(r.bundle)) << r.exe;
        if (b) {
            EXPECT_EQ(b->bundlePath(), fs::weakly_canonical(*r.bundle)) << r.exe;
        }
    }
}

TEST_F(BundleTest, MainBundle) {
    // This test program is built into no bundle.
    EXPECT_FALSE(Bundle::mainBundle());

    Bundle::setMainBundlePathForTesting(app);
    auto b = Bundle::mainBundle();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->identifier(), "com.example.rastertest");
    EXPECT_EQ(Bundle::mainBundle(), b);  // kept

    Bundle::setMainBundlePathForTesting(dir / "nothing");
    EXPECT_FALSE(Bundle::mainBundle());
}
