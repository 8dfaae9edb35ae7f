// The real Cablewise program, started with the argument vector the wireless
// wizard uses, against the wireless setup machine emulated for the real
// libusb by umockdev. A script of steps (the program's test hook) clicks
// through the pages; the machine records every job it gets. The tool's
// waits are real here (one scan pause, one status pause).
#include "qv/Clock.h"
#include "qv/Process.h"
#include "qv/cablewise/KTRVTranslate.h"
#include "qvtest/TempDir.h"
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace {

using qv::cablewise::KTRVTranslate;
using qvtest::usb::JobKind;
using qvtest::usb::MachineModel;
using qvtest::usb::WirelessSetupMachine;
namespace fs = std::filesystem;

std::string scramble(const std::string& key) {
    std::string s;
    for (unsigned char b : key) {
        s += static_cast<char>((b >> 4) ^ 0x55);
        s += static_cast<char>((b & 15) ^ 0x55);
    }
    return s;
}
std::string escaped(const std::string& t) {
    std::string s;
    for (char c : t) s += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return s;
}

struct App : ::testing::Test {
    qv::SystemClock clock;
    std::unique_ptr<qvtest::usb::EmulatedBus> bus;
    std::shared_ptr<WirelessSetupMachine> machine;
    std::optional<qvtest::TempDir> tmp;
    fs::path root, folder, config, runtime;

    void SetUp() override {
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        tmp.emplace();
        root = tmp->path();
        ASSERT_FALSE(root.empty());
        folder = root / "QV";
        config = root / "config";
        runtime = root / "runtime";
        for (const auto& d : {folder, config, runtime}) {
            fs::create_directory(d);
            fs::permissions(d, fs::perms::owner_all);
        }
        // The settings file's folder moves into the test's own.
        std::ofstream(config / "com.ZLT.apsetting.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>WiFiInfoFolder</key>"
               "<string>"
            << folder.string() << "</string></dict></plist>\n";
        bus = std::make_unique<qvtest::usb::EmulatedBus>();
        machine = std::make_shared<WirelessSetupMachine>(clock);
        MachineModel m;
        m.product = "QV-W3000";
        m.deviceId = "MFG:Quorvel;CMD:PJL,PCL;MDL:QV-W3000;CLS:PRINTER;";
        m.jobs = machine;
        bus->plug(m);
    }
    void TearDown() override {
        bus.reset();
        tmp.reset();
    }

    void writeSettings(const std::string& ssid, const std::string& key) {
        std::ofstream(folder / "apsetting.xml")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<APSetting>\n\t<SSID>" << escaped(ssid)
            << "</SSID>\n\t<Authentication>WPAWPA2</Authentication>\n\t<Encryption>AES</Encryption>\n\t<KeyMaterial>"
            << escaped(scramble(key)) << "</KeyMaterial>\n</APSetting>\n";
        fs::permissions(folder / "apsetting.xml", fs::perms::owner_read | fs::perms::owner_write);
    }

    // Runs the program with the wizard's argument vector and a script;
    // its exit status, or -1 when it had to be stopped.
    int run(const std::string& script, std::vector<std::string> extra = {}) {
        std::ofstream(root / "script") << script;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("QV_CABLEWISE_SCRIPT", (root / "script").c_str(), 1);
        std::vector<std::string> argv{QV_CABLEWISE_BIN, "-modelQV-W3000"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        const auto child = qv::Process::spawn(argv);
        if (!child.ok()) return -2;
        std::atomic<bool> done{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done) ::kill(child.pid, SIGKILL);
        });
        const auto status = qv::Process::wait(child.pid);
        done = true;
        watchdog.join();
        return status.exited() ? status.exitCode : -1;
    }

    std::vector<JobKind> kinds() const {
        std::vector<JobKind> k;
        for (const auto& j : machine->jobs()) k.push_back(j.kind);
        return k;
    }
};

TEST_F(App, ScanChooseANetworkSetItAndEndWithStatus1) {
    const fs::path shots = root / "shots";
    ::setenv("QV_SCREENSHOT_DIR", shots.c_str(), 1);
    EXPECT_EQ(run("page KTRV301\nrow 0\nshot tool-KTRV301\nclick next\npage KTRV302\ntype key correct horse battery\n"
                  "shot tool-KTRV302\nshot ../outside\nclick next\npage KTRV401\nshot tool-KTRV401\nclick next\n"),
              1);
    ::unsetenv("QV_SCREENSHOT_DIR");
    // Each page pictured whole where the script asked; a name that is no
    // plain file name is not written.
    for (const char* page : {"tool-KTRV301.png", "tool-KTRV302.png", "tool-KTRV401.png"}) {
        ASSERT_TRUE(fs::exists(shots / page)) << page;
        EXPECT_GT(fs::file_size(shots / page), 2000u) << page;
    }
    EXPECT_FALSE(fs::exists(root / "outside.png"));
    EXPECT_EQ(kinds(),
              (std::vector<JobKind>{JobKind::ScanStart, JobKind::ScanRead, JobKind::Setting, JobKind::StatusInquiry}));
    const auto settings = machine->jobs(JobKind::Setting);
    ASSERT_EQ(settings.size(), 1u);
    const auto& s = settings[0];
    EXPECT_EQ(s.value("458877"), KTRVTranslate::hex("HomeNet"));
    EXPECT_EQ(s.value("458890"), KTRVTranslate::hex("correct horse battery"));
    EXPECT_EQ(s.value("458881"), "3");
    EXPECT_EQ(s.value("458880"), "4");
    EXPECT_EQ(s.value("458878"), "1");
    EXPECT_EQ(s.value("458970.2"), "0");
    EXPECT_EQ(s.value("458865"), "12");
}

TEST_F(App, TheWizardsSettingsFileIsReadUsedAndDeleted) {
    writeSettings("A&B <Net>", "p&ss<word>");
    EXPECT_EQ(run("page KTRV202\nclick next\n", {"-kite"}), 1);
    const auto settings = machine->jobs(JobKind::Setting);
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].value("458877"), KTRVTranslate::hex("A&B <Net>"));
    EXPECT_EQ(settings[0].value("458890"), KTRVTranslate::hex("p&ss<word>"));
    EXPECT_EQ(settings[0].value("458865"), "1");
    EXPECT_FALSE(fs::exists(folder / "apsetting.xml"));
}

TEST_F(App, BackOnTheFirstNetworkPageEndsWithStatus3AndDeletesTheFile) {
    std::ofstream(folder / "apsetting.xml") << "<APSetting><SSID>Net</SSID></APSetting>";  // unusable
    fs::permissions(folder / "apsetting.xml", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(run("page KTRV301\nclick back\n"), 3);
    EXPECT_FALSE(fs::exists(folder / "apsetting.xml"));
}

TEST_F(App, ASecondStartEndsWith0AndLeavesTheFile) {
    writeSettings("Net", "passphrase");
    // The first instance waits on its welcome page.
    std::ofstream(root / "idle") << "page KTRV999\n";
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    ::setenv("QV_CABLEWISE_SCRIPT", (root / "idle").c_str(), 1);
    const auto first = qv::Process::spawn({QV_CABLEWISE_BIN, "-modelQV-W3000", "-title"});
    ASSERT_TRUE(first.ok());
    // Its lock is taken once its socket is up.
    for (int i = 0; i < 100 && !fs::exists(runtime / ("qv-cablewise-" + std::to_string(::getuid()) + ".sock")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(run("page KTRV101\n"), 0);
    EXPECT_TRUE(fs::exists(folder / "apsetting.xml"));
    ::kill(first.pid, SIGTERM);
    qv::Process::wait(first.pid);
    EXPECT_TRUE(machine->jobs().empty());
}

}  // namespace
