// The print dialog window as a user meets it: the real qv-printdialog with
// both panels and a probe plug-in that uses the window and checks it (see
// window_probe.cpp), once per layout case of the laser panel. The pictures
// stay in QV_SCREENSHOT_DIR (default: screenshots/ in this test's build
// folder) for a person to look at.
#include "qvtest/PpdBuilder.h"
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const char kDialog[] = QV_PRINTDIALOG_PATH;
const char kPlugIns[] = QV_PDE_BUILD_FOLDER;
const char kProbe[] = QV_WINDOW_PROBE_BUNDLE;
const char kSamplePpd[] = QV_SAMPLE_PPD;

// A queue with every option the laser panel knows, both forms of the
// improve-output group included; a case leaves some out.
qvtest::PpdBuilder EveryOption(const std::set<std::string>& without) {
    struct Builder : qvtest::PpdBuilder {
        const std::set<std::string>* without;
        void add(qvtest::PpdOption o) {
            if (!without->count(o.keyword)) option(std::move(o));
        }
        void custom(const std::string& keyword, qvtest::PpdCustomParam p) {
            if (!without->count(keyword)) customOption(keyword, {std::move(p)}, "");
        }
    } b;
    b.without = &without;
    b.pageSize("A4", 595, 842).pageSize("Letter", 612, 792).pageSize("Env10", 297, 684);
    b.modelNumber(9);
    b.attribute("ShortNickName", "Quorvel QL-1000");
    b.attribute("QVUserNameLen", "16");
    b.attribute("QVJobNameLen", "32");
    b.add({"QVResolution",
           "Resolution",
           "PickOne",
           {{"600dpi", "600 dpi", ""}, {"300dpi", "300 dpi", ""}, {"1200dpiFullSpeed", "1200 dpi", ""}},
           "600dpi"});
    b.add({"TonerSaveMode", "Toner Save", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVHalfTonePattern",
           "Halftone",
           "PickOne",
           {{"HalftoneKind1", "Graphics", ""}, {"HalftoneKind4", "Text", ""}},
           "HalftoneKind1"});
    b.add({"QVMediaType",
           "Media Type",
           "PickOne",
           {{"Plain", "Plain Paper", ""},
            {"Thin", "Thin Paper", ""},
            {"Thick", "Thick Paper", ""},
            {"Glossy", "Glossy", ""},
            {"Label", "Labels", ""},
            {"Env", "Envelope", ""}},
           "Plain"});
    b.add({"QVInputSlot",
           "Paper Source",
           "PickOne",
           {{"Tray1", "Tray 1", ""},
            {"Tray2", "Tray 2", ""},
            {"MPTray", "Multipurpose Tray", ""},
            {"Manual", "Manual Feed", ""}},
           "Tray1"});
    b.add(
        {"QVOutputBin",
         "Output Bin",
         "PickOne",
         {{"StandardOutputTray", "Standard Output Tray", ""}, {"MXbin3", "Mailbox 3", ""}, {"MXSorter", "Sorter", ""}},
         "StandardOutputTray"});
    b.add({"QVAvoidMailBoxFull", "Avoid Full Output Bin", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVQuietMode", "Quiet Mode", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVSkipBlank", "Skip Blank Pages", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVSleepTime", "Sleep Time", "PickOne", {{"Default", "Printer Default", ""}}, "Default"});
    b.custom("QVSleepTime", {"Time", 1, "int", 1, 240});
    b.add({"QVImproveOutput",
           "Improve Print Output",
           "PickOne",
           {{"OFF", "Off", ""},
            {"QVLessPaperCurl", "Reduce Paper Curl", ""},
            {"QVFixIntensity", "Improve Toner Fixing", ""}},
           "OFF"});
    b.add({"QVLessPaperCurl", "Reduce Paper Curl", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVFixIntensity", "Improve Toner Fixing", "PickOne", {{"OFF", "Off", ""}, {"ON", "On", ""}}, "OFF"});
    b.add({"QVReduceGhost", "Reduce Ghosting", "PickOne", {{"ON", "On", ""}, {"OFF", "Off", ""}}, "ON"});
    b.add({"QVDensityAdjustment", "Density Adjustment", "PickOne", {{"Default", "Printer Default", ""}}, "Default"});
    b.custom("QVDensityAdjustment", {"Density", 1, "int", -6, 6});
    b.add({"QVImproveHumidity", "Improve for Humidity", "PickOne", {{"Default", "Normal", ""}}, "Default"});
    b.custom("QVImproveHumidity", {"Humidity", 1, "int", -2, 2});
    b.add(
        {"QVMonoColor", "Colour Mode", "PickOne", {{"Mono", "Black and White", ""}, {"Color", "Colour", ""}}, "Mono"});
    return b;
}

struct WindowCase {
    friend void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }
    const char* name;
    std::set<std::string> without;  // options left out of every option; "bundled" uses the sample PPD
    int panelHeight, disclosure;
};

class DialogWindow : public testing::TestWithParam<WindowCase> {};

fs::path ShotFolder() {
    const char* env = std::getenv("QV_SCREENSHOT_DIR");
    fs::path at = env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QV_DEFAULT_SCREENSHOT_DIR);
    fs::create_directories(at);
    return at;
}

TEST_P(DialogWindow, EveryControlOfEachPanelLiesWholeInsideTheWindow) {
    const WindowCase& c = GetParam();
    qvtest::TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    std::string ppd = kSamplePpd;
    if (std::string(c.name) != "bundled") {
        ppd = dir.file("queue.ppd");
        ASSERT_TRUE(EveryOption(c.without).writeTo(ppd));
    }
    // The real plug-ins, and the probe beside them.
    fs::create_directories(dir / "PDEs");
    fs::create_directory_symlink(fs::path(kPlugIns) / "LaserSettingsPDE.plugin", dir / "PDEs/LaserSettingsPDE.plugin");
    fs::create_directory_symlink(fs::path(kPlugIns) / "SecurePrintPDE.plugin", dir / "PDEs/SecurePrintPDE.plugin");
    fs::create_directory_symlink(kProbe, dir / "PDEs/WindowProbe.plugin");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    fs::path shots = ShotFolder();
    for (const auto& old : fs::directory_iterator(shots)) {
        if (old.path().filename().string().starts_with(std::string(c.name) + "-")) fs::remove(old.path());
    }

    qvtest::RunOptions run;
    run.program = kDialog;
    run.argv = {kDialog, "--ppd", ppd, "--plugins", (dir / "PDEs").string()};
    run.env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
               {"XDG_CONFIG_HOME", (dir / "config").string()},
               {"QV_PROBE_REPORT", dir.file("report")},
               {"QV_PROBE_CASE", c.name},
               {"QV_SCREENSHOT_DIR", shots.string()}};
    run.timeLimit = std::chrono::seconds(60);
    auto result = qvtest::runProgram(run);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, 1) << "the probe presses Cancel\n" << result.err;

    std::ifstream in(dir.file("report"));
    ASSERT_TRUE(in) << "the probe wrote no report\n" << result.err;
    std::vector<std::string> shotsTaken;
    std::map<std::string, std::pair<int, int>> windowSize, viewSize;
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "fail") ADD_FAILURE() << line;
        if (kind == "shot") shotsTaken.push_back(line.substr(5));
        if (kind == "size") {
            std::string step;
            int w = 0, h = 0, vw = 0, vh = 0;
            words >> step >> w >> h >> vw >> vh;
            windowSize[step] = {w, h};
            viewSize[step] = {vw, vh};
        }
    }
    // The laser panel closed and open, each page of its advanced part, the secure print panel.
    ASSERT_GE(shotsTaken.size(), 3u + 6u);
    for (const std::string& shot : shotsTaken) EXPECT_TRUE(fs::is_regular_file(shot)) << shot;

    ASSERT_TRUE(viewSize.count("Print-Setting") && viewSize.count("Print-Setting-advanced"));
    EXPECT_EQ(viewSize["Print-Setting"].second, c.panelHeight);
    EXPECT_EQ(viewSize["Print-Setting-advanced"].second, c.panelHeight + c.disclosure);
    // The window grows and shrinks with the panel.
    EXPECT_EQ(windowSize["Print-Setting-advanced"].second - windowSize["Print-Setting"].second, c.disclosure);
    EXPECT_EQ(windowSize["Print-Setting-closed-again"], windowSize["Print-Setting"]);
    ASSERT_TRUE(windowSize.count("Secure-Print"));
}

INSTANTIATE_TEST_SUITE_P(
    LayoutCases, DialogWindow,
    testing::Values(WindowCase{"bundled", {}, 160, 148}, WindowCase{"every-option", {}, 160, 148},
                    WindowCase{"paper-source-only", {"QVOutputBin", "QVAvoidMailBoxFull"}, 110, 148},
                    WindowCase{"output-tray-only", {"QVInputSlot"}, 130, 148},
                    WindowCase{"neither", {"QVInputSlot", "QVOutputBin", "QVAvoidMailBoxFull"}, 95, 130},
                    WindowCase{"check-box-improve", {"QVImproveOutput", "QVMediaType"}, 160, 148}),
    [](const auto& p) {
        std::string name = p.param.name;
        for (char& ch : name) {
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

}  // namespace
