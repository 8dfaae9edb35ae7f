// qv-printdialog with the real panels, as a script runs it: nobody watches
// the window, and the installed program finds the installed plug-ins.
#include "HeadlessDialogRun.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

#include "qv/Value.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
const std::string PS = "com.ZLT.print.PrintSettings.";

struct AlertCase {
    const char* name;
    double customWidthLimit;  // 0: the sample PPD, else a Letter queue whose custom sizes stop here
    std::vector<std::pair<std::string, std::string>> settings;
    const char* alert;  // what standard error must say
    friend void PrintTo(const AlertCase& c, std::ostream* os) { *os << c.name; }
};

class UnwatchedDialog : public testing::TestWithParam<AlertCase> {};

// The alert would wait for a click that never comes; its text goes to
// standard error instead, and nothing is printed.
TEST_P(UnwatchedDialog, NeverWaitsOnAnAlert) {
    const AlertCase& c = GetParam();
    qvtest::TempDir dir;
    std::string ppd = QV_SAMPLE_PPD;
    if (c.customWidthLimit != 0) {
        ppd = dir.file("queue.ppd");
        ASSERT_TRUE(qvtest::PpdBuilder()
                        .pageSize("Letter", 612, 792)
                        .modelNumber(9)
                        .attribute("VariablePaperSize", "True")
                        .customOption("PageSize", {{"Width", 1, "points", 36, c.customWidthLimit},
                                                   {"Height", 2, "points", 36, 1200}})
                        .writeTo(ppd));
    }
    qv::Value settings = qv::Value::dict();
    for (const auto& [key, value] : c.settings) settings.set(key, value);
    ASSERT_TRUE(qv::Value::writePlistFile(dir.file("settings.plist"), settings));
    qvtest::RunOptions run = qvtest::headlessDialogRun(QV_PRINTDIALOG_PATH, dir);
    run.argv.insert(run.argv.end(), {"--ppd", ppd, "--plugins", QV_PDE_BUILD_FOLDER, "--settings",
                                     dir.file("settings.plist"), "--accept"});
    auto r = qvtest::runProgram(run);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << "waited on an alert\n" << r.err;
    EXPECT_EQ(r.exitStatus, 1) << r.err;
    EXPECT_NE(r.err.find(std::string("qv-printdialog: alert nobody can answer: ") + c.alert), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "no job options for a job nobody confirmed";
}

INSTANTIATE_TEST_SUITE_P(Panels, UnwatchedDialog,
                         testing::Values(AlertCase{"secure_print_without_pin",
                                                   0,
                                                   {{PS + "secureprint", "ON"},
                                                    {PS + "cfusername", "carol"},
                                                    {PS + "cfjobname", "report"},
                                                    {PS + "password", "12"}},
                                                   "The secure print job cannot be printed."},
                                         AlertCase{"letter_wider_than_the_custom_sizes",
                                                   600,
                                                   {},
                                                   "Unsupported paper\nThe paper size cannot be printed"}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(InstalledDialog, FindsTheInstalledPlugIns) {
    qvtest::TempDir dir;
    qvtest::RunOptions install;
    install.program = QV_CMAKE_COMMAND;
    install.argv = {QV_CMAKE_COMMAND, "--install", QV_BUILD_DIR};
    install.env = {{"DESTDIR", (dir / "root").string()}};
    install.timeLimit = std::chrono::seconds(120);
    auto installed = qvtest::runProgram(install);
    ASSERT_EQ(installed.exitStatus, 0) << installed.out << installed.err;

    fs::path staged = dir.path() / "root";
    fs::path program = staged / fs::path(QV_INSTALLED_DIALOG).relative_path();
    fs::path library = staged / fs::path(QV_LIBRARY_ROOT_DEFAULT).relative_path();
    ASSERT_TRUE(fs::is_regular_file(program)) << program;
    for (const char* name : {"LaserSettingsPDE", "SecurePrintPDE"}) {
        fs::path bundle = library / "Printers/Quorvel/PDEs" / (std::string(name) + ".plugin");
        EXPECT_TRUE(fs::is_regular_file(bundle / "Contents/MacOS" / (std::string(name) + ".so"))) << bundle;
    }

    // Where the staged tree stands in for the installed library root.
    qvtest::RunOptions run = qvtest::headlessDialogRun(program.string(), dir);
    run.argv.insert(run.argv.end(), {"--ppd", QV_SAMPLE_PPD, "--accept"});
    run.env.emplace_back("QV_LIBRARY_ROOT", library.string());
    auto r = qvtest::runProgram(run);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err.find("no print-dialog plug-ins"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find(PS + "secureprint=OFF"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(PS + "sleepmode=Default"), std::string::npos) << r.out;
}

}  // namespace
