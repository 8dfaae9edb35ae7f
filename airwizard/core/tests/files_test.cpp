// The file-system helpers on temporary folders: links, long paths, the
// computer's folders under a library root of the test's own, and a PPD
// folder laid out as a bundle with localizations.

#include "qv/Locale.h"
#include "qv/Value.h"
#include "qv/airwizard/QVFileSystemHelpers.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using qv::QVFileURL;
namespace fs = std::filesystem;

namespace {

QVFileURL url(const fs::path& p, bool folder = false) { return QVFileURL{p.string(), folder}; }

void touch(const fs::path& p) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "x";
}

mode_t modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 07777;
}

// Runs `check` as an unprivileged user when the test runs as root (root
// may write anywhere), in a child so the test keeps its rights.
bool asOtherUser(const std::function<bool()>& check) {
    if (::geteuid() != 0) return check();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) std::_Exit(2);
        std::_Exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A folder path of exactly `length` bytes under `base` (made).
fs::path pathOfLength(const fs::path& base, std::size_t length) {
    fs::path p = base;
    while (p.string().size() < length) {
        const std::size_t room = length - p.string().size() - 1;  // after the slash
        if (room == 0) {
            p = p.parent_path() / (p.filename().string() + "d");
            continue;
        }
        p /= std::string(std::min<std::size_t>(room, 200), 'd');
    }
    fs::create_directories(p.parent_path());
    return p;
}

TEST(FileURLTest, PathIsAbsoluteAndBoundedAt1023Bytes) {
    qvtest::TempFolder dir;
    EXPECT_EQ(qv::QVCopyURLFileSystemPath(nullptr), std::nullopt);
    QVFileURL empty;
    EXPECT_EQ(qv::QVCopyURLFileSystemPath(&empty), std::nullopt);
    const QVFileURL relative{"some/file", false};
    EXPECT_EQ(qv::QVCopyURLFileSystemPath(&relative), (fs::current_path() / "some/file").string());
    const QVFileURL folder{dir.path().string() + "/", true};
    EXPECT_EQ(qv::QVCopyURLFileSystemPath(&folder), dir.path().string());

    for (std::size_t length : {1023u, 1024u}) {
        SCOPED_TRACE(length);
        const fs::path p = pathOfLength(dir.path(), length);
        ASSERT_EQ(p.string().size(), length);
        touch(p);
        const QVFileURL u = url(p);
        EXPECT_EQ(qv::QVCopyURLFileSystemPath(&u).has_value(), length == 1023);
        // Beyond the bound nothing is looked at: it is as if not there.
        EXPECT_EQ(qv::QVURLFileExists(&u), length == 1023 ? 1 : 0);
    }
}

TEST(FileURLTest, ExistsDeleteAndPermissionsWithLinks) {
    qvtest::TempFolder dir;
    const fs::path file = dir / "file", target = dir / "target", link = dir / "link", dangling = dir / "dangling";
    touch(file);
    touch(target);
    ::chmod(target.c_str(), 0600);
    fs::create_symlink(target, link);
    fs::create_symlink(dir / "nowhere", dangling);
    const QVFileURL uFile = url(file), uLink = url(link), uDangling = url(dangling), uMissing = url(dir / "missing");

    EXPECT_EQ(qv::QVURLFileExists(&uFile), 1);
    EXPECT_EQ(qv::QVURLFileExists(&uDangling), 1);  // a link is something
    EXPECT_EQ(qv::QVURLFileExists(&uMissing), 0);
    EXPECT_EQ(qv::QVURLFileExists(nullptr), 0);

    // Permissions: nothing there is 1 and nothing is made; a link is not
    // followed to its target.
    EXPECT_EQ(qv::QVURLSetPermissions(&uMissing), 1);
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(qv::QVURLSetPermissions(&uFile), 0);
    EXPECT_EQ(modeOf(file), 0775u);
    EXPECT_EQ(qv::QVURLSetPermissions(&uLink), -1);
    EXPECT_EQ(modeOf(target), 0600u);

    // Deleting a link deletes the link, not its target.
    EXPECT_EQ(qv::QVURLDeleteObject(&uLink), 0);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_EQ(qv::QVURLDeleteObject(&uDangling), 0);
    EXPECT_EQ(qv::QVURLDeleteObject(&uFile), 0);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(qv::QVURLDeleteObject(&uMissing), 0);

    // A folder only when empty.
    touch(dir / "full" / "inside");
    fs::create_directory(dir / "empty");
    const QVFileURL uFull = url(dir / "full", true), uEmpty = url(dir / "empty", true);
    EXPECT_EQ(qv::QVURLDeleteObject(&uFull), 1);
    EXPECT_TRUE(fs::exists(dir / "full" / "inside"));
    EXPECT_EQ(qv::QVURLDeleteObject(&uEmpty), 0);
    EXPECT_FALSE(fs::exists(dir / "empty"));
}

TEST(FileURLTest, Writability) {
    qvtest::TempFolder dir;
    const fs::path open = dir / "open", locked = dir / "locked";
    touch(open);
    touch(locked);
    ::chmod(dir.path().c_str(), 0777);
    ::chmod(open.c_str(), 0666);
    ::chmod(locked.c_str(), 0444);
    const std::string o = open.string(), l = locked.string(), missing = (dir / "missing").string();
    struct Case {
        const char* what;
        const char* first;
        const char* second;
        int expected;
    };
    const std::vector<Case> cases = {
        {"writable", o.c_str(), nullptr, 0},
        {"second missing: the first only", o.c_str(), missing.c_str(), 0},
        {"second not writable", o.c_str(), l.c_str(), 1},
        {"first not writable", l.c_str(), o.c_str(), 1},
        {"first missing", missing.c_str(), nullptr, 1},
        {"no paths", nullptr, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(asOtherUser([&] { return qv::QVPathsNotWritable(c.first, c.second) == c.expected; }));
    }
    const QVFileURL uOpen = url(open), uLocked = url(locked);
    EXPECT_TRUE(asOtherUser([&] { return qv::QVURLsNotWritable(&uOpen, &uLocked) == 1; }));
    EXPECT_TRUE(asOtherUser([&] { return qv::QVURLsNotWritable(&uOpen, nullptr) == 0; }));

    // The parent and the object itself.
    EXPECT_EQ(qv::QVURLParentNotWritable(nullptr), 1);
    const QVFileURL root{"/", true};
    EXPECT_EQ(qv::QVURLParentNotWritable(&root), 1);
    const QVFileURL newFile = url(dir / "new");
    EXPECT_TRUE(asOtherUser([&] { return qv::QVURLParentNotWritable(&newFile) == 0; }));
    EXPECT_TRUE(asOtherUser([&] { return qv::QVURLParentNotWritable(&uLocked) == 1; }));
    const QVFileURL orphan = url(dir / "no-folder" / "file");
    EXPECT_EQ(qv::QVURLParentNotWritable(&orphan), 1);
}

TEST(FileURLTest, BundleExecutable) {
    qvtest::TempFolder dir;
    auto bundle = [&](const char* name, const char* executable, bool present) {
        const fs::path b = dir / name;
        fs::create_directories(b / "Contents" / "MacOS");
        EXPECT_TRUE(qv::Value::writePlistFile(b / "Contents" / "Info.plist",
                                              qv::Value::dict({{"CFBundleExecutable", executable}})));
        if (present) touch(b / "Contents" / "MacOS" / "Tool");
        return url(b, true);
    };
    const QVFileURL good = bundle("Good.app", "Tool", true), missing = bundle("Missing.app", "Tool", false),
                    escaping = bundle("Escape.app", "../MacOS/Tool", true);
    EXPECT_EQ(qv::QVBundleExecutableExists(&good), 1);
    EXPECT_EQ(qv::QVBundleExecutableExists(&missing), 0);
    EXPECT_EQ(qv::QVBundleExecutableExists(&escaping), 0);
    const QVFileURL plain = url(dir.path(), true);
    EXPECT_EQ(qv::QVBundleExecutableExists(&plain), 0);
    EXPECT_EQ(qv::QVBundleExecutableExists(nullptr), 0);
}

// ---- the computer's folders and the PPDs

class FoldersTest : public ::testing::Test {
protected:
    fs::path ppds() const { return root_ / "Printers" / "PPDs"; }
    fs::path lproj(const char* lang) const {
        return ppds() / "Contents" / "Resources" / (std::string(lang) + ".lproj");
    }

    qvtest::TempFolder root_, config_;
    qvtest::ScopedEnv libraryRoot_{"QV_LIBRARY_ROOT", root_.path().string()};
    qvtest::ScopedEnv configHome_{"XDG_CONFIG_HOME", config_.path().string()};
};

TEST_F(FoldersTest, FoldersAreFoundNeverMade) {
    EXPECT_FALSE(qv::QVCopyApplicationsFolderURL(nullptr, true));
    EXPECT_FALSE(qv::QVCopyPPDFolderURL(qv::QVDomain::Local, nullptr, true));
    EXPECT_FALSE(qv::QVCopyPPDFolderParentURL(qv::QVDomain::Local, nullptr, true));
    EXPECT_FALSE(fs::exists(root_ / "Applications"));
    EXPECT_FALSE(fs::exists(root_ / "Printers"));

    fs::create_directories(root_ / "Applications");
    fs::create_directories(ppds());
    fs::create_directories(root_ / "Preferences");
    const auto apps = qv::QVCopyApplicationsFolderURL(nullptr, true);
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->path, (root_ / "Applications").string());
    EXPECT_TRUE(apps->isFolder);
    const auto tool = qv::QVCopyApplicationsFolderURL("Quorvel/Tool.app", true);
    ASSERT_TRUE(tool);
    EXPECT_EQ(tool->path, (root_ / "Applications" / "Quorvel" / "Tool.app").string());
    EXPECT_TRUE(tool->isFolder);
    EXPECT_FALSE(qv::QVCopyApplicationsFolderURL("../Printers", true));
    EXPECT_FALSE(qv::QVCopyApplicationsFolderURL("/etc/passwd", false));

    EXPECT_EQ(qv::QVCopyPPDFolderURL(qv::QVDomain::Local, "x.gz", false)->path, (ppds() / "x.gz").string());
    EXPECT_EQ(qv::QVCopyPPDFolderParentURL(qv::QVDomain::Local, nullptr, true)->path, (root_ / "Printers").string());
    EXPECT_EQ(qv::QVCopyPPDFolderParentURL(qv::QVDomain::Local, "Quorvel", true)->path,
              (root_ / "Printers" / "Quorvel").string());
    EXPECT_FALSE(qv::QVCopyPPDFolderURL(qv::QVDomain::User, nullptr, true));
    EXPECT_EQ(qv::QVCopyPreferencesFolderURL(qv::QVDomain::Local, nullptr, true)->path,
              (root_ / "Preferences").string());
    EXPECT_EQ(qv::QVCopyPreferencesFolderURL(qv::QVDomain::User, "a.plist", false)->path,
              (config_ / "a.plist").string());

    // A resolved path past the bound is none.
    EXPECT_FALSE(qv::QVCopyApplicationsFolderURL(std::string(1100, 'a').c_str(), false));
}

TEST_F(FoldersTest, PPDSearchInLocalizations) {
    qv::Locale::setPreferredLanguages({"ja"});
    struct Reset {
        ~Reset() { qv::Locale::setPreferredLanguages({}); }
    } reset;
    touch(lproj("en") / "Quorvel QV-L1000.ppd.gz");
    touch(lproj("en") / "Quorvel QV-M2000.ppd.gz");
    touch(lproj("ja") / "Quorvel QV-L1000.ppd.gz");
    touch(lproj("ja") / "Quorvel QV-L1000.ppd");             // not compressed: no resource
    fs::create_directories(lproj("ja") / "Folder QV-X.gz");  // a folder: no resource
    fs::create_symlink(lproj("en") / "Quorvel QV-M2000.ppd.gz", lproj("ja") / "Quorvel QV-Link.ppd.gz");

    const auto folder = qv::QVCopyPPDFolderURL(qv::QVDomain::Local, nullptr, true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(qv::QVCopyPreferredLocalization(&*folder), "ja");

    // The preferred localization first, then "en".
    EXPECT_EQ(qv::QVCopyPPDPathForName("QV-L1000"), (lproj("ja") / "Quorvel QV-L1000.ppd.gz").string());
    EXPECT_EQ(qv::QVCopyPPDPathForName("QV-M2000"), (lproj("en") / "Quorvel QV-M2000.ppd.gz").string());
    EXPECT_EQ(qv::QVCopyPPDPathForName("QV-Link"), (lproj("ja") / "Quorvel QV-Link.ppd.gz").string());
    EXPECT_EQ(qv::QVCopyPPDPathForName("QV-X"), std::nullopt);
    EXPECT_EQ(qv::QVCopyPPDPathForName("QV-Z"), std::nullopt);

    // Containing: "en" when no localization is named.
    EXPECT_EQ(qv::QVCopyGzResourceURLContaining("QV-L1000", &*folder, nullptr)->path,
              (lproj("en") / "Quorvel QV-L1000.ppd.gz").string());
    EXPECT_FALSE(qv::QVCopyGzResourceURLContaining("QV-L1000", &*folder, "../en"));

    // Named: the file name must end in "gz".
    EXPECT_EQ(qv::QVCopyGzResourceURLNamed("Quorvel QV-M2000.ppd.gz", &*folder, "en")->path,
              (lproj("en") / "Quorvel QV-M2000.ppd.gz").string());
    EXPECT_FALSE(qv::QVCopyGzResourceURLNamed("Quorvel QV-M2000.ppd", &*folder, "en"));
    EXPECT_FALSE(qv::QVCopyGzResourceURLNamed("Quorvel QV-M2000.ppd.gz", &*folder, "ja"));
    EXPECT_FALSE(qv::QVCopyGzResourceURLNamed("gz", &*folder, "en"));

    EXPECT_EQ(qv::QVPPDExistsForNames({"QV-Z", "QV-M2000"}), 1);
    EXPECT_EQ(qv::QVPPDExistsForNames({"QV-Z"}), 0);
    EXPECT_EQ(qv::QVPPDExistsForNames({}), 0);
    EXPECT_EQ(qv::QVPPDGzExistsForNames({"Quorvel QV-L1000.ppd.gz"}), 1);
    EXPECT_EQ(qv::QVPPDGzExistsForNames({"QV-L1000"}), 0);  // exact names only
}

TEST_F(FoldersTest, PPDFolderPastTheBoundIsNone) {
    // A library root so long that the PPD folder's path is past 1023 bytes.
    qvtest::TempFolder deep;
    const fs::path longRoot = pathOfLength(deep.path(), 1010);
    fs::create_directories(longRoot / "Printers" / "PPDs" / "Contents" / "Resources" / "en.lproj");
    touch(longRoot / "Printers" / "PPDs" / "Contents" / "Resources" / "en.lproj" / "Q.ppd.gz");
    qvtest::ScopedEnv r{"QV_LIBRARY_ROOT", longRoot.string()};
    EXPECT_FALSE(qv::QVCopyPPDFolderURL(qv::QVDomain::Local, nullptr, true));
    EXPECT_EQ(qv::QVCopyPPDPathForName("Q"), std::nullopt);
    EXPECT_EQ(qv::QVPPDExistsForNames({"Q"}), 0);
}

}  // namespace
