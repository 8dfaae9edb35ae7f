// The real Welcomer program on a copy of the sample media, offscreen, in a
// network namespace of its own with avahi-daemon, against a machine in a
// second namespace (avahi-daemon publishing it, snmpd answering for it).
// The installer command, the setup wizard and the wireless wizard are
// recording stand-ins: nothing is installed. A script of clicks drives it.

#include "AvahiPeers.h"
#include "SnmpPeers.h"
#include "qv/Process.h"
#include "qv/Value.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;

namespace {

bool run(const std::vector<std::string>& argv) { return qv::Process::run(argv).status.success(); }

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// A stand-in program: records its argument vector, one a line, and exits
// with `status`.
void writeStandIn(const fs::path& program, const fs::path& record, int status) {
    fs::create_directories(program.parent_path());
    std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << record.string() << "'\nexit " << status
                           << "\n";
    fs::permissions(program, fs::perms(0755));
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
}

class WelcomerApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        media_ = work_.path() / "media";
        ASSERT_TRUE(run({"cp", "-r", QV_SAMPLE_MEDIA, media_.string()}));
        // A machine reports "<manufacturer> <model>"; the sample media's
        // names lack the manufacturer, so no machine could ever match them.
        for (const char* list : {"MacResources/CDInfo.plist", "MacResources/ModelInfo.plist"}) {
            std::string text = readFile(media_ / list);
            replaceAll(text, "<key>KX-420W</key>", "<key>Quorvel KX-420W</key>");
            std::ofstream(media_ / list) << text;
        }
        exe_ = media_ / "Welcomer.app/Contents/MacOS/Welcomer";
        fs::create_directories(exe_.parent_path());
        fs::copy_file(QV_WELCOMER_BINARY, exe_);
        std::ofstream(media_ / "MacPkg/quorvel-driver_0.1.0_amd64.deb") << "!<arch>\n";
        writeStandIn(work_.path() / "installer", work_.path() / "installer.argv", 0);
        writeStandIn(media_ / "MacPkg/Onboarder.app/Contents/MacOS/Onboarder", work_.path() / "onboarder.argv", 0);
        writeStandIn(media_ / "MacPkg/Airwizard.app/Contents/MacOS/Airwizard", work_.path() / "airwizard.argv", 2);

        for (const char* d : {"home", "cache", "config", "library", "runtime"}) fs::create_directories(work_.path() / d);
        fs::permissions(work_.path() / "runtime", fs::perms(0700));
        ASSERT_TRUE(Value::writePlistFile(work_.path() / "config/com.Quorvel.Welcomer.plist",
                                          Value::dict({{"InstallerCommand",
                                                        Value::array({Value((work_.path() / "installer").string()),
                                                                      Value("install")})}})));
        shots_ = std::getenv("QV_SCREENSHOT_DIR") ? fs::path(std::getenv("QV_SCREENSHOT_DIR"))
                                                  : fs::path(QV_SHOTS_FALLBACK);
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        services_.clear();
        machineDaemon_.reset();
        clientDaemon_.reset();
        snmpd_.reset();
        machine_.reset();
        client_.reset();
    }

    // The launcher's namespace and the machine's, joined by one link; a
    // machine published when `publish` (its snmpd says wired LAN).
    void network(bool publish) {
        client_.emplace();
        machine_.emplace();
        ASSERT_TRUE(client_->ok() && machine_->ok());
        const std::string c = client_->name(), m = machine_->name();
        ASSERT_TRUE(run({"ip", "-n", c, "link", "add", "wlc0", "type", "veth", "peer", "name", "wlm0", "netns", m}));
        ASSERT_TRUE(run({"ip", "-n", c, "addr", "add", "10.84.0.1/24", "dev", "wlc0"}));
        ASSERT_TRUE(run({"ip", "-n", m, "addr", "add", "10.84.0.2/24", "dev", "wlm0"}));
        ASSERT_TRUE(run({"ip", "-n", c, "link", "set", "wlc0", "up"}));
        ASSERT_TRUE(run({"ip", "-n", m, "link", "set", "wlm0", "up"}));
        if (publish) {
            snmpd_.emplace(*machine_, "agentAddress udp:10.84.0.2:161\nrocommunity bluvarex\n"
                                      "override .1.3.6.1.4.1.32473.2.4.4.1240.1.2.0 integer 1\n");
            ASSERT_TRUE(snmpd_->ok()) << snmpd_->log();
        }
        const std::string tag = std::to_string(::getpid());
        clientDaemon_.emplace(c, std::vector<std::string>{"wlc0"}, false, "qvwlc" + tag);
        ASSERT_TRUE(clientDaemon_->ok()) << clientDaemon_->log();
        machineDaemon_.emplace(m, std::vector<std::string>{"wlm0"}, false, "qvwlm" + tag);
        ASSERT_TRUE(machineDaemon_->ok()) << machineDaemon_->log();
        if (publish) {
            services_.push_back(std::make_unique<qvavahitest::Child>());
            ASSERT_TRUE(services_.back()->start(
                {"avahi-publish", "-s", "Office KX", "_pdl-datastream._tcp", "9100", "usb_MFG=Quorvel",
                 "usb_MDL=KX-420W"},
                {"DBUS_SYSTEM_BUS_ADDRESS=" + machineDaemon_->busAddress()}, work_.path() / "publish.log"));
            ASSERT_TRUE(services_.back()->waitForLog("Established under name", 10s)) << services_.back()->log();
        }
    }

    // Runs the launcher in its namespace with `script`; its exit status, or
    // none when it did not end within the limit.
    std::optional<int> runLauncher(const std::string& script, std::chrono::seconds limit) {
        const fs::path scriptFile = work_.path() / "script";
        std::ofstream(scriptFile) << script;
        fs::create_directories(shots_);
        const fs::path w = work_.path();
        std::vector<std::string> argv = {"ip", "netns", "exec", client_->name(), "env",
                                         "HOME=" + (w / "home").string(),
                                         "XDG_CACHE_HOME=" + (w / "cache").string(),
                                         "XDG_CONFIG_HOME=" + (w / "config").string(),
                                         "XDG_RUNTIME_DIR=" + (w / "runtime").string(),
                                         "QV_LIBRARY_ROOT=" + (w / "library").string(),
                                         "DBUS_SYSTEM_BUS_ADDRESS=" + clientDaemon_->busAddress(),
                                         "AVAHI_COMPAT_NOWARN=1", "QT_QPA_PLATFORM=offscreen", "LANG=en_US.UTF-8",
                                         "QV_SCREENSHOT_DIR=" + shots_.string(),
                                         "QV_WELCOMER_TEST_SCRIPT=" + scriptFile.string(), exe_.string()};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string log = (w / "welcomer.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int rc = posix_spawnp(&pid_, "ip", &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }
    std::string log() const { return readFile(work_.path() / "welcomer.log"); }
    // What the launcher's side of the network sees, for a failure's message.
    std::string browse() const {
        qv::RunOptions o;
        o.captureStdout = true;
        return "avahi-browse in the launcher's namespace:\n" +
               qv::Process::run({"ip", "netns", "exec", client_->name(), "env",
                                 "DBUS_SYSTEM_BUS_ADDRESS=" + clientDaemon_->busAddress(), "avahi-browse", "-rpt",
                                 "_pdl-datastream._tcp"},
                                o)
                   .output;
    }

    qvtest::TempDir work_;
    fs::path media_, exe_, shots_;
    pid_t pid_ = -1;
    std::optional<qvsnmptest::NetNamespace> client_, machine_;
    std::optional<qvsnmptest::Snmpd> snmpd_;
    std::optional<qvavahitest::AvahiDaemon> clientDaemon_, machineDaemon_;
    std::vector<std::unique_ptr<qvavahitest::Child>> services_;
};

TEST_F(WelcomerApp, WiredMachineIsFoundInstalledForAndHandedToTheSetupWizard) {
    network(true);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto status = runLauncher(
        "wait-page LogAgreementView 20\nshot app-agreement\nclick next\n"
        "wait-page ModelListView\nselect-model Quorvel KX-420W\nshot app-modellist\nclick next\n"
        "wait-page ConnectionTypeView\nchoose-connection wired\nshot app-connectiontype\nclick next\n"
        "wait-page ConnectionDeviceView\nshot app-connectionpicture\nclick next\n"
        "wait-rows 1 40\nselect-row 0\nshot app-devicelist-wired\nclick next\n",
        120s);
    ASSERT_TRUE(status.has_value()) << log();
    EXPECT_EQ(*status, 0) << log() << browse();

    const fs::path pkg = media_ / "MacPkg/quorvel-driver_0.1.0_amd64.deb";
    EXPECT_EQ(lines(readFile(work_.path() / "installer.argv")),
              (std::vector<std::string>{(work_.path() / "installer").string(), "install", pkg.string()}))
        << log();
    EXPECT_NE(log().find("installer command exited with status 0"), std::string::npos) << log();

    const auto handOff = Value::readPlistFile(work_.path() / "cache/Quorvel/com.quorvel.instmodel.plist");
    ASSERT_TRUE(handOff.has_value()) << log();
    EXPECT_EQ(handOff->getString("Model"), "Quorvel KX-420W");
    EXPECT_EQ(handOff->getString("Interface"), "LAN");
    EXPECT_EQ((*handOff)["QVDevice"].getString("display name"), "Office KX");
    EXPECT_EQ((*handOff)["QVDevice"].getArray("IP address list").at(0), Value("10.84.0.2"));

    EXPECT_EQ(lines(readFile(work_.path() / "onboarder.argv")),
              (std::vector<std::string>{(media_ / "MacPkg/Onboarder.app/Contents/MacOS/Onboarder").string(),
                                        "-installer"}));
    EXPECT_FALSE(fs::exists(work_.path() / "airwizard.argv"));
    // Nothing was made in the computer-wide Caches just to clean it.
    EXPECT_FALSE(fs::exists(work_.path() / "library/Caches"));
}

TEST_F(WelcomerApp, NoWirelessMachineStartsTheWirelessWizardWhoseStatus2Quits) {
    network(false);
    if (IsSkipped() || HasFatalFailure()) return;
    const auto status = runLauncher(
        "wait-page LogAgreementView 20\nclick next\n"
        "wait-page ModelListView\nselect-model Quorvel KX-420W\nclick next\n"
        "wait-page ConnectionTypeView\nchoose-connection wireless\nclick next\n",
        60s);
    ASSERT_TRUE(status.has_value()) << log();
    EXPECT_EQ(*status, 0) << log();
    EXPECT_EQ(lines(readFile(work_.path() / "airwizard.argv")),
              (std::vector<std::string>{(media_ / "MacPkg/Airwizard.app/Contents/MacOS/Airwizard").string(),
                                        "-installer"}))
        << log();
    EXPECT_FALSE(fs::exists(work_.path() / "installer.argv"));
    EXPECT_FALSE(fs::exists(work_.path() / "cache/Quorvel/com.quorvel.instmodel.plist"));
}

}  // namespace
