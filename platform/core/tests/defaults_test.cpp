#include "qv/UserDefaults.h"

#include "TestSupport.h"

using qv::UserDefaults;
using qv::Value;
using qvtest::ScopedEnv;

namespace {

class UserDefaultsTest : public ::testing::Test {
protected:
    qvtest::TempDir dir;
    std::filesystem::path config = dir / "not yet" / "config";
    ScopedEnv env{"XDG_CONFIG_HOME", config.string()};
};

}  // namespace

TEST_F(UserDefaultsTest, PersistsAcrossInstancesAfterSynchronize) {
    {
        UserDefaults d("com.example.app");
        d.set("name", "Q");
        d.set("list", Value::array({1, 2}));
        d.set("gone", true);
        d.remove("gone");
        d.set("also gone", 1);
        d.set("also gone", Value());
        EXPECT_EQ(d.get("name"), Value("Q"));
        EXPECT_TRUE(d.get("gone").isNone());
        UserDefaults early("com.example.app");
        EXPECT_TRUE(early.get("name").isNone()) << "nothing written before synchronize";
        ASSERT_TRUE(d.synchronize());
    }
    UserDefaults again("com.example.app");
    EXPECT_EQ(again.persistentDomain("com.example.app"), Value::dict({{"name", "Q"}, {"list", Value::array({1, 2})}}));
    EXPECT_TRUE(qvtest::readFile(config / "com.example.app.plist").starts_with("<?xml"));
}

TEST_F(UserDefaultsTest, SynchronizeMergesWithChangesOfOthers) {
    UserDefaults a("shared"), b("shared");
    a.set("x", 1);
    b.set("y", 2);
    ASSERT_TRUE(a.synchronize());
    ASSERT_TRUE(b.synchronize());
    EXPECT_EQ(b.get("x"), Value(1)) << "reloaded";
    EXPECT_TRUE(a.get("y").isNone()) << "not yet reloaded";
    ASSERT_TRUE(a.synchronize());
    EXPECT_EQ(a.get("y"), Value(2));
    b.remove("x");
    ASSERT_TRUE(b.synchronize());
    EXPECT_EQ(UserDefaults("shared").persistentDomain("shared"), Value::dict({{"y", 2}}));
}

TEST_F(UserDefaultsTest, PersistentDomains) {
    UserDefaults d("own");
    EXPECT_TRUE(d.persistentDomain("other").isNone());
    EXPECT_FALSE(d.setPersistentDomain("other", Value("no dict")));
    EXPECT_FALSE(d.setPersistentDomain("../other", Value::dict()));
    ASSERT_TRUE(d.setPersistentDomain("other", Value::dict({{"k", "v"}})));
    EXPECT_EQ(d.persistentDomain("other"), Value::dict({{"k", "v"}}));
    EXPECT_EQ(UserDefaults("other").get("k"), Value("v"));

    d.set("unsaved", 1);
    ASSERT_TRUE(d.setPersistentDomain("own", Value::dict({{"k", 2}})));
    EXPECT_EQ(d.get("k"), Value(2));
    EXPECT_TRUE(d.get("unsaved").isNone());
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults("own").persistentDomain("own"), Value::dict({{"k", 2}}));
}

TEST_F(UserDefaultsTest, UnplainDomainStaysInMemory) {
    UserDefaults d("../escape");
    d.set("k", 1);
    EXPECT_EQ(d.get("k"), Value(1));
    EXPECT_FALSE(d.synchronize());
    EXPECT_FALSE(std::filesystem::exists(config.parent_path() / "escape.plist"));
}

TEST_F(UserDefaultsTest, BrokenFileStartsEmptyAndIsReplaced) {
    qvtest::writeFile(config / "broken.plist", "not a plist");
    UserDefaults d("broken");
    EXPECT_TRUE(d.get("k").isNone());
    d.set("k", "v");
    ASSERT_TRUE(d.synchronize());
    EXPECT_EQ(UserDefaults("broken").get("k"), Value("v"));
}

// A domain the reader would refuse is never written: what was stored stays
// readable, and the change stays pending.
TEST_F(UserDefaultsTest, DomainTooLargeToReadBackIsNotWritten) {
    UserDefaults d("com.example.app");
    d.set("kept", "yes");
    ASSERT_TRUE(d.synchronize());
    d.set("huge", std::string(5 << 20, 'x'));
    EXPECT_FALSE(d.synchronize());
    EXPECT_FALSE(d.setPersistentDomain("com.example.other", Value::dict({{"huge", std::string(5 << 20, 'x')}})));
    UserDefaults again("com.example.app");
    EXPECT_EQ(again.persistentDomain("com.example.app"), Value::dict({{"kept", "yes"}}));
    EXPECT_EQ(d.get("huge").asString().size(), 5u << 20);
}
