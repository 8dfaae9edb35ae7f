// The real Onboarder program, started the way the launcher starts it: a
// hand-off file written with the library's writer, then the program with the
// single argument "-installer", from its place in the media's MacPkg folder.
// Under a private Xvfb display its window is photographed from outside.
#include "qv/Process.h"
#include "qv/setup/QVInstModel.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/TempDir.h"
#include "qvtest/WindowCheck.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#ifndef QV_ONBOARDER_BINARY
#error "QV_ONBOARDER_BINARY must name the built program"
#endif

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct OnboarderBinary : ::testing::Test {
    qvtest::TempDir home;
    qvtest::InstallerMedia media;
    std::vector<pid_t> started;

    void SetUp() override {
        for (const char* d : {"cache", "config", "runtime"}) fs::create_directories(home / d);
        fs::permissions(home / "runtime", fs::perms::owner_all);
        ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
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
        EXPECT_NE(image.pixel(340, 300), image.pixel(1, 1)) << s.name << " : the window is centred, the corner is the bare screen";
        ::kill(wizard, SIGTERM);
        ::waitpid(wizard, nullptr, 0);
        std::erase(started, wizard);
    }
}

}  // namespace
