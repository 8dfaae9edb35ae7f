// qv-printdialog as a script or a person runs it from a shell.
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

qvtest::RunResult RunDialog(const std::vector<std::string>& args, const qvtest::TempDir& dir) {
    qvtest::RunOptions run;
    run.program = QV_PRINTDIALOG_PATH;
    run.argv = {QV_PRINTDIALOG_PATH};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    run.env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
               {"XDG_CONFIG_HOME", (dir / "config").string()}};
    run.timeLimit = std::chrono::seconds(30);
    return qvtest::runProgram(run);
}

TEST(DialogRun, HelpGoesToStandardOutput) {
    qvtest::TempDir dir;
    auto r = RunDialog({"--help"}, dir);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.out.rfind("usage: qv-printdialog", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--accept"), std::string::npos);
    EXPECT_EQ(r.err, "");
    // A wrong option ahead of it is still refused, on standard error.
    r = RunDialog({"--colour", "red", "--help"}, dir);
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("unknown option --colour"), std::string::npos);
    EXPECT_EQ(r.out, "");
}

TEST(DialogRun, SaysSoWhenItFindsNoPlugIn) {
    qvtest::TempDir dir;
    fs::create_directories(dir / "empty");
    auto r = RunDialog({"--ppd", QV_SAMPLE_PPD, "--plugins", (dir / "empty").string(), "--accept"}, dir);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_FALSE(r.timedOut);
    EXPECT_NE(r.err.find("no print-dialog plug-ins found in " + (dir / "empty").string()), std::string::npos) << r.err;
    // Without panels it still prints: the PPD's own defaults.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
}

}  // namespace
