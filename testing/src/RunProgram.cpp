#include "qvtest/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

extern char** environ;

namespace qvtest {

namespace {

// VmHWM of a running process in KiB, or 0 once it is gone.
long highWaterKiB(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
    FILE* f = std::fopen(path, "re");
    if (!f) return 0;
    long kib = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::sscanf(line, "VmHWM: %ld kB", &kib) == 1) break;
    }
    std::fclose(f);
    return kib;
}

}  // namespace

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = std::exchange(o.fd, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// Copies above the descriptors a child is given, so that mapping one onto
// another's number cannot clobber it before it is copied.
constexpr int kHighFd = 100;

std::string sysError(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

// Reads what is there; false at end of file.
bool drain(int fd, std::string& into) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, size_t(n));
            continue;
        }
        if (n == 0) return false;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

}  // namespace

RunResult runProgram(const RunOptions& o) {
    RunResult r;
    const std::vector<std::string> argv = o.argv.empty() ? std::vector<std::string>{o.program} : o.argv;

    Fd in(::open(o.stdinPath ? o.stdinPath->c_str() : "/dev/null", O_RDONLY | O_CLOEXEC));
    if (in.fd < 0) {
        r.error = sysError(o.stdinPath ? o.stdinPath->c_str() : "/dev/null", errno);
        return r;
    }
    Fd devnull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    int outPipe[2], errPipe[2];
    if (devnull.fd < 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) {
        r.error = sysError("pipe", errno);
        return r;
    }
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        r.error = sysError("pipe", errno);
        return r;
    }
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    // child fd -> a high copy of its source
    std::map<int, Fd> mapped;
    auto map = [&](int childFd, int source) -> bool {
        int copy = ::fcntl(source, F_DUPFD_CLOEXEC, kHighFd);
        if (copy < 0) return false;
        mapped[childFd] = Fd(copy);
        return true;
    };
    auto closed = [&](int fd) { return std::find(o.closedFds.begin(), o.closedFds.end(), fd) != o.closedFds.end(); };
    bool mappedOk = true;
    if (!closed(0)) mappedOk = mappedOk && map(0, in.fd);
    if (!closed(1)) mappedOk = mappedOk && map(1, outWrite.fd);
    if (!closed(2)) mappedOk = mappedOk && map(2, errWrite.fd);
    if (!closed(3)) mappedOk = mappedOk && map(3, devnull.fd);
    for (const auto& [childFd, source] : o.fds) mappedOk = mappedOk && map(childFd, source);
    if (!mappedOk) {
        r.error = sysError("descriptor", errno);
        return r;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [childFd, copy] : mapped) posix_spawn_file_actions_adddup2(&actions, copy.fd, childFd);
    for (int fd : o.closedFds) {
        if (!mapped.count(fd)) posix_spawn_file_actions_addclose(&actions, fd);
    }
    // The child gets exactly these: a stray copy of a test's pipe end would keep
    // that pipe from ever reaching end of file.
    posix_spawn_file_actions_addclosefrom_np(&actions, mapped.empty() ? 0 : mapped.rbegin()->first + 1);

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view kv(*e);
        size_t eq = kv.find('=');
        if (eq != std::string_view::npos) env[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
    }
    for (const auto& [k, v] : o.env) env[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);

    // The child starts with default signal handling and an empty mask, whatever
    // the test process has set.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    int rc = posix_spawn(&pid, o.program.c_str(), &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    mapped.clear();
    outWrite.reset();
    errWrite.reset();
    if (rc != 0) {
        r.error = sysError(o.program.c_str(), rc);
        return r;
    }
    r.started = true;
    r.pid = pid;
    ::fcntl(outRead.fd, F_SETFL, O_NONBLOCK);
    ::fcntl(errRead.fd, F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + o.timeLimit;
    if (o.watch) o.watch(pid, r.out);
    bool outOpen = true, errOpen = true, exited = false;
    int status = 0;
    struct rusage usage {};
    long sampledPeak = highWaterKiB(pid);
    while (!exited) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            r.timedOut = true;
            while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
            }
            exited = true;
            break;
        }
        // Poll in short steps so an exit is seen even while a descendant keeps
        // the pipes open.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd pfd[2];
        int n = 0;
        if (outOpen) pfd[n++] = {outRead.fd, POLLIN, 0};
        if (errOpen) pfd[n++] = {errRead.fd, POLLIN, 0};
        ::poll(pfd, nfds_t(n), int(std::min<long long>(left, 20)));
        const size_t before = r.out.size();
        if (outOpen) outOpen = drain(outRead.fd, r.out);
        if (errOpen) errOpen = drain(errRead.fd, r.err);
        if (o.watch && r.out.size() != before) o.watch(pid, r.out);
        sampledPeak = std::max(sampledPeak, highWaterKiB(pid));
        pid_t w = ::wait4(pid, &status, WNOHANG, &usage);
        if (w == pid) exited = true;
    }
    // What the child wrote before it ended is still in the pipes.
    if (outOpen) drain(outRead.fd, r.out);
    if (errOpen) drain(errRead.fd, r.err);

    // At exec the kernel hands the child the spawning process's own high-water
    // mark, so ru_maxrss says more about the test than the child once the test
    // has held much memory. The child's own mark, read while it runs, does not.
    r.peakRssKiB = sampledPeak > 0 ? sampledPeak : usage.ru_maxrss;
    if (WIFEXITED(status))
        r.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        r.signal = WTERMSIG(status);
    return r;
}

}  // namespace qvtest
