// The real Onboarder program, started the way the launcher starts it: a
// hand-off file written with the library's writer, then the program with the
// single argument "-installer", from its place in the media's MacPkg folder.
// Under a private Xvfb display its window is photographed from outside;
// offscreen, a script of clicks walks it to its end page against a machine
// emulated on USB, the program saving each page it shows.
#include "qv/Process.h"
#include "qv/Strings.h"
#include "qv/setup/QVInstModel.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"
#include "qvtest/WindowCheck.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#ifndef QV_ONBOARDER_BINARY
#error "QV_ONBOARDER_BINARY must name the built program"
#endif
#ifndef QV_USBMACHINE
#error "QV_USBMACHINE must name the USB machine emulator"
#endif

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct OnboarderBinary : ::testing::Test {
    qvtest::TempDir home;
    qvtest::InstallerMedia media;
    std::vector<pid_t> started;

    void SetUp() override {
        for (const char* d : {"cache", "config", "runtime", "data"}) fs::create_directories(home / d);
        fs::permissions(home / "runtime", fs::perms::owner_all);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        ::setenv("QV_LIBRARY_ROOT", (home / "root").c_str(), 1);
        media.addModel("Quorvel QV-L1000");
        media.wizardInfo().set("CFBundleExecutable", "Onboarder");
        media.wizardInfo().set("CFBundleName", "Onboarder");
        media.write();
        const fs::path exe = media.wizardPath() / "Contents/MacOS/Onboarder";
        fs::create_directories(exe.parent_path());
        fs::copy_file(QV_ONBOARDER_BINARY, exe, fs::copy_options::overwrite_existing);
    }
    void TearDown() override {
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            ::kill(*it, SIGTERM);
            ::waitpid(*it, nullptr, 0);
        }
    }
    pid_t spawn(const std::vector<std::string>& argv) {
        qv::SpawnOptions o;
        o.searchPath = argv[0].find('/') == std::string::npos;
        auto r = qv::Process::spawn(argv, o);
        EXPECT_TRUE(r.ok()) << argv[0];
        if (r.ok()) started.push_back(r.pid);
        return r.pid;
    }
    static bool running(pid_t pid) {
        int status = 0;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }
    fs::path handOff() const { return home / "cache/Quorvel/com.quorvel.instmodel.plist"; }
    void writeHandOff(const std::string& interface) {
        ASSERT_TRUE(qv::QVWLCPkgInfo::writeInstmodelPlist(
            "Quorvel", qv::Value::dict({{"Model", "Quorvel QV-L1000"}, {"Interface", interface}})));
        ASSERT_TRUE(fs::exists(handOff()));
    }
    pid_t startWizard() { return spawn({(media.wizardPath() / "Contents/MacOS/Onboarder").string(), "-installer"}); }
};

TEST_F(OnboarderBinary, StartsFromTheHandOffAndKeepsItWhenTheWindowIsClosedFromOutside) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    writeHandOff("USB");
    const pid_t wizard = startWizard();
    std::this_thread::sleep_for(2s);
    EXPECT_TRUE(running(wizard)) << "the wizard waits for the user";
    // Ended from outside, not through its own flow: the hand-off stays.
    ::kill(wizard, SIGTERM);
    int status = 0;
    ::waitpid(wizard, &status, 0);
    started.clear();
    EXPECT_TRUE(fs::exists(handOff()));
}

TEST_F(OnboarderBinary, WindowOnAPrivateDisplay) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) GTEST_SKIP() << "no Xvfb";
    const int display = 70 + static_cast<int>(::getpid() % 200);
    const std::string name = ":" + std::to_string(display);
    spawn({"Xvfb", name, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(display);
    for (int i = 0; i < 300 && !fs::exists(socket); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(fs::exists(socket));
    ::setenv("DISPLAY", name.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);

    struct Shot {
        const char* interface;
        const char* name;
    } shots[] = {{"USB", "onboarder-binary-ConnectionTypeView"}, {"LAN", "onboarder-binary-ChooseDeviceView-search"}};
    int argc = 1;
    char arg0[] = "binary_test";
    char* argv[] = {arg0, nullptr};
    QGuiApplication app(argc, argv);
    for (const auto& s : shots) {
        writeHandOff(s.interface);
        const pid_t wizard = startWizard();
        std::this_thread::sleep_for(2500ms);
        ASSERT_TRUE(running(wizard));
        QPixmap picture = app.primaryScreen()->grabWindow(0);
        const fs::path folder = qvtest::ScreenshotFolder("screenshots");
        fs::create_directories(folder);
        EXPECT_TRUE(picture.save(QString::fromStdString((folder / (std::string(s.name) + ".png")).string())));
        // The picture is not all one colour: a window was drawn.
        QImage image = picture.toImage();
        EXPECT_NE(image.pixel(340, 300), image.pixel(1, 1))
            << s.name << " : the window is centred, the corner is the bare screen";
        ::kill(wizard, SIGTERM);
        ::waitpid(wizard, nullptr, 0);
        std::erase(started, wizard);
    }
}

// The pages saved in `folder`, in the order shown.
std::vector<std::string> savedPages(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().starts_with("onboarder-page-")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(OnboarderBinary, UsbHandOffIsWalkedToTheEndPageWithAPictureOfEachPage) {
    // The machine on USB is the media's model: found behind the connection
    // page, the Add Printer page comes without the not-found sheet (a wait
    // for a page fails while a sheet is up). A model the media does not
    // have is no match: the sheet comes first.
    struct Case {
        const char* machine;
        const char* afterConnection;
    } cases[] = {{"QV-L1000", ""}, {"QV-X9", "wait-sheet 30\nshot onboarder-usb-not-found\nclose-sheet\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.machine);
        writeHandOff("USB");
        const fs::path shots = qvtest::ScreenshotFolder("screenshots") / (std::string("onboarder-usb-") + c.machine);
        fs::remove_all(shots);
        const fs::path script = home / "script";
        std::ofstream(script) << "wait-page ConnectionTypeView 20\nclick next\n"
                              << c.afterConnection
                              << "wait-page PrinterAddView 30\nclick next\n"
                                 "wait-page SetupCompleteView 30\nclick next\n";
        qvtest::RunOptions o;
        o.program = QV_USBMACHINE;
        o.argv = {QV_USBMACHINE,
                  "--model",
                  c.machine,
                  "--serial",
                  "E1",
                  "--",
                  (media.wizardPath() / "Contents/MacOS/Onboarder").string(),
                  "-installer"};
        o.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"QV_SCREENSHOT_DIR", shots.string()},
                 {"QV_ONBOARDER_TEST_SCRIPT", script.string()}};
        o.timeLimit = 120s;
        const auto r = qvtest::runProgram(o);
        ASSERT_TRUE(r.started) << r.error;
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_EQ(r.exitStatus, 0) << r.err;

        EXPECT_EQ(savedPages(shots), (std::vector<std::string>{"onboarder-page-01-ConnectionTypeView.png",
                                                               "onboarder-page-02-PrinterAddView.png",
                                                               "onboarder-page-03-SetupCompleteView.png"}))
            << r.err;
        for (const auto& name : savedPages(shots)) {
            // Drawn, not one blank colour.
            QImage image(QString::fromStdString((shots / name).string()));
            ASSERT_FALSE(image.isNull()) << name;
            int other = 0;
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3) other += image.pixel(x, y) != image.pixel(0, 0);
            EXPECT_GT(other, 100) << name;
        }
        // Ended through its own flow, the wizard took the hand-off away.
        EXPECT_FALSE(fs::exists(handOff())) << r.err;
        if (*c.afterConnection) EXPECT_TRUE(fs::exists(shots / "onboarder-usb-not-found-sheet.png"));
    }
}

// A script that cannot be followed ends the wizard with status 3 and says
// why, rather than leaving a walk that passes without having walked.
TEST_F(OnboarderBinary, AScriptThatCannotBeFollowedEndsTheWizardWithStatus3) {
    struct Case {
        const char* script;  // none: the file is missing
        const char* said;
    } cases[] = {{nullptr, "the test script cannot be read"},
                 {"wait-page SetupCompleteView 1\n", "timed out: wait-page SetupCompleteView 1"},
                 {"wait-page ConnectionTypeView 20\nselect-row 0\n", "no such row: 0"},
                 {"press the big red button\n", "unknown step: press the big red button"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        writeHandOff("USB");
        const fs::path script = home / "script";
        fs::remove(script);
        if (c.script) std::ofstream(script) << c.script;
        qvtest::RunOptions o;
        o.program = (media.wizardPath() / "Contents/MacOS/Onboarder").string();
        o.argv = {o.program, "-installer"};
        o.env = {{"QT_QPA_PLATFORM", "offscreen"}, {"QV_ONBOARDER_TEST_SCRIPT", script.string()}};
        o.timeLimit = 60s;
        const auto r = qvtest::runProgram(o);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitStatus, 3) << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

// The whole flow of the real program, from the hand-off the launcher writes
// to the completion page, on media that offer every optional page, against
// the machine emulated on USB. Addresses go to a recording xdg-open, the
// desktop's settings to a recording gsettings, both first on PATH; the scan
// utility 2.10 is installed, so the program adds its menu entry at start.
TEST_F(OnboarderBinary, EveryPageOfTheFlowFromTheHandOffToTheEnd) {
    qvtest::ModelSpec spec;
    spec.type = "PRT";
    spec.supportApps = {"DiscTagger"};
    media.addModel("Quorvel QV-L1000", spec);
    media.cdInfo().set("PravikScan", true);
    media.cdInfo().set("FirmUpdateTool", true);
    media.commonInfo().set("PravikScan", "https://apps.example/pravik");
    media.commonInfo().set("DiscTagger", "https://apps.example/disctagger");
    media.commonInfo().set("BluetoothFAQParam", "bt01");
    // The sample media's English texts of the pages that show one.
    const auto sample =
        qv::readStringsFile(fs::path(QV_SAMPLE_MEDIA) /
                            "MacResources/CDCommonMessage.bundle/Contents/Resources/en.lproj/Localizable.strings");
    ASSERT_TRUE(sample.has_value());
    for (const char* key : {"INST_TXT_CONNECTIONTYPE_DEVICE_DESC_USB_LASER", "BLUETOOTHSETUP_DISC1TXT",
                            "BLUETOOTHSETUP_DISC2TXT", "BTN_WEB", "QS_BTN_PVS"})
        EXPECT_NE(sample->find(key), sample->end()) << key;
    for (const auto& [key, text] : *sample) media.setMessage("en", key, text);
    media.write();
    fs::copy(fs::path(QV_SAMPLE_MEDIA) / "MacResources/Images", media.path("MacResources/Images"),
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // The media carries the support application beside its package folder.
    fs::create_directories(media.path("Support.app/Contents"));
    fs::create_directories(media.wizardPath() / "Contents/Resources");
    fs::copy_file(fs::path(QV_SAMPLE_MEDIA) / "MacPkg/Onboarder.app/Contents/Resources/AddToDock_DW2_Info.desktop",
                  media.wizardPath() / "Contents/Resources/AddToDock_DW2_Info.desktop",
                  fs::copy_options::overwrite_existing);
    const fs::path utilities = home / "root/Printers/Quorvel/Utilities";
    const fs::path dashwell = utilities / "Dashwell/Dashwell.app/Contents";
    fs::create_directories(dashwell / "MacOS");
    ASSERT_TRUE(qv::Value::writePlistFile(
        dashwell / "Info.plist",
        qv::Value::dict({{"CFBundleShortVersionString", "2.10"}, {"CFBundleExecutable", "Dashwell"}})));
    std::ofstream(dashwell / "MacOS/Dashwell") << "#!/bin/sh\n";
    fs::permissions(dashwell / "MacOS/Dashwell", fs::perms(0755));
    // The scanner selector is there: Custom on the device list opens the custom page.
    fs::create_directories(utilities / "Pickwell/Pickwell.app/Contents");

    const fs::path bin = home / "bin";
    fs::create_directories(bin);
    fs::create_directories(home / "home");
    for (const char* tool : {"xdg-open", "gsettings"}) {
        std::ofstream(bin / tool) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (home / tool).string() << ".log'\n";
        fs::permissions(bin / tool, fs::perms(0755));
    }
    const std::string path = bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");

    struct Case {
        const char* name;
        const char* interface;
        const char* script;
        std::vector<std::string> pages;
    } cases[] = {
        {"usb",
         "USB",
         "wait-page ConnectionTypeView 20\nclick next\n"
         "wait-page PrinterAddView 30\nclick next\n"
         "wait-page AppStoreView 20\nclick-page appStoreButton\nclick next\n"
         "wait-page DiscTaggerView 20\nclick-page DiscTagrlButton\nclick next\n"
         "wait-page SupportStepView 60\nwait-support-rows 1 60\nshot onboarder-flow-usb-support-rows\nclick next\n"
         "wait-page SetupCompleteView 30\nclick next\n",
         {"ConnectionTypeView", "PrinterAddView", "AppStoreView", "DiscTaggerView", "SupportStepView",
          "SetupCompleteView"}},
        {"bluetooth",
         "Bluetooth",
         "wait-page SetupBTView 20\nclick-page setupBTButton\nclick next\n"
         "wait-page PrinterAddView 30\nclick next\n"
         "wait-page SupportStepView 60\nwait-support-rows 1 60\nshot onboarder-flow-bluetooth-support-rows\nclick "
         "next\n"
         "wait-page SetupCompleteView 30\nclick next\n",
         {"SetupBTView", "PrinterAddView", "SupportStepView", "SetupCompleteView"}},
        {"custom",
         "LAN",
         "wait-page ChooseDeviceView 30\nwait-rows 1 30\nclick custom\n"
         "wait-page CustomSetupView 20\nclick-page printSetupButton\nclick next\n",
         {"ChooseDeviceView", "CustomSetupView"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeHandOff(c.interface);
        const fs::path shots = qvtest::ScreenshotFolder("screenshots") / (std::string("onboarder-flow-") + c.name);
        fs::remove_all(shots);
        const fs::path script = home / "script";
        std::ofstream(script) << c.script;
        qvtest::RunOptions o;
        o.program = QV_USBMACHINE;
        o.argv = {QV_USBMACHINE,
                  "--model",
                  "QV-L1000",
                  "--serial",
                  "E12345678",
                  "--",
                  (media.wizardPath() / "Contents/MacOS/Onboarder").string(),
                  "-installer"};
        o.env = {{"QT_QPA_PLATFORM", "offscreen"},
                 {"QV_SCREENSHOT_DIR", shots.string()},
                 {"QV_ONBOARDER_TEST_SCRIPT", script.string()},
                 {"PATH", path},
                 {"HOME", (home / "home").string()},
                 {"LANG", "en_US.UTF-8"}};
        o.timeLimit = 180s;
        const auto r = qvtest::runProgram(o);
        ASSERT_TRUE(r.started) << r.error;
        ASSERT_FALSE(r.timedOut) << r.err;
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.pages.size(); ++i) {
            char number[8];
            std::snprintf(number, sizeof number, "%02zu", i + 1);
            expected.push_back(std::string("onboarder-page-") + number + "-" + c.pages[i] + ".png");
        }
        EXPECT_EQ(savedPages(shots), expected) << r.err;
        for (const auto& name : savedPages(shots)) {
            QImage image(QString::fromStdString((shots / name).string()));
            ASSERT_FALSE(image.isNull()) << name;
            int other = 0;
            for (int y = 0; y < image.height(); y += 3)
                for (int x = 0; x < image.width(); x += 3)
                    other += image.pixel(x, y) != image.pixel(image.width() - 1, image.height() / 2);
            EXPECT_GT(other, 100) << name;
        }
        EXPECT_FALSE(fs::exists(handOff())) << "ended through its own flow: " << r.err;
    }

    // What the pages' buttons opened, one address each.
    std::ifstream opened(home / "xdg-open.log");
    std::vector<std::string> urls;
    for (std::string l; std::getline(opened, l);) urls.push_back(l);
    ASSERT_EQ(urls.size(), 4u);
    EXPECT_NE(urls[0].find("https://apps.example/pravik"), std::string::npos) << urls[0];
    EXPECT_EQ(urls[1], "https://apps.example/disctagger");
    EXPECT_TRUE(urls[2].ends_with("/g/d/bt01")) << "no model code on the Bluetooth path: " << urls[2];
    EXPECT_EQ(urls[3], "http://localhost:631/printers/") << "the printer settings of the custom page";

    // The scan utility's menu entry, added at the first start only.
    const fs::path entry = home / "data/applications/com.quorvel.Dashwell.desktop";
    ASSERT_TRUE(fs::exists(entry));
    qv::RunOptions v;
    v.captureStdout = true;
    const auto check = qv::Process::run({"desktop-file-validate", entry.string()}, v);
    EXPECT_TRUE(check.status.success() && check.output.empty()) << check.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()), 1);
    std::ifstream asked(home / "gsettings.log");
    std::string first;
    std::getline(asked, first);
    EXPECT_EQ(first, "list-schemas");
    std::string more;
    EXPECT_FALSE(std::getline(asked, more)) << "no favourites list without GNOME's schema, asked once: " << more;
}

}  // namespace
