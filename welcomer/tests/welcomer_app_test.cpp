// The real Welcomer program on a copy of the sample media, offscreen, in a
// network namespace of its own with avahi-daemon, against a machine in a
// second namespace (avahi-daemon publishing it, snmpd answering for it).
// The installer command and the wireless wizard are recording stand-ins:
// nothing is installed. The setup wizard is the real Onboarder, which the
// launcher leaves running; it records its pid and pictures of its pages in
// the screenshot folder. A script of clicks drives the launcher.

#include "AvahiPeers.h"
#include "SnmpPeers.h"
#include "qv/Process.h"
#include "qv/Value.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// A process's argument vector, from /proc.
std::vector<std::string> commandLine(pid_t pid) {
    std::vector<std::string> out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    for (std::string a; std::getline(in, a, '\0');) out.push_back(a);
    return out;
}

class WelcomerApp : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for network namespaces";
        media_ = work_.path() / "media";
        ASSERT_TRUE(run({"cp", "-r", QV_SAMPLE_MEDIA, media_.string()}));
        exe_ = media_ / "Welcomer.app/Contents/MacOS/Welcomer";
        fs::create_directories(exe_.parent_path());
        fs::copy_file(QV_WELCOMER_BINARY, exe_);
        std::ofstream(media_ / "MacPkg/quorvel-driver_0.1.0_amd64.deb") << "!<arch>\n";
        writeStandIn(work_.path() / "installer", work_.path() / "installer.argv", 0);
        // The sample media's Info.plist names the executable "Onboarder".
        wizardExe_ = media_ / "MacPkg/Onboarder.app/Contents/MacOS/Onboarder";
        fs::create_directories(wizardExe_.parent_path());
        fs::copy_file(QV_ONBOARDER_BINARY, wizardExe_);
        writeStandIn(media_ / "MacPkg/Airwizard.app/Contents/MacOS/Airwizard", work_.path() / "airwizard.argv", 2);

        for (const char* d : {"home", "cache", "config", "library", "runtime"})
            fs::create_directories(work_.path() / d);
        fs::permissions(work_.path() / "runtime", fs::perms(0700));
        ASSERT_TRUE(Value::writePlistFile(
            work_.path() / "config/com.Quorvel.Welcomer.plist",
            Value::dict({{"InstallerCommand",
                          Value::array({Value((work_.path() / "installer").string()), Value("install")})}})));
        shots_ =
            std::getenv("QV_SCREENSHOT_DIR") ? fs::path(std::getenv("QV_SCREENSHOT_DIR")) : fs::path(QV_SHOTS_FALLBACK);
        // The wizard outlives the launcher; orphaned, it becomes our child,
        // so it can be waited for once stopped.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    }

    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (wizard_ > 0) stopWizard();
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
            snmpd_.emplace(*machine_,
                           "agentAddress udp:10.84.0.2:161\nrocommunity bluvarex\n"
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
            ASSERT_TRUE(services_.back()->start({"avahi-publish", "-s", "Office KX", "_pdl-datastream._tcp", "9100",
                                                 "usb_MFG=Quorvel", "usb_MDL=KX-420W"},
                                                {"DBUS_SYSTEM_BUS_ADDRESS=" + machineDaemon_->busAddress()},
                                                work_.path() / "publish.log"));
            ASSERT_TRUE(services_.back()->waitForLog("Established under name", 10s)) << services_.back()->log();
        }
    }

    // Runs the launcher in its namespace with `script`; its exit status, or
    // none when it did not end within the limit.
    std::optional<int> runLauncher(const std::string& script, std::chrono::seconds limit,
                                   const std::vector<std::string>& extraEnv = {}) {
        const fs::path scriptFile = work_.path() / "script";
        std::ofstream(scriptFile) << script;
        fs::create_directories(shots_);
        // Pictures and pid of an earlier run are not this run's.
        for (const auto& e : fs::directory_iterator(shots_))
            if (e.path().filename() == "Onboarder.pid" || e.path().filename().string().starts_with("onboarder-page-"))
                fs::remove(e.path());
        const fs::path w = work_.path();
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         client_->name(),
                                         "env",
                                         "HOME=" + (w / "home").string(),
                                         "XDG_CACHE_HOME=" + (w / "cache").string(),
                                         "XDG_CONFIG_HOME=" + (w / "config").string(),
                                         "XDG_RUNTIME_DIR=" + (w / "runtime").string(),
                                         "QV_LIBRARY_ROOT=" + (w / "library").string(),
                                         "DBUS_SYSTEM_BUS_ADDRESS=" + clientDaemon_->busAddress(),
                                         "AVAHI_COMPAT_NOWARN=1",
                                         "QT_QPA_PLATFORM=offscreen",
                                         "LANG=en_US.UTF-8",
                                         "QV_SCREENSHOT_DIR=" + shots_.string(),
                                         "QV_WELCOMER_TEST_SCRIPT=" + scriptFile.string()};
        argv.insert(argv.end(), extraEnv.begin(), extraEnv.end());
        argv.push_back(exe_.string());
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

    // The wizard's pid as it recorded it in `folder`, once its first page
    // is saved there; -1 when that did not happen within `limit`.
    pid_t waitForWizard(const fs::path& folder, std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!firstPage(folder).empty() && fs::exists(folder / "Onboarder.pid")) {
                wizard_ = std::atoi(readFile(folder / "Onboarder.pid").c_str());
                return wizard_;
            }
            std::this_thread::sleep_for(100ms);
        }
        return -1;
    }
    static fs::path firstPage(const fs::path& folder) {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().starts_with("onboarder-page-01-")) return e.path();
        return {};
    }
    // Ends the wizard by its pid; our child as the orphans' reaper.
    void stopWizard() {
        ::kill(wizard_, SIGTERM);
        if (::waitpid(wizard_, nullptr, 0) != wizard_) {
            // Not ours after all: wait for it to be gone.
            for (int i = 0; i < 100 && ::kill(wizard_, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
        }
        wizard_ = -1;
    }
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
    fs::path wizardExe_;
    pid_t pid_ = -1;
    pid_t wizard_ = -1;
    std::optional<qvsnmptest::NetNamespace> client_, machine_;
    std::optional<qvsnmptest::Snmpd> snmpd_;
    std::optional<qvavahitest::AvahiDaemon> clientDaemon_, machineDaemon_;
    std::vector<std::unique_ptr<qvavahitest::Child>> services_;
};

TEST_F(WelcomerApp, WiredMachineIsFoundInstalledForAndHandedToTheSetupWizard) {
    network(true);
    if (IsSkipped() || HasFatalFailure()) return;
    // A folder of its own: the wizard's pictures and pid go there too.
    shots_ /= "welcomer-to-onboarder";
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

    // The real wizard came up from the hand-off: started from the media
    // with "-installer", it opens on the Add Printer page of the machine the
    // launcher handed over, and leaves the hand-off for its own end.
    const pid_t wizard = waitForWizard(shots_, 30s);
    ASSERT_GT(wizard, 0) << log();
    EXPECT_EQ(commandLine(wizard), (std::vector<std::string>{wizardExe_.string(), "-installer"})) << log();
    const fs::path page = firstPage(shots_);
    EXPECT_EQ(page.filename(), "onboarder-page-01-PrinterAddView.png") << log();
    EXPECT_GT(fs::file_size(page), 1000u);
    EXPECT_TRUE(fs::exists(work_.path() / "cache/Quorvel/com.quorvel.instmodel.plist"));
    stopWizard();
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
    EXPECT_EQ(
        lines(readFile(work_.path() / "airwizard.argv")),
        (std::vector<std::string>{(media_ / "MacPkg/Airwizard.app/Contents/MacOS/Airwizard").string(), "-installer"}))
        << log();
    EXPECT_FALSE(fs::exists(work_.path() / "installer.argv"));
    EXPECT_FALSE(fs::exists(work_.path() / "cache/Quorvel/com.quorvel.instmodel.plist"));
}

// The launcher's hand-off walked through by the real setup wizard to its
// end: the wizard inherits a script of clicks, and the addresses its offer
// pages open go to a recording xdg-open first on PATH.
TEST_F(WelcomerApp, TheSetupWizardTakesTheHandOffThroughEveryPageToTheEnd) {
    network(true);
    if (IsSkipped() || HasFatalFailure()) return;
    shots_ /= "welcomer-to-onboarder-end";
    const fs::path bin = work_.path() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (work_.path() / "opened").string()
                                    << "'\n";
    fs::permissions(bin / "xdg-open", fs::perms(0755));
    const fs::path wizardScript = work_.path() / "wizard-script";
    std::ofstream(wizardScript) << "wait-page PrinterAddView 30\nclick next\n"
                                   "wait-page AppStoreView 20\nclick-page appStoreButton\nclick next\n"
                                   "wait-page DiscTaggerView 20\nclick-page DiscTagrlButton\nclick next\n"
                                   "wait-page SupportStepView 30\nwait-support-rows 1 30\nclick next\n"
                                   "wait-page SetupCompleteView 30\nclick next\n";
    const auto status = runLauncher(
        "wait-page LogAgreementView 20\nclick next\n"
        "wait-page ModelListView\nselect-model Quorvel KX-420W\nclick next\n"
        "wait-page ConnectionTypeView\nchoose-connection wired\nclick next\n"
        "wait-page ConnectionDeviceView\nclick next\n"
        "wait-rows 1 40\nselect-row 0\nclick next\n",
        120s,
        {"QV_ONBOARDER_TEST_SCRIPT=" + wizardScript.string(),
         "PATH=" + bin.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")});
    ASSERT_TRUE(status.has_value()) << log();
    EXPECT_EQ(*status, 0) << log() << browse();
    const pid_t wizard = waitForWizard(shots_, 30s);
    ASSERT_GT(wizard, 0) << log();
    // It ends by itself once the script has pressed Close on the last page.
    int wizardStatus = -1;
    for (int i = 0; i < 1200; ++i) {
        if (::waitpid(wizard, &wizardStatus, WNOHANG) == wizard) {
            wizard_ = -1;
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(wizard_, -1) << "the wizard did not reach its end";
    EXPECT_TRUE(WIFEXITED(wizardStatus) && WEXITSTATUS(wizardStatus) == 0) << wizardStatus;
    std::vector<std::string> pages;
    for (const auto& e : fs::directory_iterator(shots_))
        if (e.path().filename().string().starts_with("onboarder-page-")) pages.push_back(e.path().filename().string());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages,
              (std::vector<std::string>{"onboarder-page-01-PrinterAddView.png", "onboarder-page-02-AppStoreView.png",
                                        "onboarder-page-03-DiscTaggerView.png", "onboarder-page-04-SupportStepView.png",
                                        "onboarder-page-05-SetupCompleteView.png"}));
    EXPECT_FALSE(fs::exists(work_.path() / "cache/Quorvel/com.quorvel.instmodel.plist")) << "the wizard's own end";
    EXPECT_EQ(lines(readFile(work_.path() / "opened")).size(), 2u) << readFile(work_.path() / "opened");
}

}  // namespace
