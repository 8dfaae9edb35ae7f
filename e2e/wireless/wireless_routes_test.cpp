// The wireless routes of the whole package, as a user meets them: the real
// launcher on the built installer media, inside the throwaway root, starts
// the real wireless wizard when its wireless search finds no machine; the
// wizard moves the computer's wireless settings into the machine, and the
// launcher goes on as it does after a finished wizard (a new search, then
// its device list), where its Cancel ends the run.
//
// - USB: the machine is emulated for the real libusb by umockdev (this
//   process holds the bus); the wizard's USB watch sees it and runs the
//   real USB tool from its bundle, which sends the machine the settings
//   from the wizard's wireless-settings file in the job language.
// - Automatic: snmpd and avahi-daemon as a machine in setup mode; the
//   computer reaches it only while the simulated world has it on the
//   machine's setup network, as it would over the air.
//
// Each program is driven by its own script of clicks. The launcher's and
// the wizard's windows are saved by themselves under
// $QV_SCREENSHOT_DIR/e2e-<route>/, the tool's pages at its script's shot
// steps; the tool also draws on an X server of the test's own, so that its
// progress dialogs, which no script step waits on, are pictured from there.

#include "AvahiPeers.h"
#include "SetupModeMachine.h"
#include "qv/Value.h"
#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qve2e/ThrowawayRoot.h"
#include "qvtest/TempDir.h"
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::Value;

// The media's wireless model, as the machine names itself.
constexpr const char* kMaker = "Quorvel";
constexpr const char* kModel = "KX-420W";
// The computer's networks: the 5 GHz one it is on, and the same access
// point's 2.4 GHz name, which the wizard finds and the file carries.
constexpr const char* kHome5G = "Home-5G";
constexpr const char* kHome = "Home";
constexpr const char* kHomeKey = "correct horse battery";
// The machine's setup network (32 characters, 13-character key).
constexpr const char* kSetupName = "QV-Setup-0123456789abcdefghijklm";
constexpr const char* kSetupKey = "Setup12345key";

std::string readFile(const fs::path& p) { return qvtest::readWholeFile(p); }

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

bool run(const std::vector<std::string>& argv) { return qvtest::runQuietly(argv); }

// The bytes as lower-case hexadecimal pairs joined by "-": how the setting
// job carries a text value.
std::string hexOf(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        if (!out.empty()) out += '-';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

Value network(const char* ssid, const char* bssid, int channel, const char* key) {
    return Value::dict(
        {{"SSID", ssid}, {"BSSID", bssid}, {"Channel", channel}, {"Security", "wpa2-personal"}, {"Key", key}});
}

// The windows the wizard named on standard output, in order.
std::vector<std::string> wizardWindows(const std::string& log) {
    std::vector<std::string> out;
    for (const auto& l : lines(log))
        if (l.rfind("window ", 0) == 0) out.push_back(l.substr(7));
    return out;
}

// The pictures in a folder, sorted.
std::vector<std::string> pictures(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The windows whose pictures the wizard saved ("<NN>-<NAME>.png"), in order.
std::vector<std::string> wizardPictures(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& n : pictures(folder))
        if (n.size() > 7 && n[2] == '-' && std::isdigit(static_cast<unsigned char>(n[0])))
            out.push_back(n.substr(3, n.size() - 7));
    return out;
}

// A process as /proc shows it: its parent and when it started (a pid that
// comes back is another process).
struct ProcessEntry {
    pid_t pid = 0, parent = 0;
    unsigned long long started = 0;
    bool same(const ProcessEntry& o) const { return pid == o.pid && started == o.started; }
};

std::optional<ProcessEntry> processEntry(pid_t pid) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(stat.substr(close + 2));
    ProcessEntry e;
    e.pid = pid;
    std::string field;
    rest >> field >> e.parent;
    // Field 22 is the start time; the state is field 3 and the parent 4.
    for (int i = 5; i < 22 && rest >> field; ++i) {
    }
    rest >> e.started;
    return e;
}

// Every process below `pid`, deepest first.
std::vector<ProcessEntry> descendants(pid_t pid) {
    std::vector<ProcessEntry> all;
    for (const auto& d : fs::directory_iterator("/proc")) {
        const std::string name = d.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        if (auto e = processEntry(std::atoi(name.c_str()))) all.push_back(*e);
    }
    std::vector<ProcessEntry> out;
    std::function<void(pid_t)> walk = [&](pid_t p) {
        for (const auto& e : all)
            if (e.parent == p) {
                walk(e.pid);
                out.push_back(e);
            }
    };
    walk(pid);
    return out;
}

// The machine's side of the tool's conversation, able to hold its answers
// back: from the first job of the kind asked for until released, the
// machine says nothing (what it would say is kept, in order). The tool
// meanwhile waits in its progress dialog, which is pictured then.
class HoldingMachine final : public qvtest::usb::JobPeer {
public:
    explicit HoldingMachine(std::shared_ptr<qvtest::usb::WirelessSetupMachine> machine)
        : machine_(std::move(machine)) {}

    void holdAt(qvtest::usb::JobKind kind) {
        std::lock_guard l(m_);
        holdAt_ = kind;
        holding_ = false;
    }
    // True once a job of the kind asked for has come and is held.
    bool holding() const {
        std::lock_guard l(m_);
        return holding_;
    }
    void release() {
        std::lock_guard l(m_);
        holdAt_.reset();
        holding_ = false;
    }

    std::string feed(const std::string& bytes) override {
        std::lock_guard l(m_);
        const std::size_t before = machine_->jobs().size();
        std::string now = machine_->feed(bytes);
        const auto jobs = machine_->jobs();
        for (std::size_t i = before; i < jobs.size(); ++i)
            if (holdAt_ && jobs[i].kind == *holdAt_) holding_ = true;
        return pass(std::move(now));
    }
    std::string due() override {
        std::lock_guard l(m_);
        return pass(machine_->due());
    }

private:
    std::string pass(std::string answer) {
        held_ += answer;
        if (holding_) return {};
        std::string out;
        out.swap(held_);
        return out;
    }

    std::shared_ptr<qvtest::usb::WirelessSetupMachine> machine_;
    mutable std::mutex m_;
    std::optional<qvtest::usb::JobKind> holdAt_;
    bool holding_ = false;
    std::string held_;
};

// An X server of the test's own (the USB tool draws its windows there, so
// that they can be pictured from outside); stopped by its pid.
class XServer {
public:
    XServer() {
        int fds[2];
        if (::pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        std::vector<std::string> argv = {"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp", "-br"};
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", &fa, nullptr, args.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fds[1]);
        // The server writes its display number once it listens.
        std::string number;
        char c = 0;
        while (pid_ > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) qvtest::stopChild(pid_);
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return !display_.empty(); }
    const std::string& display() const { return display_; }
    // The screen, cut to what is drawn on it.
    bool picture(const fs::path& file) const {
        return run({"import", "-display", display_, "-window", "root", "-trim", "+repage", file.string()});
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// One run of the launcher in the throwaway root: its media (a copy of the
// built one, so the tool can be wrapped), its user's folders and settings,
// the simulated wireless world, the scripts, and the pictures.
class WirelessRoute : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for the throwaway root and network namespaces";
        if (!fs::exists(fs::path(QV_E2E_MEDIA) / "Welcomer.app/Contents/MacOS/Welcomer"))
            GTEST_SKIP() << "no built media at " QV_E2E_MEDIA " (the qv_media fixture makes it)";
        ASSERT_FALSE(work_.path().empty());
        // The wizard and the tool outlive nothing, but a failed run may leave
        // them orphaned: ours then, to stop by pid.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        media_ = work_ / "media";
        ASSERT_TRUE(run({"cp", "-a", QV_E2E_MEDIA, media_.string()}));
        for (const char* d : {"home", "cache", "config", "runtime", "QV"}) {
            fs::create_directories(work_ / d);
            fs::permissions(work_ / d, fs::perms::owner_all);
        }
        // The wireless-settings file's folder, for the wizard and the tool:
        // a private one of the run's own, not the computer's /tmp/QV.
        ASSERT_TRUE(Value::writePlistFile(work_ / "config/com.ZLT.apsetting.plist",
                                          Value::dict({{"WiFiInfoFolder", (work_ / "QV").string()}})));
    }

    void TearDown() override {
        // The launcher, the wizard and the tool, should a run have left
        // them: by their pids, each only while it is the process seen then.
        if (launcher_ > 0) noteChain();
        for (const auto& e : chain_) {
            const auto now = processEntry(e.pid);
            if (!now || !now->same(e)) continue;
            ::kill(e.pid, SIGKILL);
            ::waitpid(e.pid, nullptr, 0);
        }
    }

    // Remembers the launcher and every process it has started so far.
    void noteChain() {
        std::vector<ProcessEntry> now = descendants(launcher_);
        if (auto self = processEntry(launcher_)) now.push_back(*self);
        for (const auto& e : now)
            if (std::none_of(chain_.begin(), chain_.end(), [&](const ProcessEntry& c) { return c.same(e); }))
                chain_.push_back(e);
    }

    // "$QV_SCREENSHOT_DIR/<name>", emptied.
    void shotsFolder(const std::string& name) {
        const char* env = std::getenv("QV_SCREENSHOT_DIR");
        shots_ = (env && *env ? fs::path(env) : fs::path(QV_E2E_SHOTS_FALLBACK)) / name;
        fs::remove_all(shots_);
        fs::create_directories(shots_);
    }

    void writeWorld(Value world) {
        world.set("JournalFile", journalPath().string());
        ASSERT_TRUE(Value::writePlistFile(work_ / "world.plist", world));
    }

    // The computer on its 5 GHz network; `more` networks beside it. Short
    // delays: the programs wait on the real clock.
    static Value homeWorld(std::vector<Value> more = {}) {
        Value nets = Value::array(
            {network(kHome5G, "02:00:5E:10:00:01", 36, kHomeKey), network(kHome, "02:00:5E:10:00:02", 6, kHomeKey)});
        for (auto& n : more) nets.append(std::move(n));
        return Value::dict(
            {{"ScanDelay", 0.05},
             {"JoinDelay", 0.1},
             {"Interfaces",
              Value::array({Value::dict({{"Name", "wlan0"}, {"Network", kHome5G}, {"Service", "home-wifi"}})})},
             {"Networks", nets}});
    }

    void writeWizardSettings(Value more = Value::dict()) {
        Value s = Value::dict({{qv::airwizard::kSetupNetworkNameSetting, kSetupName},
                               {qv::airwizard::kSetupNetworkKeySetting, kSetupKey}});
        for (const auto& [k, v] : more.asDict()) s.set(k, v);
        ASSERT_TRUE(Value::writePlistFile(
            work_ / "config" / (std::string(qv::airwizard::kAirwizardSettingsIdentifier) + ".plist"), s));
    }

    void writeScript(const std::string& name, const std::vector<std::string>& steps) {
        std::ofstream f(work_ / name);
        for (const auto& s : steps) f << s << "\n";
    }

    // The wizard's picture of `window`, or "" before it is saved.
    fs::path wizardPicture(const std::string& window) const {
        for (const auto& e : fs::directory_iterator(shots_))
            if (e.path().filename().string().ends_with("-" + window + ".png")) return e.path();
        return {};
    }

    fs::path journalPath() const { return work_ / "journal"; }
    std::vector<std::string> journal() const { return lines(readFile(journalPath())); }
    fs::path settingsFile() const { return work_ / "QV/apsetting.xml"; }
    fs::path handOff() const { return work_ / "cache/Quorvel/com.quorvel.instmodel.plist"; }
    std::string log() const { return readFile(work_ / "launcher.log"); }

    // The launcher in the root with the scripts written before; `watch`
    // sees its log (the wizard's and the tool's output too) as it grows.
    // Its exit status, or none when it did not end within `limit`.
    std::optional<int> runLauncher(qve2e::ThrowawayRoot& root, const std::string& bus, std::vector<std::string> env,
                                   std::chrono::seconds limit,
                                   const std::function<void(const std::string&)>& watch = {}) {
        const fs::path& w = work_.path();
        std::vector<std::string> all = {"HOME=" + (w / "home").string(),
                                        "XDG_CACHE_HOME=" + (w / "cache").string(),
                                        "XDG_CONFIG_HOME=" + (w / "config").string(),
                                        "XDG_RUNTIME_DIR=" + (w / "runtime").string(),
                                        "DBUS_SYSTEM_BUS_ADDRESS=" + bus,
                                        "AVAHI_COMPAT_NOWARN=1",
                                        "QT_QPA_PLATFORM=offscreen",
                                        "LANG=en_US.UTF-8",
                                        "LC_ALL=en_US.UTF-8",
                                        "QV_SCREENSHOT_DIR=" + shots_.string(),
                                        "QV_WLAN_SIM=" + (w / "world.plist").string(),
                                        "QV_WELCOMER_TEST_SCRIPT=" + (w / "launcher-script").string(),
                                        "QV_AIRWIZARD_TEST_SCRIPT=" + (w / "wizard-script").string()};
        all.insert(all.end(), env.begin(), env.end());
        launcher_ = root.spawn({(media_ / "Welcomer.app/Contents/MacOS/Welcomer").string()}, all, w / "launcher.log");
        if (launcher_ <= 0) return std::nullopt;
        const auto end = std::chrono::steady_clock::now() + limit;
        bool checkedRoot = false;
        while (std::chrono::steady_clock::now() < end) {
            noteChain();
            if (!checkedRoot && log().find("script: ") != std::string::npos) {
                // The launcher runs: in the root's namespaces, not in ours.
                checkedRoot = true;
                for (const char* ns : {"mnt", "net"}) {
                    std::error_code ec;
                    EXPECT_NE(fs::read_symlink("/proc/" + std::to_string(launcher_) + "/ns/" + ns, ec),
                              fs::read_symlink(std::string("/proc/self/ns/") + ns, ec))
                        << ns;
                }
            }
            int status = 0;
            if (::waitpid(launcher_, &status, WNOHANG) == launcher_) {
                launcher_ = -1;
                if (watch) watch(log());
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (watch) watch(log());
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // The launcher's pages up to its wireless search, which finds nothing
    // and starts the wizard; after the wizard's end, the search again with
    // its device-not-found sheet, and the device list, whose Cancel quits.
    static std::vector<std::string> launcherScript() {
        const std::string model = std::string(kMaker) + " " + kModel;
        return {"wait-page LogAgreementView 30",
                "shot welcomer-1-agreement",
                "click next",
                "wait-page ModelListView",
                "select-model " + model,
                "shot welcomer-2-modellist",
                "click next",
                "wait-page ConnectionTypeView",
                "choose-connection wireless",
                "shot welcomer-3-connectiontype",
                "click next",
                "shot welcomer-4-devicelist-searching",
                "wait-sheet 400",
                "shot welcomer-5-devicenotfound",
                "sheet-button 0",
                "wait-page ChooseDeviceView 30",
                "shot welcomer-6-devicelist-wireless",
                "click back"};
    }

    // What a finished wizard leaves: the launcher searched again, showed
    // its device list and quit on its Cancel, with nothing installed or
    // handed over; the wizard's windows all pictured, no settings file left.
    void expectLauncherWentOn(const std::vector<std::string>& shown) {
        EXPECT_NE(log().find("wireless LAN setup wizard exited with status 0"), std::string::npos) << log();
        const auto shots = pictures(shots_);
        for (const char* page : {"welcomer-1-agreement.png", "welcomer-2-modellist.png",
                                 "welcomer-3-connectiontype.png", "welcomer-4-devicelist-searching.png",
                                 "welcomer-5-devicenotfound.png", "welcomer-6-devicelist-wireless.png"})
            EXPECT_NE(std::find(shots.begin(), shots.end(), page), shots.end()) << page;
        EXPECT_EQ(wizardPictures(shots_), shown);
        EXPECT_FALSE(fs::exists(handOff()));
        EXPECT_FALSE(fs::exists(settingsFile()));
    }

    qvtest::TempDir work_;
    fs::path media_, shots_;
    pid_t launcher_ = -1;
    std::vector<ProcessEntry> chain_;
};

// The USB route. The machine is plugged in when the wizard asks for the
// cable (the launcher listens for no USB machine, so its own uevent socket
// cannot take the wizard's name), and unplugged when it asks for that.
class UsbRoute : public WirelessRoute {
protected:
    void SetUp() override {
        WirelessRoute::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!qvtest::usb::EmulatedBus::available()) GTEST_SKIP() << "run me under umockdev-wrapper";
        bus_.emplace();
        machine_ = std::make_shared<qvtest::usb::WirelessSetupMachine>(clock_);
        qvtest::usb::MachineModel m;
        m.manufacturer = kMaker;
        m.product = kModel;
        m.deviceId = std::string("MFG:") + kMaker + ";CMD:PJL,PCL;MDL:" + kModel + ";CLS:PRINTER;";
        holder_ = std::make_shared<HoldingMachine>(machine_);
        m.jobs = holder_;
        model_ = m;
        ASSERT_TRUE(x_.ok()) << "Xvfb did not start";
        wrapTool();
    }
    void TearDown() override {
        WirelessRoute::TearDown();
        bus_.reset();
    }

    // umockdev names a process's uevent socket after its descriptor number,
    // and a process that closes its socket removes that name: were the
    // tool's number the wizard's, the wizard would hear no unplug after the
    // tool's run. The tool starts with a few more descriptors taken, and
    // on the X server, where its windows can be pictured.
    void wrapTool() {
        const fs::path tool = media_ /
                              "MacPkg/Airwizard.app/Contents/Resources/ExternalResources.bundle/Contents/Resources/"
                              "Cablewise.app/Contents/MacOS/Cablewise";
        ASSERT_TRUE(fs::exists(tool)) << "the media's USB tool";
        fs::rename(tool, tool.string() + ".bin");
        std::ofstream(tool) << "#!/bin/sh\n"
                               "exec 3</dev/null 4</dev/null 5</dev/null 6</dev/null 7</dev/null 8</dev/null "
                               "9</dev/null\n"
                               "QT_QPA_PLATFORM=xcb exec \"$0.bin\" \"$@\"\n";
        fs::permissions(tool, fs::perms(0755));
    }

    // The tool's window while the machine holds its answer to a job of
    // `kind` (the tool waits in a progress dialog then), as `name`.
    struct ToolShot {
        qvtest::usb::JobKind kind;
        std::string name;
    };
    // Steps through `shots` from the log watch: each held a moment for the
    // dialog to be drawn, pictured, and let go.
    void pictureTool(std::vector<ToolShot>& shots) {
        if (shots.empty()) return;
        if (!armed_) {
            holder_->holdAt(shots.front().kind);
            armed_ = true;
            return;
        }
        if (!holder_->holding()) return;
        if (!heldSince_) heldSince_ = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *heldSince_ < 1500ms) return;
        toolShots_.push_back(shots.front().name);
        EXPECT_TRUE(x_.picture(shots_ / (shots.front().name + ".png"))) << shots.front().name;
        holder_->release();
        heldSince_.reset();
        shots.erase(shots.begin());
        // The next one at once: its job may follow soon.
        armed_ = !shots.empty();
        if (armed_) holder_->holdAt(shots.front().kind);
    }

    qv::SystemClock clock_;
    std::optional<qvtest::usb::EmulatedBus> bus_;
    std::shared_ptr<qvtest::usb::WirelessSetupMachine> machine_;
    std::shared_ptr<HoldingMachine> holder_;
    XServer x_;
    bool armed_ = false;
    std::optional<std::chrono::steady_clock::time_point> heldSince_;
    std::vector<std::string> toolShots_;
    qvtest::usb::MachineModel model_;
    qvtest::usb::EmulatedMachine* plugged_ = nullptr;
};

TEST_F(UsbRoute, TheLauncherStartsTheWizardWhoseUsbToolSendsTheComputersNetworkToTheMachine) {
    if (IsSkipped() || HasFatalFailure()) return;
    shotsFolder("e2e-wireless");
    // The launcher's avahi-daemon, on a network where the machine is not.
    qvavahitest::AvahiNetwork net;
    ASSERT_TRUE(net.ok()) << net.log();
    qve2e::ThrowawayRoot root(net.localNetns());
    ASSERT_TRUE(root.ok()) << root.error();
    // The windows' pictures reach the machine's folder wherever it is.
    ASSERT_TRUE(root.share(shots_)) << shots_;

    writeWorld(homeWorld());
    writeWizardSettings();
    writeScript("launcher-script", launcherScript());
    // The wizard: the USB cable way; its connect window (the test plugs the
    // machine in then) passes to the tool's run, then the unplug window, and
    // the last window.
    writeScript("wizard-script", {"row:1", "next", "await:UC1", "await:UC2", "await:IN3", "next"});
    // The tool: the computer's settings, offered from the wizard's file, taken.
    writeScript("tool-script", {"page KTRV202", "shot cablewise-2-KTRV202", "click next"});

    // The tool's windows: its scan's progress over its first page, and the
    // setting's progress over the page of the computer's settings.
    std::vector<ToolShot> toolShots = {{qvtest::usb::JobKind::ScanRead, "cablewise-1-scan"},
                                       {qvtest::usb::JobKind::StatusInquiry, "cablewise-3-setting"}};
    bool unplugged = false;
    const auto status = runLauncher(
        root, net.local().busAddress(),
        {"QV_CABLEWISE_SCRIPT=" + (work_ / "tool-script").string(), "DISPLAY=" + x_.display(),
         "UMOCKDEV_DIR=" + bus_->rootDir(), "LD_PRELOAD=libumockdev-preload.so.0"},
        300s, [&](const std::string& out) {
            // The cable goes in when the wizard asks for it.
            if (!plugged_ && out.find("window UC1\n") != std::string::npos && !wizardPicture("UC1").empty())
                plugged_ = &bus_->plug(model_);
            pictureTool(toolShots);
            // Once the unplug window is up and pictured.
            if (!unplugged && out.find("window UC2\n") != std::string::npos && !wizardPicture("UC2").empty()) {
                unplugged = true;
                bus_->unplug(*plugged_);
            }
        });
    ASSERT_TRUE(status.has_value()) << log();
    EXPECT_EQ(*status, 0) << log();
    EXPECT_TRUE(plugged_ && unplugged) << log();
    EXPECT_EQ(toolShots_, (std::vector<std::string>{"cablewise-1-scan", "cablewise-3-setting"}));
    // The page of the computer's settings, saved by the tool itself.
    EXPECT_TRUE(fs::exists(shots_ / "cablewise-2-KTRV202.png")) << log();

    const std::vector<std::string> shown = wizardWindows(log());
    EXPECT_EQ(shown, (std::vector<std::string>{"SW_USB", "UC1", "UC2", "IN3"})) << log();
    expectLauncherWentOn(shown);

    // The machine's conversation with the tool: its network scan, one
    // setting, and the status poll that found it accepted.
    std::vector<qvtest::usb::JobKind> kinds;
    for (const auto& j : machine_->jobs()) kinds.push_back(j.kind);
    using K = qvtest::usb::JobKind;
    EXPECT_EQ(kinds, (std::vector<K>{K::ScanStart, K::ScanRead, K::Setting, K::StatusInquiry})) << log();
    const auto settings = machine_->jobs(K::Setting);
    ASSERT_EQ(settings.size(), 1u) << log();
    // The 2.4 GHz name of the computer's network and its key, as the tool
    // decoded them from the scrambled file.
    EXPECT_EQ(settings[0].value("458877"), hexOf(kHome));
    EXPECT_EQ(settings[0].value("458890"), hexOf(kHomeKey));
}

// The automatic route: the machine in setup mode in a namespace of its own,
// the root in the computer's namespace beside it.
class AutomaticRoute : public WirelessRoute {
protected:
    void SetUp() override {
        WirelessRoute::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        qvawtest::MachineOptions o;
        o.manufacturer = kMaker;
        o.model = kModel;
        machine_.emplace(o);
        ASSERT_TRUE(machine_->ok()) << machine_->why();
        // Out of reach until the computer joins the setup network.
        ASSERT_TRUE(link(false));
    }
    void TearDown() override {
        WirelessRoute::TearDown();
        machine_.reset();
    }

    bool link(bool up) { return run({"ip", "-n", machine_->clientNetns(), "link", "set", "awc0", up ? "up" : "down"}); }

    std::optional<qvawtest::SetupModeMachine> machine_;
};

TEST_F(AutomaticRoute, TheLauncherStartsTheWizardWhichSetsTheMachineInSetupModeAndBringsTheComputerHome) {
    if (IsSkipped() || HasFatalFailure()) return;
    shotsFolder("e2e-automatic");
    qve2e::ThrowawayRoot root(machine_->clientNetns());
    ASSERT_TRUE(root.ok()) << root.error();
    // The windows' pictures reach the machine's folder wherever it is.
    ASSERT_TRUE(root.share(shots_)) << shots_;

    // The setup network comes on the air a moment after the wizard looks.
    Value setup = network(kSetupName, "02:00:5E:10:00:99", 1, kSetupKey);
    setup.set("AppearsAfter", 1.0);
    writeWorld(homeWorld({setup}));
    writeWizardSettings(Value::dict({{"WLANKeyTable", qvawtest::testKeyTable()}}));
    writeScript("launcher-script", launcherScript());
    writeScript("wizard-script",
                {"row:0", "next", "await:WA300", "row:0", "next", "await:WA410", "await:WA600_LCD", "row:0", "next"});

    // The machine is within reach while the computer is on its setup
    // network, and gone once it is home again.
    bool reached = false, left = false;
    const std::string onSetup = std::string("on wlan0 ") + kSetupName, onHome = std::string("on wlan0 ") + kHome5G;
    const auto status = runLauncher(root, machine_->busAddress(), {}, 300s, [&](const std::string&) {
        if (left) return;
        const auto j = journal();
        if (!reached && std::find(j.begin(), j.end(), onSetup) != j.end()) reached = link(true);
        if (reached) {
            const auto after = qvawtest::journalFromSetupJoin(j, kSetupName);
            if (std::find(after.begin(), after.end(), onHome) != after.end()) left = link(false);
        }
    });
    ASSERT_TRUE(status.has_value()) << log();
    EXPECT_EQ(*status, 0) << log();
    EXPECT_TRUE(reached && left) << ::testing::PrintToString(journal());

    const std::vector<std::string> shown = wizardWindows(log());
    EXPECT_EQ(shown, (std::vector<std::string>{"SW_USB", "WA300", "WA410", "WA500", "WA600_LCD"})) << log();
    expectLauncherWentOn(shown);

    // The computer's current network name (not the 2.4 GHz name the window
    // showed) and its key scrambled by the table, in the fixed order.
    using namespace qvawtest;
    const auto sets = machine_->sets();
    EXPECT_EQ(qvawtest::wrongWithSettingSets(sets, kHome5G, kHomeKey), "") << ::testing::PrintToString(sets);

    // Onto the setup network and back home; no key in the journal.
    const auto j = journal();
    const auto after = qvawtest::journalFromSetupJoin(j, kSetupName);
    ASSERT_FALSE(after.empty()) << ::testing::PrintToString(j);
    EXPECT_NE(std::find(after.begin(), after.end(), "leave wlan0"), after.end());
    EXPECT_EQ(qvawtest::journalLastOn(j), onHome) << ::testing::PrintToString(j);
    for (const auto& line : j) {
        EXPECT_EQ(line.find(kHomeKey), std::string::npos) << line;
        EXPECT_EQ(line.find(kSetupKey), std::string::npos) << line;
    }
}

}  // namespace
