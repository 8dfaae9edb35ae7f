#include "qve2e/ThrowawayRoot.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qve2e {

namespace {

const char* const kRootPath = "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

int decode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

bool alive(pid_t pid) {
    // A zombie counts as gone: its namespaces are already released.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// The caller's environment without umockdev's preload and testbed: the
// helpers that enter the root are no USB clients, and a program in the root
// gets those only when its test passes them on.
std::vector<char*> helperEnvironment() {
    std::vector<char*> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LD_PRELOAD=", 11) != 0 && std::strncmp(*e, "UMOCKDEV_DIR=", 13) != 0) env.push_back(*e);
    env.push_back(nullptr);
    return env;
}

// posix_spawnp of `argv` with standard input /dev/null and standard output
// and error on `outFd`.
pid_t spawnWithOutput(const std::vector<std::string>& argv, int outFd) {
    if (argv.empty()) return -1;
    std::vector<char*> env = helperEnvironment();
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, outFd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Runs `argv` here (not in the root), output captured, killed at `limit`.
RunOutput runHere(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    RunOutput r;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return r;
    const pid_t pid = spawnWithOutput(argv, fds[1]);
    ::close(fds[1]);
    if (pid <= 0) {
        ::close(fds[0]);
        r.output = "cannot start " + argv.front();
        return r;
    }
    r.started = true;
    const auto end = std::chrono::steady_clock::now() + limit;
    char buf[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left <= 0ms) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd p{fds[0], POLLIN, 0};
        const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 200)));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        const ssize_t got = ::read(fds[0], buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;  // every writer closed it
        r.output.append(buf, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    // A program that closed its output but runs on still has its limit.
    while (::waitpid(pid, &status, r.timedOut ? 0 : WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            r.timedOut = true;
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(10ms);
    }
    r.status = decode(status);
    return r;
}

// The holder: makes the overlay and the binds in its own mount namespace,
// says so with a file, and sleeps until killed.
const char* const kHolderScript = R"(set -e
b=$1
mount -t tmpfs -o size=4g,mode=0755 qv-layers "$b/layers"
mkdir "$b/layers/upper" "$b/layers/work"
mount -t overlay overlay -o "lowerdir=/,upperdir=$b/layers/upper,workdir=$b/layers/work" "$b/root"
for d in proc sys dev; do mount --rbind "/$d" "$b/root/$d"; done
# Not recursive: the root's own mount point lies under /tmp.
mount --bind /tmp "$b/root/tmp"
if [ "$2" = own ]; then ip link set lo up; fi
: >"$b/ready"
exec sleep infinity
)";

}  // namespace

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void stopProcess(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    if (::kill(pid, SIGTERM) != 0) {
        ::waitpid(pid, nullptr, WNOHANG);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + grace;
    bool killed = false;
    for (;;) {
        int status = 0;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) return;
        if (w < 0 && !alive(pid)) return;  // not our child, and gone
        if (!killed && std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            killed = true;
        }
        if (killed && std::chrono::steady_clock::now() > end + 10s) return;
        std::this_thread::sleep_for(10ms);
    }
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t w = ::waitpid(pid, &status, WNOHANG);
        if (w == pid) return decode(status);
        if (w < 0) return std::nullopt;
        if (std::chrono::steady_clock::now() > end) return std::nullopt;
        std::this_thread::sleep_for(20ms);
    }
}

ThrowawayRoot::ThrowawayRoot(const std::string& netns) {
    if (::geteuid() != 0) {
        error_ = "a throwaway root needs root (mount and network namespaces)";
        return;
    }
    if (!netns.empty() && (netns.find('/') != std::string::npos || !fs::exists("/run/netns/" + netns))) {
        error_ = "no network namespace named '" + netns + "'";
        return;
    }
    std::string tmpl = "/tmp/qv-e2e-root-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) {
        error_ = std::string("cannot make a folder in /tmp: ") + std::strerror(errno);
        return;
    }
    base_ = tmpl;
    mount_ = base_ / "root";
    work_ = base_ / "work";
    std::error_code ec;
    for (const auto& d : {mount_, base_ / "layers", work_}) fs::create_directories(d, ec);
    // Programs in the root run as other users too (cupsd's filters as lp).
    fs::permissions(base_, fs::perms(0755), ec);
    fs::permissions(work_, fs::perms(0755), ec);

    std::vector<std::string> argv{"setpriv", "--pdeathsig", "KILL"};
    if (!netns.empty()) argv.insert(argv.end(), {"nsenter", "--net=/run/netns/" + netns});
    argv.insert(argv.end(), {"unshare", "--mount"});
    if (netns.empty()) argv.push_back("--net");
    argv.insert(argv.end(), {"--propagation", "private", "sh", "-c", kHolderScript, "holder", base_.string(),
                             netns.empty() ? "own" : "joined"});
    const int log = ::open((base_ / "holder.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    holder_ = spawnWithOutput(argv, log);
    if (log >= 0) ::close(log);
    if (holder_ <= 0) {
        error_ = "cannot start the holder (setpriv, unshare)";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (!fs::exists(base_ / "ready")) {
        int status = 0;
        if (::waitpid(holder_, &status, WNOHANG) == holder_) {
            holder_ = -1;
            error_ = "the throwaway root could not be made: " + readFile(base_ / "holder.log");
            return;
        }
        if (std::chrono::steady_clock::now() > end) {
            error_ = "the throwaway root was not ready in 15 s: " + readFile(base_ / "holder.log");
            return;
        }
        std::this_thread::sleep_for(20ms);
    }
}

ThrowawayRoot::~ThrowawayRoot() {
    // The overlay, its tmpfs and the binds go with the holder's namespace
    // once its last process has ended.
    if (holder_ > 0) {
        ::kill(holder_, SIGKILL);
        ::waitpid(holder_, nullptr, 0);
    }
    std::error_code ec;
    // The mount point is an empty folder out here; in here it never was a
    // mount, so this removes only what the test wrote under /tmp.
    if (!base_.empty()) fs::remove_all(base_, ec);
}

std::vector<std::string> ThrowawayRoot::command(const std::vector<std::string>& argv,
                                                const std::vector<std::string>& env) const {
    std::vector<std::string> out{
        "nsenter", "-t",         std::to_string(holder_), "-m", "-n", "chroot", mount_.string(), "env", "-i",
        kRootPath, "HOME=/root", "LANG=C.UTF-8"};
    for (const auto& e : env)
        if (e.find('=') != std::string::npos && e.front() != '=') out.push_back(e);
    out.insert(out.end(), argv.begin(), argv.end());
    return out;
}

RunOutput ThrowawayRoot::run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                             std::chrono::milliseconds limit) const {
    if (!ok() || argv.empty()) {
        RunOutput r;
        r.output = ok() ? "nothing to run" : error_;
        return r;
    }
    return runHere(command(argv, env), limit);
}

pid_t ThrowawayRoot::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const fs::path& logFile) const {
    if (!ok() || argv.empty()) return -1;
    // setpriv, nsenter, chroot and env each exec the next: the pid is the
    // program's own.
    std::vector<std::string> full{"setpriv", "--pdeathsig", "TERM"};
    const auto inside = command(argv, env);
    full.insert(full.end(), inside.begin(), inside.end());
    const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0) return -1;
    const pid_t pid = spawnWithOutput(full, log);
    ::close(log);
    return pid;
}

bool ThrowawayRoot::share(const fs::path& folder) const {
    if (!ok() || !folder.is_absolute()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path real = fs::canonical(folder, ec);
    if (ec) return false;
    const fs::path tmp = fs::canonical("/tmp", ec);
    if (!ec && (real == tmp || real.string().starts_with(tmp.string() + "/"))) return true;
    // In the holder's mount namespace, where the overlay is mounted.
    return runHere({"nsenter", "-t", std::to_string(holder_), "-m", "sh", "-c",
                    "mkdir -p \"$2$1\" && mount --bind \"$1\" \"$2$1\"", "sh", real.string(), mount_.string()},
                   30s)
        .ok();
}

bool ThrowawayRoot::copyIn(const fs::path& from, const fs::path& to) const {
    if (!to.is_absolute()) return false;
    return run({"cp", "-a", "--", from.string(), to.string()}).ok();
}

// ---- the root's cupsd

RootCupsd::RootCupsd(const ThrowawayRoot& root, int port, const std::vector<std::string>& setEnv)
    : root_(root), port_(port) {
    if (!root.ok()) {
        error_ = root.error();
        return;
    }
    dir_ = root.work() / ("cupsd-" + std::to_string(port));
    out_ = dir_ / "out";
    errorLog_ = dir_ / "log/error_log";
    std::error_code ec;
    for (const char* d : {"etc/ppd", "etc/ssl", "state/certs", "cache", "spool/tmp", "log", "out"})
        fs::create_directories(dir_ / d, ec);
    // lp writes the spool and the device files; the folders lead there.
    const RunOutput own = root.run({"sh", "-c",
                                    "cd \"$1\" && chown root:lp spool spool/tmp cache out && chmod 0770 spool cache && "
                                    "chmod 1770 spool/tmp && chmod 0775 out && chmod -R go+rX etc log state",
                                    "sh", dir_.string()});
    if (!own.ok()) {
        error_ = "cannot prepare cupsd's folders: " + own.output;
        return;
    }
    const std::string b = dir_.string();
    std::ofstream(dir_ / "etc/cups-files.conf")
        << "FileDevice Yes\nPrintcap " << b << "/state/printcap\nUser lp\nGroup lp\nSystemGroup root\n"
        << "ServerRoot " << b << "/etc\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
        << "StateDir " << b << "/state\nCacheDir " << b << "/cache\nRequestRoot " << b << "/spool\n"
        << "TempDir " << b << "/spool/tmp\nAccessLog " << b << "/log/access_log\nErrorLog " << errorLog_.string()
        << "\nPageLog " << b << "/log/page_log\n";
    std::ofstream conf(dir_ / "etc/cupsd.conf");
    conf << "Listen 127.0.0.1:" << port << "\nBrowsing No\nBrowseLocalProtocols none\nWebInterface No\n"
         << "LogLevel debug\nMaxLogSize 0\n"
         << "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
         << "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n"
         << "DefaultPolicy default\n";
    for (const auto& line : setEnv) conf << "SetEnv " << line << "\n";
    conf.close();
    const std::vector<std::string> argv{"cupsd", "-f", "-c", b + "/etc/cupsd.conf", "-s", b + "/etc/cups-files.conf"};
    const RunOutput check = root.run({"cupsd", "-t", "-c", b + "/etc/cupsd.conf", "-s", b + "/etc/cups-files.conf"});
    if (!check.ok()) {
        error_ = "cupsd refuses its configuration: " + check.output;
        return;
    }
    pid_ = root.spawn(argv, {}, dir_ / "log/cupsd.out");
    if (pid_ <= 0) {
        error_ = "cannot start cupsd";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!lpstat({"-r"}).ok()) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "cupsd ended: " + readFile(dir_ / "log/cupsd.out") + readFile(errorLog_);
            return;
        }
        if (std::chrono::steady_clock::now() > end) {
            error_ = "cupsd did not answer in 20 s: " + readFile(dir_ / "log/cupsd.out");
            return;
        }
        std::this_thread::sleep_for(100ms);
    }
}

RootCupsd::~RootCupsd() { stop(); }

void RootCupsd::stop() {
    stopProcess(pid_);
    pid_ = -1;
}

std::string RootCupsd::server() const { return "127.0.0.1:" + std::to_string(port_); }

namespace {
std::vector<std::string> withServer(const char* tool, const std::string& server, const std::vector<std::string>& args) {
    std::vector<std::string> argv{tool, "-h", server};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}
}  // namespace

RunOutput RootCupsd::lpadmin(const std::vector<std::string>& args) const {
    return root_.run(withServer("lpadmin", server(), args));
}
RunOutput RootCupsd::lpstat(const std::vector<std::string>& args) const {
    return root_.run(withServer("lpstat", server(), args), {}, 20s);
}
RunOutput RootCupsd::lpinfo(const std::vector<std::string>& args) const {
    return root_.run(withServer("lpinfo", server(), args));
}

std::optional<int> RootCupsd::lp(const std::string& queue, const fs::path& file,
                                 const std::vector<std::string>& options, std::string* error) const {
    std::vector<std::string> args{"-d", queue};
    for (const auto& o : options) args.insert(args.end(), {"-o", o});
    args.push_back(file.string());
    const RunOutput r = root_.run(withServer("lp", server(), args));
    std::smatch m;
    static const std::regex id(R"(request id is \S+-([0-9]+) )");
    if (r.ok() && std::regex_search(r.output, m, id)) return std::stoi(m[1]);
    if (error) *error = r.output;
    return std::nullopt;
}

std::string RootCupsd::waitForJob(int job, std::chrono::seconds limit) const {
    const std::regex end("\\[Job " + std::to_string(job) + "\\] Job (completed|stopped|aborted|canceled)");
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        const std::string log = readFile(errorLog_);
        std::smatch m;
        if (std::regex_search(log, m, end)) return m[1];
        std::this_thread::sleep_for(100ms);
    }
    return "unfinished";
}

std::string RootCupsd::logOf(int job) const {
    std::istringstream in(readFile(errorLog_));
    const std::string tag = "[Job " + std::to_string(job) + "]";
    std::string out;
    for (std::string line; std::getline(in, line);)
        if (line.find(tag) != std::string::npos || line.rfind("E [", 0) == 0) out += line + "\n";
    return out;
}

}  // namespace qve2e
