#include "qve2e/Launcher.h"

#include "qv/Value.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qve2e {

Launcher::Launcher(const ThrowawayRoot& root) : root_(root) {
    if (!root.ok()) return;
    user_ = root.work() / "user";
    std::error_code ec;
    for (const auto& d : {home(), cacheHome(), configHome(), dataHome(), runtimeDir(), binDir()})
        fs::create_directories(d, ec);
    fs::permissions(runtimeDir(), fs::perms(0700), ec);
    {
        std::ofstream xdg(binDir() / "xdg-open");
        xdg << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << openedLog().string() << "'\n";
    }
    fs::permissions(binDir() / "xdg-open", fs::perms(0755), ec);
    // The wizard outlives the launcher; orphaned, it becomes our child.
    ok_ = !ec && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
}

Launcher::~Launcher() {
    if (launcher_ > 0) stopProcess(launcher_, 2s);
    stopWizard();
}

std::vector<std::string> Launcher::aptInstallCommand() {
    return {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y", "--no-install-recommends"};
}

bool Launcher::setInstallerCommand(const std::vector<std::string>& argv) {
    qv::Value list = qv::Value::array();
    for (const auto& a : argv) list.append(qv::Value(a));
    return qv::Value::writePlistFile(configHome() / "com.Quorvel.Welcomer.plist",
                                     qv::Value::dict({{"InstallerCommand", list}}));
}

std::optional<int> Launcher::run(const LauncherRun& o) {
    if (!ok_) return std::nullopt;
    std::error_code ec;
    // The pictures and the wizard's pid file are written from inside.
    if (!root_.share(o.shots)) {
        std::ofstream(user_ / "launcher.log", std::ios::app)
            << "cannot share " << o.shots.string() << " with the root\n";
        return std::nullopt;
    }
    for (const auto& e : fs::directory_iterator(o.shots, ec)) {
        const std::string name = e.path().filename().string();
        if (name == "Onboarder.pid" || name.starts_with("onboarder-page-")) fs::remove(e.path(), ec);
    }
    const fs::path script = user_ / "welcomer-script";
    std::ofstream(script) << o.script;
    std::vector<std::string> env{
        "HOME=" + home().string(),
        "XDG_CACHE_HOME=" + cacheHome().string(),
        "XDG_CONFIG_HOME=" + configHome().string(),
        "XDG_DATA_HOME=" + dataHome().string(),
        "XDG_RUNTIME_DIR=" + runtimeDir().string(),
        "PATH=" + binDir().string() + ":/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "QT_QPA_PLATFORM=offscreen",
        "LANG=en_US.UTF-8",
        "AVAHI_COMPAT_NOWARN=1",
        "QV_SCREENSHOT_DIR=" + o.shots.string(),
        "QV_WELCOMER_TEST_SCRIPT=" + script.string()};
    if (!o.wizardScript.empty()) {
        const fs::path wizardScript = user_ / "onboarder-script";
        std::ofstream(wizardScript) << o.wizardScript;
        env.push_back("QV_ONBOARDER_TEST_SCRIPT=" + wizardScript.string());
    }
    env.insert(env.end(), o.env.begin(), o.env.end());
    launcher_ = root_.spawn({(o.media / "Welcomer.app/Contents/MacOS/Welcomer").string()}, env, user_ / "launcher.log");
    if (launcher_ <= 0) return std::nullopt;
    const auto status = waitForExit(launcher_, o.limit);
    if (!status) {
        std::ofstream(user_ / "launcher.log", std::ios::app)
            << "\n[killed at the limit of " << o.limit.count() << " s]\n";
        stopProcess(launcher_, 2s);
    }
    launcher_ = -1;
    return status;
}

std::string Launcher::log() const { return readFile(user_ / "launcher.log"); }

std::vector<std::string> Launcher::wizardPages(const fs::path& shots) {
    std::vector<std::string> pages;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(shots, ec))
        if (e.path().filename().string().starts_with("onboarder-page-")) pages.push_back(e.path().filename().string());
    std::sort(pages.begin(), pages.end());
    return pages;
}

pid_t Launcher::waitForWizard(const fs::path& shots, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (!wizardPages(shots).empty() && fs::exists(shots / "Onboarder.pid")) {
            const int pid = std::atoi(readFile(shots / "Onboarder.pid").c_str());
            if (pid > 0) return wizard_ = pid;
        }
        std::this_thread::sleep_for(100ms);
    }
    return -1;
}

std::optional<int> Launcher::waitForWizardEnd(std::chrono::seconds limit) {
    if (wizard_ <= 0) return std::nullopt;
    const auto status = waitForExit(wizard_, limit);
    if (status) wizard_ = -1;
    return status;
}

void Launcher::stopWizard() {
    if (wizard_ > 0) stopProcess(wizard_, 3s);
    wizard_ = -1;
}

}  // namespace qve2e
