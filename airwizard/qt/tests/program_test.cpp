// The real Airwizard program, offscreen, walking its routes on a fixture
// media with its real computer-side pieces: the computer's wireless
// settings and the automatic setup's joins over a simulated wireless world
// (QV_WLAN_SIM), the real USB watch (no machine on this bus). A scripted
// user clicks the windows; every window shown is saved as a picture in
// $QV_SCREENSHOT_DIR. An old wireless-settings file lies in the file's
// folder at the start: whatever way the wizard ends, it is gone after.

#include "ProgramSupport.h"

#include <gtest/gtest.h>

namespace awtest {
namespace {

struct Route {
    const char* name;
    const char* button;
    const char* model;
    std::vector<std::string> args;
    qv::Value world;
    std::vector<std::string> script;
    std::vector<std::string> windows;  // in the order shown
    int exitStatus;
    // The network the computer was last joined to, when the route joins any.
    std::string lastJoined = {};
};

void PrintTo(const Route& c, std::ostream* os) { *os << c.name; }

class Program : public ::testing::TestWithParam<Route> {};

TEST_P(Program, WalksItsRouteAndLeavesNoSettingsFile) {
    const Route& r = GetParam();
    ProgramRun run(r.name, r.button, r.model);
    run.install();
    run.setWorld(r.world);
    run.placeStaleSettingsFile();
    const auto result = run.run(r.args, r.script);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, r.exitStatus) << result.err;
    const auto shown = shownWindows(result.out);
    EXPECT_EQ(shown, r.windows) << result.err;
    run.expectPictures(shown);
    EXPECT_FALSE(fs::exists(run.settingsFile()));
    std::string lastOn;
    for (const auto& line : run.journal())
        if (line.rfind("on wlan0 ", 0) == 0) lastOn = line.substr(9);
    EXPECT_EQ(lastOn, r.lastJoined) << ::testing::PrintToString(run.journal());
}

// The computer has a wireless interface but is on no network.
qv::Value notConnectedWorld() {
    qv::Value world = homeWorld();
    world.set("Interfaces", qv::Value::array({qv::Value::dict({{"Name", "wlan0"}})}));
    return world;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Routes, Program, ::testing::Values(
    // The computer's settings are read (WA300), then the machine's own
    // automatic setup: Finish ends with 0.
    Route{"lamps", "LED", "FB_INK", {}, homeWorld(),
          {"row:0", "next", "await:WA300", "row:1", "next", "await:AS1_LED", "next", "await:IN1_LED", "box", "finish"},
          {"SW_USB", "WA300", "AS1_LED", "IN1_LED"}, 0},
    // The setup network is seen but never joined: the machine could not be
    // connected, the computer is back on its own network; Exit in the
    // installer's dialog ends with 2.
    Route{"joinfails", "TP", "PRT", {"-installer"},
          homeWorldWithSetupNetwork(qv::Value::dict({{"JoinAlwaysFails", true}})),
          {"row:0", "next", "await:WA300", "row:0", "next", "await:WA5100", "next", "await:SW_CPAS", "cancel",
           "exit"},
          {"SW_USB", "WA300", "WA410", "WA500", "WA5100", "SW_CPAS", "WA4001"}, 2, "Home-5G"},
    // A label printer reads no computer settings.
    Route{"panel", "Cusor", "LPRT", {}, homeWorld(),
          {"row:1", "next", "await:SM_LP", "next", "await:IN4_LP", "box", "next", "await:CP1_LP", "next",
           "await:CP2_LP", "next", "await:IN1_LCD_LP", "box", "finish"},
          {"SW_USBCPAS", "SM_LP", "IN4_LP", "CP1_LP", "CP2_LP", "IN1_LCD_LP"}, 0},
    // No current network: the manual windows.
    Route{"cancel", "Single", "PRT", {}, notConnectedWorld(),
          {"row:0", "next", "await:SW_CPAS", "cancel", "resume", "row:0", "next", "await:IN2", "cancel", "exit"},
          {"SW_USB", "SW_CPAS", "WA4000", "IN2", "WA4000"}, 2},
    Route{"backfromfirst", "Cusor", "PRT", {"-installer"}, homeWorld(), {"cancel", "resume", "back"},
          {"SW_USB", "WA4001"}, 1},
    Route{"closed", "Cusor", "PRT", {"-installer"}, homeWorld(), {"close"}, {"SW_USB"}, 2},
    Route{"stepper", "Cusor", "PRT", {"-debugWindowMessage"}, homeWorld(),
          {"stepback", "stepnext", "stepnext", "stepnext", "stepnext", "stepnext", "close"},
          {"WA310", "WA500", "WA4000", "WA4001", "BASE", "SW_USB"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// Reading the computer's settings for the automatic setup: the world sees
// the scans for a 2.4 GHz name of the 5 GHz network, no join, and no key.
TEST(ProgramWorld, TheReadingScansForTheUsableNameAndJoinsNothingElse) {
    ProgramRun run("reading", "Cusor", "PRT");
    run.install();
    const auto result = run.run({}, {"row:0", "next", "await:WA300", "close"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(shownWindows(result.out), (std::vector<std::string>{"SW_USB", "WA300"})) << result.err;
    const auto journal = run.journal();
    EXPECT_NE(std::find(journal.begin(), journal.end(), "scan wlan0 Home"), journal.end());
    for (const auto& line : journal) {
        EXPECT_EQ(line.rfind("join", 0), std::string::npos) << line;
        EXPECT_EQ(line.find("correct horse battery"), std::string::npos) << line;
    }
}

// Without its path list the wizard has no configuration: it ends with 2
// before a window, and the file the tool reads is not left behind either.
TEST(ProgramStart, WithoutItsConfigurationEndsWithTwoAndLeavesNoSettingsFile) {
    ProgramRun run("noconfig", "Cusor", "PRT");
    run.install();
    fs::remove(run.media.resources() / "pathInfo.plist");
    run.placeStaleSettingsFile();
    const auto result = run.run({"-installer"}, {"close"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("Error : Init mQVWirelessWizInfo class."), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(run.settingsFile()));
}

// A simulated world that cannot be read: the wizard does not start (and
// never falls back to the real network), and the old file is gone too.
TEST(ProgramStart, AnUnreadableWorldEndsWithTwoAndLeavesNoSettingsFile) {
    ProgramRun run("badworld", "Cusor", "PRT");
    run.install();
    writeText(run.work / "world.plist", "not a property list");
    run.placeStaleSettingsFile();
    const auto result = run.run({"-installer"}, {"close"});
    ASSERT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_NE(result.err.find("Error : Init objects class."), std::string::npos) << result.err;
    EXPECT_TRUE(shownWindows(result.out).empty()) << result.out;
    EXPECT_FALSE(fs::exists(run.settingsFile()));
}

TEST(ProgramStart, AnUnreadableTestScriptEndsWithTwo) {
    ProgramRun run("badscript", "Cusor", "PRT");
    run.install();
    qvtest::RunOptions o;
    o.program = run.executable().string();
    o.env = run.environment({});
    for (auto& [k, v] : o.env)
        if (k == qv::airwizard::qt::kTestScriptEnvironment) v = (run.work / "missing-script").string();
    const auto result = qvtest::runProgram(o);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find(qv::airwizard::qt::kTestScriptEnvironment), std::string::npos) << result.err;
}

}  // namespace
}  // namespace awtest
