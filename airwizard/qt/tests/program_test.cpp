// The real Airwizard program, offscreen, walking its routes on a fixture
// media: its scripted stand-ins and scripted user come from the list named
// by QV_AIRWIZARD_STANDIN, the USB tool is a recording stand-in program, and
// every window shown is saved as a picture in $QV_SCREENSHOT_DIR.

#include "WizardTestSupport.h"

#include "qv/airwizard/WizardStandIns.h"
#include "qvtest/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace awtest {
namespace {

constexpr const char* kRecordingTool = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
exit $(cat "$dir/status")
)";

struct Route {
    const char* name;
    const char* button;
    const char* model;
    std::vector<std::string> args;
    qv::Value script;
    int toolStatus;
    std::vector<std::string> windows;  // in the order shown
    int exitStatus;
    std::vector<std::string> toolCalls;
};

fs::path shotFolder(const std::string& route) {
    const char* env = std::getenv("QV_SCREENSHOT_DIR");
    fs::path base = env != nullptr && *env != '\0' ? fs::path(env) : fs::path(QVAW_SHOTS);
    fs::path at = base / ("program-" + route);
    fs::remove_all(at);
    fs::create_directories(at);
    return at;
}

std::vector<std::string> lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l.substr(prefix.size()));
    }
    return out;
}

void PrintTo(const Route& c, std::ostream* os) { *os << c.name; }

class Program : public ::testing::TestWithParam<Route> {};

TEST_P(Program, WalksItsRoute) {
    const Route& r = GetParam();
    WizardMedia media(r.button, r.model);
    media.write();
    fs::remove_all(media.appPath());
    fs::copy(QVAW_APP, media.appPath(), fs::copy_options::recursive);
    writeText(media.toolPath(), kRecordingTool, true);
    writeText(media.toolPath().parent_path() / "status", std::to_string(r.toolStatus));
    qvtest::TempFolder work;
    ASSERT_TRUE(qv::Value::writePlistFile(work / "standin.plist", r.script));
    fs::create_directories(work / "runtime");
    fs::permissions(work / "runtime", fs::perms::owner_all);
    const fs::path shots = shotFolder(r.name);

    qvtest::RunOptions run;
    run.program = (media.appPath() / "Contents" / "MacOS" / "Airwizard").string();
    run.argv = {run.program};
    run.argv.insert(run.argv.end(), r.args.begin(), r.args.end());
    run.env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", (work / "runtime").string()},
               {kStandInEnvironment, (work / "standin.plist").string()},
               {"QV_SCREENSHOT_DIR", shots.string()},
               {"LC_ALL", "en_US.UTF-8"}};
    run.timeLimit = std::chrono::seconds(90);
    auto result = qvtest::runProgram(run);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, r.exitStatus) << result.err;
    const auto shown = lines(result.out, "window ");
    EXPECT_EQ(shown, r.windows) << result.err;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02zu-", i + 1);
        EXPECT_TRUE(fs::exists(shots / (prefix + shown[i] + ".png"))) << shown[i];
    }
    std::vector<std::string> calls;
    std::ifstream in(media.toolPath().parent_path() / "calls");
    for (std::string l; std::getline(in, l);) calls.push_back(l);
    EXPECT_EQ(calls, r.toolCalls);
}

qv::Value actions(std::initializer_list<const char*> list) {
    qv::Value a = qv::Value::array();
    for (const char* s : list) a.append(s);
    return a;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Routes, Program, ::testing::Values(
    Route{"usb", "Cusor", "FB_ML", {"-installer"},
          qv::Value::dict({{"WiFiInfoFileWritten", true}, {"USBModel", "XY-100"}, {"USBOnlineDelay", 1.0},
                           {"USBOfflineDelay", 2.5},
                           {"Actions", actions({"row:1", "next", "await:UC1", "await:UC2", "await:IN3", "next"})}}),
          1, {"SW_USB", "UC1", "UC2", "IN3"}, 0, {"-modelXY-100"}},
    Route{"automatic", "TP", "PRT", {"-installer"},
          qv::Value::dict({{"MacWiFiInfo", qv::Value::dict({{"SSID", "HomeNet"}})}, {"MachineFound", true},
                           {"SettingWritten", true}, {"SearchSeconds", 1.0}, {"SettingSeconds", 1.5},
                           {"Actions", actions({"row:0", "next", "await:WA300", "info", "ok", "row:0", "next",
                                                "await:WA600_LCD", "row:0", "next"})}}),
          1, {"SW_USB", "WA300", "WA310", "WA410", "WA500", "WA600_LCD"}, 0, {}},
    Route{"notfound", "Single", "FB_CL", {},
          qv::Value::dict({{"MacWiFiInfo", qv::Value::dict({{"SSID", "HomeNet"}})}, {"MachineFound", false},
                           {"SearchSeconds", 0.5},
                           {"Actions", actions({"row:0", "next", "await:WA300", "row:0", "next", "await:WA5000",
                                                "row:1", "next", "await:SW_CPAS", "row:0", "next", "await:IN2", "box",
                                                "next", "await:CP_LCD_OneLine", "next", "await:IN1_LCD", "box",
                                                "finish"})}}),
          1, {"SW_USB", "WA300", "WA430", "WA5000", "SW_CPAS", "IN2", "CP_LCD_OneLine", "IN1_LCD"}, 0, {}},
    Route{"lamps", "LED", "FB_INK", {},
          qv::Value::dict({{"MacWiFiInfo", qv::Value::dict({{"SSID", "HomeNet"}})}, {"MachineFound", false},
                           {"SearchSeconds", 0.5},
                           {"Actions", actions({"row:0", "next", "await:WA300", "row:1", "next", "await:AS1_LED",
                                                "next", "await:IN1_LED", "box", "finish"})}}),
          1, {"SW_USB", "WA300", "AS1_LED", "IN1_LED"}, 0, {}},
    Route{"panel", "Cusor", "LPRT", {},
          qv::Value::dict({{"Actions", actions({"row:1", "next", "await:SM_LP", "next", "await:IN4_LP", "box",
                                                "next", "await:CP1_LP", "next", "await:CP2_LP", "next",
                                                "await:IN1_LCD_LP", "box", "finish"})}}),
          1, {"SW_USBCPAS", "SM_LP", "IN4_LP", "CP1_LP", "CP2_LP", "IN1_LCD_LP"}, 0, {}},
    Route{"cancel", "Single", "PRT", {},
          qv::Value::dict({{"Actions", actions({"row:0", "next", "await:SW_CPAS", "cancel", "resume", "row:0", "next",
                                                "await:IN2", "cancel", "exit"})}}),
          1, {"SW_USB", "SW_CPAS", "WA4000", "IN2", "WA4000"}, 2, {}},
    Route{"backfromfirst", "Cusor", "PRT", {"-installer"},
          qv::Value::dict({{"Actions", actions({"cancel", "resume", "back"})}}),
          1, {"SW_USB", "WA4001"}, 1, {}},
    Route{"closed", "Cusor", "PRT", {"-installer"},
          qv::Value::dict({{"Actions", actions({"close"})}}),
          1, {"SW_USB"}, 2, {}},
    Route{"stepper", "Cusor", "PRT", {"-debugWindowMessage"},
          qv::Value::dict({{"Actions", actions({"stepback", "stepnext", "stepnext", "stepnext", "stepnext",
                                                "stepnext", "close"})}}),
          1, {"WA310", "WA500", "WA4000", "WA4001", "BASE", "SW_USB"}, 2, {}},
    Route{"toolquits", "Cusor", "PRT", {"-installer"},
          qv::Value::dict({{"WiFiInfoFileWritten", true}, {"USBModel", "XY 100"}, {"USBOnlineDelay", 0.5},
                           {"Actions", actions({"row:1", "next", "await:UC1"})}}),
          2, {"SW_USB", "UC1"}, 2, {"-modelXY 100"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(ProgramStart, WithoutTheMediaEndsWithTwo) {
    qvtest::TempFolder work;
    fs::create_directories(work / "MacResources");
    fs::copy(QVAW_APP, work / "MacResources" / "Airwizard.app", fs::copy_options::recursive);
    qvtest::RunOptions run;
    run.program = (work / "MacResources/Airwizard.app/Contents/MacOS/Airwizard").string();
    run.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    auto result = qvtest::runProgram(run);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_NE(result.err.find("Error : Init mQVWirelessWizInfo class."), std::string::npos) << result.err;
}

}  // namespace
}  // namespace awtest
