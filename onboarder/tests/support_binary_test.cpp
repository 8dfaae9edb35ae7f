// The real Onboarder program on its support page: a launcher hand-off with a
// machine emulated on USB, the program walked by script from the Add Printer
// page to the support page, whose registration link carries the serial
// number the machine told over USB. Links go to a recording stand-in for
// xdg-open, first on PATH. Each page is saved as a picture.
#include "qv/Value.h"
#include "qv/setup/QVInstModel.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"
#include "qvtest/WindowCheck.h"

#include <QImage>
#include <QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#ifndef QV_ONBOARDER_BINARY
#error "QV_ONBOARDER_BINARY must name the built program"
#endif
#ifndef QV_USBMACHINE
#error "QV_USBMACHINE must name the USB machine emulator"
#endif

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qv::Value;

std::vector<std::string> lines(const fs::path& file) {
    std::vector<std::string> all;
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);) all.push_back(l);
    return all;
}

TEST(OnboarderSupportBinary, RowsFromTheMediaAndTheSerialNumberFromTheMachine) {
    qvtest::TempDir home;
    for (const char* d : {"cache", "config", "runtime", "bin"}) fs::create_directories(home / d);
    fs::permissions(home / "runtime", fs::perms::owner_all);
    qvtest::ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").string());
    qvtest::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
    qvtest::ScopedEnv runtime("XDG_RUNTIME_DIR", (home / "runtime").string());
    qvtest::ScopedEnv root("QV_LIBRARY_ROOT", (home / "root").string());
    const fs::path opened = home / "opened";
    std::ofstream(home / "bin/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened.string() << "'\n";
    fs::permissions(home / "bin/xdg-open", fs::perms::owner_all);

    qvtest::InstallerMedia media;
    qvtest::ModelSpec spec;
    spec.type = "PRT";
    spec.qscID = "qvm7";
    spec.supportApps = {"Leafdesk", "DiscTagger", "Karteo", "EWSHelp", "Verrow"};
    media.addModel("Quorvel QV-M7", spec);
    media.commonInfo().set("OnlineRegistration", Value::dict({{"URL", "https://register.example/index.cgi?"}}));
    media.commonInfo().set("Leafdesk", Value::dict({{"URL", "https://apps.example/leafdesk"}}));
    media.commonInfo().set("EWSHelp", "MacResources/EWSHelp/index.html");
    media.cdInfo().set("SuppliesInfo", true);
    media.wizardInfo().set("CFBundleExecutable", "Onboarder");
    media.wizardInfo().set("CFBundleName", "Onboarder");
    media.setMessage("en", "QS_BTN_ONLINEREGIST", "Online Registration");
    media.setMessage("en", "QS_TXT_ONLINEREGIST", "Register your machine.");
    media.write();
    // The media carries the support application: the page is shown.
    media.writeFile("Support.app/Contents/Info.plist", "<plist version=\"1.0\"><dict/></plist>");
    const fs::path exe = media.wizardPath() / "Contents/MacOS/Onboarder";
    fs::create_directories(exe.parent_path());
    fs::copy_file(QV_ONBOARDER_BINARY, exe, fs::copy_options::overwrite_existing);

    const Value device = Value::dict({{"display name", "Quorvel QV-M7"},
                                      {"USB_MFG", "Quorvel"},
                                      {"USB_MDL", "QV-M7"},
                                      {"is USB", true},
                                      {"is Network", false},
                                      {"device URI", "usb://Quorvel/QV-M7?serial=E12345678"},
                                      {"IP address list", Value::array()},
                                      {"bonjour service type", Value::array()},
                                      {"location", ""}});
    ASSERT_TRUE(qv::QVWLCPkgInfo::writeInstmodelPlist(
        "Quorvel", Value::dict({{"Model", "Quorvel QV-M7"}, {"Interface", "USB"}, {"QVDevice", device}})));

    const fs::path shots = qvtest::ScreenshotFolder("screenshots") / "onboarder-support-binary";
    fs::remove_all(shots);
    const fs::path script = home / "script";
    std::ofstream(script) << "wait-page PrinterAddView 30\nclick next\n"
                             "wait-page DiscTaggerView 30\nclick next\n"
                             "wait-page SupportStepView 30\nwait-support-rows 8 60\n"
                             "shot onboarder-support-binary-rows\n"
                             "click-row OnlineRegistration\nclick-row SolutionsCenter\nclick-row LeafdeskDL\n"
                             "shot onboarder-support-binary-clicked\n"
                             "click next\nwait-page SetupCompleteView 30\nclick next\n";
    const char* path = std::getenv("PATH");
    qvtest::RunOptions o;
    o.program = QV_USBMACHINE;
    o.argv = {QV_USBMACHINE, "--model", "QV-M7", "--serial", "E12345678", "--", exe.string(), "-installer"};
    o.env = {{"QT_QPA_PLATFORM", "offscreen"},
             {"PATH", (home / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")},
             {"LANG", "en_US.UTF-8"},
             {"QV_SCREENSHOT_DIR", shots.string()},
             {"QV_ONBOARDER_TEST_SCRIPT", script.string()}};
    o.timeLimit = 120s;
    const auto r = qvtest::runProgram(o);
    ASSERT_TRUE(r.started) << r.error;
    ASSERT_FALSE(r.timedOut) << r.err;
    EXPECT_EQ(r.exitStatus, 0) << r.err;

    EXPECT_EQ(lines(opened), (std::vector<std::string>{
                                 "https://register.example/index.cgi?lang=en&prod=QV-M7&sn=E12345678",
                                 "https://solutions.quorvel.example/cgi-bin/solutions.cgi?MDL=qvm7&LNG=en&SRC=CDROM",
                                 "https://apps.example/leafdesk"}))
        << r.err;
    std::vector<std::string> pictures;
    for (const auto& e : fs::directory_iterator(shots))
        if (e.path().extension() == ".png") pictures.push_back(e.path().filename().string());
    std::sort(pictures.begin(), pictures.end());
    EXPECT_EQ(pictures, (std::vector<std::string>{
                            "onboarder-page-01-PrinterAddView.png", "onboarder-page-02-DiscTaggerView.png",
                            "onboarder-page-03-SupportStepView.png", "onboarder-page-04-SetupCompleteView.png",
                            "onboarder-support-binary-clicked.png", "onboarder-support-binary-rows.png"}))
        << r.err;
    QImage rows(QString::fromStdString((shots / "onboarder-support-binary-rows.png").string()));
    ASSERT_FALSE(rows.isNull());
    int drawn = 0;
    for (int y = 0; y < rows.height(); y += 3)
        for (int x = 0; x < rows.width(); x += 3) drawn += rows.pixel(x, y) != rows.pixel(0, 0);
    EXPECT_GT(drawn, 500);
}

}  // namespace
