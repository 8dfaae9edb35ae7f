// The real Airwizard program on its USB route: its real USB watch sees the
// wireless setup machine emulated for the real libusb by umockdev, it
// writes the wireless-settings file from the simulated world's current
// network and starts the USB tool placed in the media (the real Cablewise,
// or a recording stand-in), and it leaves no settings file behind. The
// wizard's user comes from its test script, the tool's from its script
// hook; the machine records every job it gets.

#include "ProgramSupport.h"

#include "qv/Clock.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace awtest {
namespace {

using qvtest::usb::JobKind;

struct ToolRoute : ::testing::Test {
    qv::SystemClock clock;
    std::unique_ptr<qvtest::usb::EmulatedBus> bus;
    std::shared_ptr<qvtest::usb::WirelessSetupMachine> machine;
    qvtest::usb::EmulatedMachine* plugged = nullptr;

    void SetUp() override {
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        bus = std::make_unique<qvtest::usb::EmulatedBus>();
        machine = std::make_shared<qvtest::usb::WirelessSetupMachine>(clock);
        qvtest::usb::MachineModel m;
        m.product = "QV-W3000";
        m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:QV-W3000;CLS:PRINTER;";
        m.jobs = machine;
        plugged = &bus->plug(m);
    }
    void TearDown() override { bus.reset(); }

    // A media whose wireless models include the emulated one.
    static void addEmulatedModel(ProgramRun& run) {
        qvtest::ModelSpec spec;
        spec.wirelessLAN = true;
        spec.type = "FB_ML";
        run.media.media.addModel("Quorvel QV-W3000", spec);
    }
};

// The tool takes the file's settings and sends them; the wizard moves on to
// the unplug window, and the unplug (by the test, once that window is up)
// moves it to its last window.
TEST_F(ToolRoute, TheRealToolSendsTheComputersNetworkAndTheUnplugMovesTheWizardOn) {
    ProgramRun run("usb-tool", "Cusor", "FB_ML");
    addEmulatedModel(run);
    run.install();
    // umockdev names a process's uevent socket after its descriptor number,
    // and a process that closes its socket removes that name: were the
    // tool's number the wizard's, the wizard would hear no unplug after the
    // tool's run. The tool (the real one) starts with a few more taken.
    fs::create_directories(run.media.toolPath().parent_path());
    fs::copy_file(QV_CABLEWISE_BIN, run.media.toolPath().string() + ".bin");
    writeText(run.media.toolPath(),
              "#!/bin/sh\nexec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null 9</dev/null\n"
              "exec \"$0.bin\" \"$@\"\n",
              true);
    run.placeStaleSettingsFile();
    // The tool's user: the computer's settings offered from the file, taken.
    writeText(run.work / "tool-script", "page KTRV202\nclick next\n");
    run.extraEnv = {{"QV_CABLEWISE_SCRIPT", (run.work / "tool-script").string()}};
    bool unplugged = false;
    const auto result = run.run({"-installer"}, {"row:1", "next", "await:UC1", "await:UC2", "await:IN3", "next"},
                                std::chrono::seconds(100), [&](pid_t, std::string_view out) {
                                    if (!unplugged && out.find("window UC2\n") != std::string_view::npos) {
                                        unplugged = true;
                                        bus->unplug(*plugged);
                                    }
                                });
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err << result.out << "unplugged: " << unplugged;
    EXPECT_TRUE(unplugged);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    const auto shown = shownWindows(result.out);
    EXPECT_EQ(shown, (std::vector<std::string>{"SW_USB", "UC1", "UC2", "IN3"})) << result.err;
    // The machine is there when "UC1" comes up: the window is hidden for
    // the tool's run before its picture can be taken.
    EXPECT_EQ(run.pictures(), (std::vector<std::string>{"SW_USB", "UC2", "IN3"}));

    std::vector<JobKind> kinds;
    for (const auto& j : machine->jobs()) kinds.push_back(j.kind);
    EXPECT_EQ(kinds,
              (std::vector<JobKind>{JobKind::ScanStart, JobKind::ScanRead, JobKind::Setting, JobKind::StatusInquiry}));
    const auto settings = machine->jobs(JobKind::Setting);
    ASSERT_EQ(settings.size(), 1u);
    // The 2.4 GHz name of the computer's 5 GHz network, and its key as the
    // tool decoded it from the file.
    EXPECT_EQ(settings[0].value("458877"), qv::cablewise::KTRVTranslate::hex("Home"));
    EXPECT_EQ(settings[0].value("458890"), qv::cablewise::KTRVTranslate::hex("correct horse battery"));
    EXPECT_FALSE(fs::exists(run.settingsFile()));
}

constexpr const char* kRecordingTool = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >> "$dir/calls"
cp "$QVAW_SETTINGS_FILE" "$dir/seen" 2>/dev/null
exit 2
)";

// A tool that quits (status 2) ends the wizard with 2; what it found was
// the file the wizard wrote, and the wizard removes it as it ends (the tool
// left it).
TEST_F(ToolRoute, AToolThatQuitsEndsTheWizardAndTheFileGoesWithIt) {
    ProgramRun run("usb-quits", "Cusor", "FB_ML");
    addEmulatedModel(run);
    run.install();
    writeText(run.media.toolPath(), kRecordingTool, true);
    run.extraEnv = {{"QVAW_SETTINGS_FILE", run.settingsFile().string()}};
    const auto result = run.run({"-installer"}, {"row:1", "next", "await:UC1"});
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err;
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_EQ(shownWindows(result.out), (std::vector<std::string>{"SW_USB", "UC1"})) << result.err;

    std::ifstream calls(run.media.toolPath().parent_path() / "calls");
    std::string call;
    std::getline(calls, call);
    EXPECT_EQ(call, "-modelQV-W3000");
    std::ifstream seen(run.media.toolPath().parent_path() / "seen");
    const std::string text((std::istreambuf_iterator<char>(seen)), std::istreambuf_iterator<char>());
    qv::cablewise::KTRVSettingInfo info;
    ASSERT_TRUE(qv::cablewise::readPCSettingText(text, info)) << text;
    EXPECT_EQ(info.userSettings->ssid, "Home");
    EXPECT_EQ(info.userSettings->networkKey, "correct horse battery");
    EXPECT_EQ(text.find("correct horse battery"), std::string::npos) << "the key is scrambled in the file";
    EXPECT_FALSE(fs::exists(run.settingsFile()));
}

}  // namespace
}  // namespace awtest
