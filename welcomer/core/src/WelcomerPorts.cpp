// The real ports of the launcher's flow: child programs, the hand-off
// files, the desktop's handlers and what the media and the system say.

#include "qv/Bundle.h"
#include "qv/Paths.h"
#include "qv/Settings.h"
#include "qv/media/LocaleCodes.h"
#include "qv/media/QVWLCCD.h"
#include "qv/setup/QVInstModel.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/WelcomerAppDelegate.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace qv::welcomer {

// ---- child programs

SystemProcessRunner::~SystemProcessRunner() { reapLaunched(); }

std::optional<ProcessRunnerPort::Handle> SystemProcessRunner::start(const std::vector<std::string>& argv) {
    reapLaunched();
    SpawnOptions options;
    options.searchPath = true;
    const SpawnResult r = Process::spawn(argv, options);
    if (!r.ok()) return std::nullopt;
    return static_cast<Handle>(r.pid);
}

std::optional<ExitStatus> SystemProcessRunner::poll(Handle handle) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(static_cast<pid_t>(handle), &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return std::nullopt;
    ExitStatus out;
    if (r < 0) {
        out.error = errno;
    } else if (WIFEXITED(status)) {
        out.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    } else {
        return std::nullopt;  // stopped or continued: still running
    }
    return out;
}

bool SystemProcessRunner::launch(const std::vector<std::string>& argv) {
    reapLaunched();
    const SpawnResult r = Process::spawn(argv);
    if (!r.ok()) return false;
    launched_.push_back(r.pid);
    return true;
}

void SystemProcessRunner::reapLaunched() {
    std::erase_if(launched_, [](pid_t pid) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        return r != 0;  // ended, or no longer our child
    });
}

// ---- hand-off files

void VendorHandOffStore::removeStaleFiles() { QVWLCPkgInfo::removeStaleFiles(vendor_); }

bool VendorHandOffStore::writeInstmodel(const Value& contents) {
    return QVWLCPkgInfo::writeInstmodelPlist(vendor_, contents);
}

bool VendorHandOffStore::writePackageInfo(const Value& contents) {
    return QVWLCPkgInfo::writeInstallPKGInfo(vendor_, contents);
}

// ---- desktop handlers

namespace {

std::optional<std::string> findInPath(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string_view dir = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (dir.empty() || dir.front() != '/') continue;
        const std::string candidate = std::string(dir) + "/" + std::string(program);
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

bool DesktopURLOpener::openURL(const std::string& url) { return Process::openURL(url); }

bool DesktopURLOpener::openPrinterSettings() {
    if (auto tool = findInPath("system-config-printer")) {
        const SpawnResult r = Process::spawn({*tool});
        if (r.ok()) {
            // Not waited for: it lives on its own; reaped when it ends first.
            ::waitpid(r.pid, nullptr, WNOHANG);
            return true;
        }
    }
    return Process::openURL("http://localhost:631/admin");
}

// ---- settings and bundles

std::vector<std::string> defaultInstallerCommand() { return {"pkexec", "apt-get", "install", "-y"}; }

std::vector<std::string> installerCommandSetting() {
    const Value fallback = [] {
        Value a = Value::array();
        for (const std::string& s : defaultInstallerCommand()) a.append(Value(s));
        return a;
    }();
    const Value v = Settings::get(kWelcomerSettingsIdentifier, kInstallerCommandKey, fallback);
    std::vector<std::string> out;
    if (v.isArray()) {
        for (const Value& part : v.asArray()) {
            if (!part.isString() || part.asString().empty()) return defaultInstallerCommand();
            out.push_back(part.asString());
        }
    }
    return out.empty() ? defaultInstallerCommand() : out;
}

std::string fullyQualifiedServiceType(std::string_view type) {
    std::string out(type);
    if (!out.empty() && out.back() != '.') out += '.';
    return out;
}

std::optional<std::filesystem::path> bundleExecutable(const std::filesystem::path& bundlePath) {
    std::string name;
    if (auto bundle = Bundle::open(bundlePath)) name = bundle->infoDictionary().getString("CFBundleExecutable");
    if (name.empty()) {
        name = bundlePath.filename().string();
        if (name.size() > 4 && name.ends_with(".app")) name.resize(name.size() - 4);
    }
    if (!Paths::isPlainName(name)) return std::nullopt;
    const std::filesystem::path exe = bundlePath / "Contents" / "MacOS" / name;
    struct stat st {};
    if (::stat(exe.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(exe.c_str(), X_OK) != 0) return std::nullopt;
    return exe;
}

LauncherMediaInfo LauncherMediaInfo::fromMedia() {
    LauncherMediaInfo info;
    info.systemVersion = SystemVersionCheck::getSystemVersion();
    info.installerInfo = std::make_shared<QVInstallerInfo>(info.systemVersion);
    info.cdSummary = QVWLCCD::initWithCDInfo();
    info.modelSummary = [](const std::string& name) { return QVWLCModel::initWithName(name); };
    info.vendorName = QVWLCCD::getVenderName();
    info.testing = QVTestControllerClient::isTesting();
    if (auto bundle = Bundle::mainBundle()) {
        info.bundleName = bundle->infoDictionary().getString("CFBundleName");
        if (auto bg = bundle->pathForResource("Background", "png")) info.backgroundImage = *bg;
    }
    if (info.bundleName.empty()) info.bundleName = "Welcomer";
    info.installerCommand = installerCommandSetting();
    const LocaleCodes codes = currentLocaleCodes();
    info.languageCode = codes.language;
    info.countryCode = codes.country;
    return info;
}

}  // namespace qv::welcomer
