// The real Airwizard program on its USB route starting the real Cablewise
// placed in the media, against the wireless setup machine emulated for the
// real libusb by umockdev. The wizard's user comes from its stand-in list,
// the tool's from its script hook; the machine records every job it gets.

#include "WizardTestSupport.h"

#include "qv/Clock.h"
#include "qv/airwizard/WizardStandIns.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qvtest/RunProgram.h"
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace awtest {
namespace {

using qvtest::usb::JobKind;

std::vector<std::string> shownWindows(const std::string& out) {
    std::vector<std::string> shown;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("window ", 0) == 0) shown.push_back(l.substr(7));
    return shown;
}

qv::Value actions(std::initializer_list<const char*> list) {
    qv::Value a = qv::Value::array();
    for (const char* s : list) a.append(s);
    return a;
}

TEST(ProgramWithTheTool, TheToolSetsTheMachineAndTheWizardWaitsForTheUnplug) {
    if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
    qv::SystemClock clock;
    qvtest::usb::EmulatedBus bus;
    auto machine = std::make_shared<qvtest::usb::WirelessSetupMachine>(clock);
    qvtest::usb::MachineModel m;
    m.product = "QV-W3000";
    m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:QV-W3000;CLS:PRINTER;";
    m.jobs = machine;
    bus.plug(m);

    WizardMedia media("Cusor", "FB_ML");
    media.write();
    fs::remove_all(media.appPath());
    fs::copy(QVAW_APP, media.appPath(), fs::copy_options::recursive);
    fs::create_directories(media.toolPath().parent_path());
    fs::copy_file(QV_CABLEWISE_BIN, media.toolPath(), fs::copy_options::overwrite_existing);

    qvtest::TempFolder work;
    for (const char* d : {"runtime", "config", "QV"}) {
        fs::create_directories(work / d);
        fs::permissions(work / d, fs::perms::owner_all);
    }
    // The tool's settings-file folder: an empty one of the test's own.
    std::ofstream(work / "config" / "com.ZLT.apsetting.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WiFiInfoFolder</key>"
           "<string>"
        << (work / "QV").string() << "</string></dict></plist>\n";
    std::ofstream(work / "tool-script") << "page KTRV301\nrow 0\nclick next\npage KTRV302\n"
                                           "type key correct horse battery\nclick next\npage KTRV401\nclick next\n";
    const qv::Value script = qv::Value::dict(
        {{"WiFiInfoFileWritten", true}, {"USBModel", "QV-W3000"}, {"USBOnlineDelay", 0.5},
         {"Actions", actions({"row:1", "next", "await:UC1", "await:UC2", "close"})}});
    ASSERT_TRUE(qv::Value::writePlistFile(work / "standin.plist", script));

    qvtest::RunOptions run;
    run.program = (media.appPath() / "Contents" / "MacOS" / "Airwizard").string();
    run.argv = {run.program, "-installer"};
    run.env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", (work / "runtime").string()},
               {"XDG_CONFIG_HOME", (work / "config").string()},
               {kStandInEnvironment, (work / "standin.plist").string()},
               {"QV_CABLEWISE_SCRIPT", (work / "tool-script").string()},
               {"LC_ALL", "en_US.UTF-8"}};
    run.timeLimit = std::chrono::seconds(100);
    const auto result = qvtest::runProgram(run);
    ASSERT_TRUE(result.started) << result.error;
    ASSERT_FALSE(result.timedOut) << result.err;
    // Status 1 from the tool: on to the unplug window (0 or 2 would have
    // ended the wizard at UC1). The stand-in watch's unplug can't be timed
    // after a real run (one during it is dropped), so the user closes it.
    EXPECT_EQ(shownWindows(result.out), (std::vector<std::string>{"SW_USB", "UC1", "UC2"})) << result.err;
    EXPECT_EQ(result.exitStatus, 2) << result.err;

    std::vector<JobKind> kinds;
    for (const auto& j : machine->jobs()) kinds.push_back(j.kind);
    EXPECT_EQ(kinds, (std::vector<JobKind>{JobKind::ScanStart, JobKind::ScanRead, JobKind::Setting,
                                           JobKind::StatusInquiry}));
    const auto settings = machine->jobs(JobKind::Setting);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].value("458877"), qv::cablewise::KTRVTranslate::hex("HomeNet"));
    EXPECT_EQ(settings[0].value("458890"), qv::cablewise::KTRVTranslate::hex("correct horse battery"));
}

}  // namespace
}  // namespace awtest
