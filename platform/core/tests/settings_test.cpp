#include "qv/Settings.h"

#include "TestSupport.h"

using qv::Settings;
using qv::Value;
using qvtest::ScopedEnv;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    void write(const std::filesystem::path& folder, const Value& dict) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(Value::writePlistFile(folder / "com.example.secrets.plist", dict));
    }

    qvtest::TempDir dir;
    std::filesystem::path user = dir / "config", computer = dir / "root" / "Preferences";
    ScopedEnv config{"XDG_CONFIG_HOME", user.string()};
    ScopedEnv root{"QV_LIBRARY_ROOT", (dir / "root").string()};
};

Value get(const char* key, const Value& dflt) { return Settings::get("com.example.secrets", key, dflt); }

}  // namespace

TEST_F(SettingsTest, DefaultWhenNoFile) { EXPECT_EQ(get("community", "public"), Value("public")); }

TEST_F(SettingsTest, ComputerOverridesDefaultAndUserOverridesComputer) {
    write(computer, Value::dict({{"community", "site"}, {"retries", 5}}));
    EXPECT_EQ(get("community", "public"), Value("site"));
    write(user, Value::dict({{"community", "mine"}}));
    EXPECT_EQ(get("community", "public"), Value("mine"));
    EXPECT_EQ(get("retries", 3), Value(5));  // the user's file lacks it
    EXPECT_EQ(get("absent", 3), Value(3));
}

TEST_F(SettingsTest, MistypedOrBrokenOverridesArePassedOver) {
    write(computer, Value::dict({{"retries", 5}, {"key", "k"}}));
    write(user, Value::dict({{"retries", "many"}, {"key", 1}}));
    EXPECT_EQ(get("retries", 3), Value(5));
    EXPECT_EQ(get("key", Value::data("\x55")), Value::data("\x55"));
    EXPECT_EQ(get("key", Value()), Value(1));  // no default type to hold to

    qvtest::writeFile(user / "com.example.secrets.plist", "<plist><dict>");
    EXPECT_EQ(get("retries", 3), Value(5));
}

TEST_F(SettingsTest, IdentifierMustBePlain) {
    // "<config>/../escape.plist" would be found if the name were used as is.
    ASSERT_TRUE(Value::writePlistFile(dir / "escape.plist", Value::dict({{"k", "outside"}})));
    write(user, Value::dict({{"k", "inside"}}));
    EXPECT_EQ(Settings::get("../escape", "k", "default"), Value("default"));
    EXPECT_EQ(Settings::get("", "k", "default"), Value("default"));
}
