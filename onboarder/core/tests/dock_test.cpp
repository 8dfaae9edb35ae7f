// The scan utility's menu entry: which versions get one, written once from
// the wizard bundle's template (the sample media's), checked with
// desktop-file-validate, and added to GNOME's favourites only where that
// schema is installed, through a recording gsettings stand-in on PATH.
#include "qv/Process.h"
#include "qv/Value.h"
#include "qv/onboarder/SetupCompleteView.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#ifndef QV_SAMPLE_MEDIA
#error "QV_SAMPLE_MEDIA must name the sample media"
#endif

namespace {

namespace fs = std::filesystem;
using qv::Value;
using qv::onboarder::SetupCompleteView;

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct DockEntry : ::testing::Test {
    qvtest::TempDir dir;
    std::optional<qvtest::ScopedEnv> root, data, path;
    std::optional<qvtest::ScopedMainBundle> bundle;
    fs::path wizard, gsettingsLog;

    void SetUp() override {
        root.emplace("QV_LIBRARY_ROOT", (dir / "root").string());
        data.emplace("XDG_DATA_HOME", (dir / "data").string());
        wizard = dir / "media/MacPkg/Onboarder.app";
        fs::create_directories(wizard / "Contents/Resources");
        fs::copy_file(fs::path(QV_SAMPLE_MEDIA) / "MacPkg/Onboarder.app/Contents/Info.plist",
                      wizard / "Contents/Info.plist");
        fs::copy_file(fs::path(QV_SAMPLE_MEDIA) / "MacPkg/Onboarder.app/Contents/Resources/AddToDock_DW2_Info.desktop",
                      wizard / "Contents/Resources/AddToDock_DW2_Info.desktop");
        bundle.emplace(wizard);
        gsettings(false);
    }
    // A gsettings that records its arguments and knows GNOME's schema when
    // `gnome` (with one favourite already there).
    void gsettings(bool gnome) {
        const fs::path bin = dir / "bin";
        fs::create_directories(bin);
        gsettingsLog = dir / "gsettings.log";
        std::ofstream(bin / "gsettings") << "#!/bin/sh\necho \"$*\" >> '" << gsettingsLog.string() << "'\n"
                                         << "case \"$1\" in\n"
                                         << "  list-schemas) echo org.gnome.desktop.interface;"
                                         << (gnome ? " echo org.gnome.shell;" : "") << " ;;\n"
                                         << "  get) echo \"['org.gnome.Nautilus.desktop']\" ;;\n"
                                         << "esac\n";
        fs::permissions(bin / "gsettings", fs::perms(0755));
        const char* old = std::getenv("PATH");
        path.reset();
        path.emplace("PATH", bin.string() + ":" + (old ? old : "/usr/bin:/bin"));
    }
    // The scan utility at its place in the printers folder.
    fs::path utility(const std::string& version, bool program = true) {
        const fs::path app = dir / "root/Printers/Quorvel/Utilities/Dashwell/Dashwell.app";
        fs::create_directories(app / "Contents/MacOS");
        EXPECT_TRUE(Value::writePlistFile(
            app / "Contents/Info.plist",
            Value::dict({{"CFBundleShortVersionString", version}, {"CFBundleExecutable", "Dashwell"}})));
        if (program) {
            std::ofstream(app / "Contents/MacOS/Dashwell") << "#!/bin/sh\n";
            fs::permissions(app / "Contents/MacOS/Dashwell", fs::perms(0755));
        }
        return app / "Contents/MacOS/Dashwell";
    }
    fs::path entry() const { return dir / "data/applications/com.quorvel.Dashwell.desktop"; }
    static std::string validate(const fs::path& file) {
        qv::RunOptions o;
        o.captureStdout = true;
        const auto r = qv::Process::run({"desktop-file-validate", file.string()}, o);
        if (r.status.error != 0) return "desktop-file-validate cannot be run";
        return r.status.success() && r.output.empty() ? "" : "rejected: " + r.output;
    }
};

TEST(DockVersion, FirstAboveOneAndSecondAboveNine) {
    struct Case {
        const char* version;
        bool qualifies;
    } cases[] = {{"2.10", true}, {"2.10.3", true}, {"10.11", true}, {"3.0", false},  {"1.12", false}, {"2", false},
                 {"2.9", false}, {"", false},      {"x.y", false},  {"2.10b", true}, {"2.", false},   {".10", false}};
    for (const auto& c : cases) EXPECT_EQ(SetupCompleteView::isQualifyingVersion(c.version), c.qualifies) << c.version;
}

TEST_F(DockEntry, Version210GetsAValidEntryOnceAndASecondStartChangesNothing) {
    const fs::path program = utility("2.10");
    EXPECT_TRUE(SetupCompleteView::isDashwellAPP());
    EXPECT_FALSE(SetupCompleteView::isDashwellIconInDock());
    EXPECT_TRUE(SetupCompleteView::addToDock());
    ASSERT_TRUE(fs::exists(entry()));
    const std::string text = readFile(entry());
    EXPECT_NE(text.find("Exec=\"" + program.string() + "\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Name=Dashwell\n"), std::string::npos) << text;
    EXPECT_EQ(validate(entry()), "");
    struct stat first {};
    ASSERT_EQ(::stat(entry().c_str(), &first), 0);
    EXPECT_EQ(first.st_mode & 0777, 0644u);

    EXPECT_TRUE(SetupCompleteView::isDashwellIconInDock());
    EXPECT_FALSE(SetupCompleteView::addToDock()) << "a second start";
    struct stat second {};
    ASSERT_EQ(::stat(entry().c_str(), &second), 0);
    EXPECT_EQ(second.st_ino, first.st_ino) << "not written again";
    EXPECT_EQ(readFile(entry()), text);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry().parent_path()), fs::directory_iterator()), 1);
}

TEST_F(DockEntry, NoEntryWhereTheUtilityDoesNotQualify) {
    struct Case {
        const char* name;
        std::optional<std::string> version;  // none: no utility
        bool program;
    } cases[] = {{"3.0", std::string("3.0"), true},
                 {"1.12", std::string("1.12"), true},
                 {"2 counts as 2.0", std::string("2"), true},
                 {"no utility", std::nullopt, true},
                 {"2.10 without its program", std::string("2.10"), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "root");
        if (c.version) utility(*c.version, c.program);
        EXPECT_FALSE(SetupCompleteView::addToDock());
        EXPECT_FALSE(fs::exists(dir / "data/applications"));
    }
    EXPECT_FALSE(fs::exists(gsettingsLog)) << "nothing was asked of the desktop";
}

TEST_F(DockEntry, MissingTemplateChangesNothing) {
    utility("2.10");
    fs::remove(wizard / "Contents/Resources/AddToDock_DW2_Info.desktop");
    EXPECT_FALSE(SetupCompleteView::addToDock());
    EXPECT_FALSE(fs::exists(dir / "data/applications"));
    EXPECT_FALSE(fs::exists(gsettingsLog));
}

TEST_F(DockEntry, FavouritesOnlyWhereGnomeSchemaIsInstalledAndOnlyOnce) {
    struct Case {
        bool gnome;
        std::string log;
    } cases[] = {
        {false, "list-schemas\n"},
        {true,
         "list-schemas\nget org.gnome.shell favorite-apps\n"
         "set org.gnome.shell favorite-apps ['org.gnome.Nautilus.desktop', 'com.quorvel.Dashwell.desktop']\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gnome);
        fs::remove_all(dir / "data");
        fs::remove(gsettingsLog);
        gsettings(c.gnome);
        utility("2.10");
        EXPECT_TRUE(SetupCompleteView::addToDock());
        EXPECT_EQ(readFile(gsettingsLog), c.log);
        EXPECT_FALSE(SetupCompleteView::addToDock());
        EXPECT_EQ(readFile(gsettingsLog), c.log) << "the second start asks nothing";
    }
}

TEST_F(DockEntry, ProgramPathIsQuotedForTheEntry) {
    struct Case {
        const char* path;
        std::optional<std::string> exec;
    } cases[] = {
        {"/opt/q/Dashwell", "Exec=\"/opt/q/Dashwell\""},
        {"/opt/my apps/Dash$well", "Exec=\"/opt/my apps/Dash\\\\$well\""},
        {"/opt/\"q\"/100%/a\\b", "Exec=\"/opt/\\\\\"q\\\\\"/100%%/a\\\\\\\\b\""},
        {"/opt/q\n[Desktop Entry]/x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto filled = SetupCompleteView::fillDockEntry(
            "[Desktop Entry]\nType=Application\nName=D\nExec=@DASHWELL_EXEC@\n", c.path);
        ASSERT_EQ(filled.has_value(), c.exec.has_value());
        if (!filled) continue;
        EXPECT_NE(filled->find(*c.exec + "\n"), std::string::npos) << *filled;
        const fs::path file = dir / "x.desktop";
        std::ofstream(file) << *filled;
        EXPECT_EQ(validate(file), "");
    }
}

TEST(DockFavourites, AppendToTheListGsettingsPrints) {
    struct Case {
        const char* list;
        std::optional<std::string> result;
    } cases[] = {
        {"@as []\n", "['e.desktop']"},
        {"[]", "['e.desktop']"},
        {"['a.desktop', 'b.desktop']\n", "['a.desktop', 'b.desktop', 'e.desktop']"},
        {"['it\\'s.desktop']", "['it\\'s.desktop', 'e.desktop']"},
        {"['a.desktop', 'e.desktop']", std::nullopt},
        {"[\"e.desktop\"]", std::nullopt},
        {"", std::nullopt},
        {"['a.desktop'", std::nullopt},
        {"['a.desktop',]", std::nullopt},
        {"[a.desktop]", std::nullopt},
        {"No such schema", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SetupCompleteView::appendFavourite(c.list, "e.desktop"), c.result) << c.list;
}

}  // namespace
