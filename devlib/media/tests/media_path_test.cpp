#include "qv/media/CommonMessage.h"
#include "qv/media/MediaPath.h"
#include "qv/media/QVCD.h"
#include "qv/media/QVWLCCD.h"

#include "MediaTestSupport.h"

#include <filesystem>
#include <fstream>

using qv::MediaPath;
using qv::MediaPathForm;

namespace fs = std::filesystem;

namespace {

struct ResolveCase {
    const char* name;
    MediaPathForm form;
    const char* bundlePath;
    std::optional<const char*> relative;
    const char* expected;
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTest, Resolves) {
    const auto& c = GetParam();
    std::optional<std::string_view> rel;
    if (c.relative) rel = *c.relative;
    EXPECT_EQ(MediaPath::resolve(c.form, c.bundlePath, rel), c.expected);
}

constexpr auto A = MediaPathForm::MediaRoot;
constexpr auto B = MediaPathForm::MacPkg;

INSTANTIATE_TEST_SUITE_P(
    Forms, ResolveTest,
    ::testing::Values(
        ResolveCase{"RootJoinsFolderAndPath", A, "/m/DISC/Welcomer.app", "MacResources/x.plist",
                    "/m/DISC/MacResources/x.plist"},
        ResolveCase{"RootMissingPathIsFolder", A, "/m/DISC/Welcomer.app", std::nullopt, "/m/DISC"},
        ResolveCase{"RootDropsTrailingSlash", A, "/m/DISC/Welcomer.app", "MacResources/", "/m/DISC/MacResources"},
        ResolveCase{"RootKeepsMacPkg", A, "/m/DISC/MacPkg/Onboarder.app", "x", "/m/DISC/MacPkg/x"},
        ResolveCase{"RootBundlePathWithSlash", A, "/m/DISC/Welcomer.app/", "x", "/m/DISC/x"},
        ResolveCase{"MacPkgLeavesThePackageFolder", B, "/m/DISC/MacPkg/Onboarder.app", "MacResources/x.plist",
                    "/m/DISC//MacResources/x.plist"},
        ResolveCase{"MacPkgMissingPathIsEmpty", B, "/m/DISC/MacPkg/Onboarder.app", std::nullopt, ""},
        ResolveCase{"MacPkgEmptyPathIsFolder", B, "/m/DISC/MacPkg/Onboarder.app", "", "/m/DISC//"},
        ResolveCase{"MacPkgOnlyTheLastOccurrence", B, "/m/MacPkg/DISC/MacPkg/Onboarder.app", "x", "/m/MacPkg/DISC//x"},
        ResolveCase{"MacPkgOnlySevenCharacters", B, "/m/DISC/MacPkgs/Onboarder.app", "x", "/m/DISCs//x"},
        ResolveCase{"MacPkgAbsentPathUnchanged", B, "/m/DISC/Onboarder.app", "x", "/m/DISC//x"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MediaPathTest, StaysOnMedia) {
    struct {
        const char* path;
        bool ok;
    } cases[] = {{"MacResources/CDInfo.plist", true},
                 {"a//b/./c", true},
                 {"", true},
                 {"..", false},
                 {"../x", false},
                 {"a/../../x", false},
                 {"a/..", false},
                 {"a/..b/c..", true},
                 {"/abs/x", true}};
    for (const auto& c : cases) EXPECT_EQ(MediaPath::staysOnMedia(c.path), c.ok) << c.path;
    EXPECT_FALSE(MediaPath::staysOnMedia(std::string_view("a\0b", 3)));
}

TEST(MediaPathTest, BooleansCountOnlyAsNumbers) {
    struct {
        qv::Value value;
        std::optional<bool> expected;
    } cases[] = {
        {true, true},
        {false, false},
        {1, true},
        {0, false},
        {2, true},
        {-1, true},
        {0.0, false},
        {0.5, true},
        {"YES", {}},
        {"1", {}},
        {"true", {}},
        {qv::Value::array({true}), {}},
        {qv::Value::dict(), {}},
        {qv::Value::data("\1"), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.toXmlPlist().value_or("?"));
        EXPECT_EQ(MediaPath::boolean(&c.value), c.expected);
    }
    EXPECT_EQ(MediaPath::boolean(nullptr), std::nullopt);
}

// The wizard in MacPkg and the launcher at the root reach the same file.
TEST_F(MediaTest, BothApplicationsResolveTheSameMediaFile) {
    media.write();
    runAsWizard();
    std::string fromWizard = qv::QVCD::convertRelativePathToFullPath("MacResources/CDInfo.plist");
    std::string fromMessagesB = qv::CommonMessage::convertRelativePathToFullPath("MacResources/CDInfo.plist");
    runAsLauncher();
    std::string fromLauncher = qv::QVWLCCD::convertRelativePathToFullPath("MacResources/CDInfo.plist");

    EXPECT_EQ(fromWizard, fromMessagesB);
    ASSERT_TRUE(fs::exists(fromWizard)) << fromWizard;
    EXPECT_TRUE(fs::equivalent(fromWizard, media.path(qvtest::media::kCDInfo)));
    EXPECT_TRUE(fs::equivalent(fromLauncher, fromWizard));
    EXPECT_EQ(fromLauncher, media.path(qvtest::media::kCDInfo).string());
}

TEST_F(MediaTest, LauncherFormOfMessages) {
    media.write();
    runAsLauncher();
    qv::CommonMessage::setPathForm(MediaPathForm::MediaRoot);
    EXPECT_EQ(qv::CommonMessage::convertRelativePathToFullPath("MacResources/Images"),
              media.path("MacResources/Images").string());
    qv::CommonMessage::setPathForm(MediaPathForm::MacPkg);
}

// Outside any bundle the executable stands for the application, so the
// folder that holds it is where media paths start.
TEST(MediaPathNoBundleTest, BareProgramResolvesAgainstItsFolder) {
    qvtest::TempFolder empty;  // no Contents: no bundle
    qvtest::ScopedMainBundle none(empty.path());
    fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(MediaPath::applicationBundlePath(), exe.string());
    EXPECT_EQ(qv::QVWLCCD::convertRelativePathToFullPath("x"), (exe.parent_path() / "x").string());
}

}  // namespace
