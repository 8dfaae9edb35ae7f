#include "qv/Paths.h"

#include "TestSupport.h"

#include <pwd.h>
#include <unistd.h>

using qv::Paths;
using qvtest::ScopedEnv;
using Opt = std::optional<std::string>;

TEST(Paths, UserFoldersFollowXdgThenHome) {
    struct Row {
        Opt home, cache, config;
        const char *expectedCache, *expectedConfig;
    };
    const std::vector<Row> rows = {
        {"/home/u", std::nullopt, std::nullopt, "/home/u/.cache", "/home/u/.config"},
        {"/home/u", "/x/cache", "/x/config", "/x/cache", "/x/config"},
        {"/home/u", "", "", "/home/u/.cache", "/home/u/.config"},
        {"/home/u", "relative/cache", "rel", "/home/u/.cache", "/home/u/.config"},
        {std::nullopt, "/x/cache", "/x/config", "/x/cache", "/x/config"},
    };
    for (const auto& r : rows) {
        ScopedEnv home("HOME", r.home), cache("XDG_CACHE_HOME", r.cache), config("XDG_CONFIG_HOME", r.config);
        EXPECT_EQ(Paths::userCachesFolder(), r.expectedCache);
        EXPECT_EQ(Paths::userPreferencesFolder(), r.expectedConfig);
    }
}

TEST(Paths, UserDataFolderFollowsXdgThenHome) {
    struct Row {
        Opt data;
        const char* expected;
    };
    const std::vector<Row> rows = {{std::nullopt, "/home/u/.local/share"},
                                   {"/x/data", "/x/data"},
                                   {"", "/home/u/.local/share"},
                                   {"relative/data", "/home/u/.local/share"}};
    for (const auto& r : rows) {
        ScopedEnv home("HOME", "/home/u"), data("XDG_DATA_HOME", r.data);
        EXPECT_EQ(Paths::userDataFolder(), r.expected) << r.data.value_or("(unset)");
    }
}

TEST(Paths, HomeFallsBackToPasswordEntry) {
    ScopedEnv home("HOME", std::nullopt);
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Paths::homeFolder(), pw->pw_dir);
    ScopedEnv cache("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ(Paths::userCachesFolder(), std::filesystem::path(pw->pw_dir) / ".cache");
}

TEST(Paths, LibraryFoldersUnderRoot) {
    {
        ScopedEnv root("QV_LIBRARY_ROOT", "/opt/root");
        EXPECT_EQ(Paths::libraryRoot(), "/opt/root");
        EXPECT_EQ(Paths::printersFolder(), "/opt/root/Printers");
        EXPECT_EQ(Paths::computerCachesFolder(), "/opt/root/Caches");
        EXPECT_EQ(Paths::computerPreferencesFolder(), "/opt/root/Preferences");
        EXPECT_EQ(Paths::applicationsFolder(), "/opt/root/Applications");
    }
    for (const Opt& unset : {Opt{}, Opt{""}}) {
        ScopedEnv root("QV_LIBRARY_ROOT", unset);
        EXPECT_EQ(Paths::libraryRoot(), QV_DEFAULT_LIBRARY_ROOT);
        EXPECT_EQ(Paths::printersFolder(), std::filesystem::path(QV_DEFAULT_LIBRARY_ROOT) / "Printers");
        // The computer-wide folders an installed system writes are its own, not under the read-only root.
        EXPECT_EQ(Paths::computerCachesFolder(), QV_DEFAULT_COMPUTER_CACHES);
        EXPECT_EQ(Paths::computerPreferencesFolder(), QV_DEFAULT_COMPUTER_PREFERENCES);
    }
}

TEST(Paths, VolumesFolders) {
    {
        ScopedEnv user("USER", "alice");
        EXPECT_EQ(Paths::volumesFolders(), (std::vector<std::filesystem::path>{"/media/alice", "/run/media/alice"}));
    }
    {
        ScopedEnv user("USER", "../evil");
        EXPECT_TRUE(Paths::volumesFolders().empty());
    }
    ScopedEnv user("USER", std::nullopt);
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(Paths::volumesFolders().at(0), std::filesystem::path("/media") / pw->pw_name);
}

TEST(Paths, IsPlainName) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"LUT", true},
        {"Quorvel Status.bundle", true},
        {".hidden", true},
        {"...", true},
        {"", false},
        {".", false},
        {"..", false},
        {"a/b", false},
        {"/abs", false},
        {"trailing/", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [name, plain] : cases) EXPECT_EQ(Paths::isPlainName(name), plain) << name;
}
