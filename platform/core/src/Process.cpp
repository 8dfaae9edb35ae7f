#include "qv/Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>

extern char** environ;

namespace qv {

SpawnResult Process::spawn(const std::vector<std::string>& argv, const SpawnOptions& options) {
    if (argv.empty()) return {-1, EINVAL};
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& a : argv) {
        if (a.find('\0') != std::string::npos) return {-1, EINVAL};
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) return {-1, e};
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return {-1, e};
    }
    int err = 0;
    if (options.stdoutFd >= 0 && options.stdoutFd != STDOUT_FILENO)
        err = posix_spawn_file_actions_adddup2(&actions, options.stdoutFd, STDOUT_FILENO);

    // The caller may block or handle signals (the filter does); the child
    // starts clean.
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (!err) err = posix_spawnattr_setsigdefault(&attr, &all);
    if (!err) err = posix_spawnattr_setsigmask(&attr, &none);
    if (!err) err = posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    if (!err) {
        err = options.searchPath ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                                 : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err) return {-1, err};
    return {pid, 0};
}

ExitStatus Process::wait(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    ExitStatus out;
    if (r < 0) {
        out.error = errno;
    } else if (WIFEXITED(status)) {
        out.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.signal = WTERMSIG(status);
    }
    return out;
}

RunResult Process::run(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    SpawnOptions spawnOptions;
    spawnOptions.searchPath = options.searchPath;
    int fds[2] = {-1, -1};
    if (options.captureStdout) {
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            result.status.error = errno;
            return result;
        }
        spawnOptions.stdoutFd = fds[1];
    }
    SpawnResult spawned = spawn(argv, spawnOptions);
    if (fds[1] >= 0) ::close(fds[1]);
    if (!spawned.ok()) {
        if (fds[0] >= 0) ::close(fds[0]);
        result.status.error = spawned.error;
        return result;
    }
    if (fds[0] >= 0) {
        char buf[8192];
        for (;;) {
            ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            std::size_t room = options.maxOutputBytes - result.output.size();
            std::size_t take = std::min(room, static_cast<std::size_t>(n));
            result.output.append(buf, take);
            if (take < static_cast<std::size_t>(n)) result.outputTruncated = true;
        }
        ::close(fds[0]);
    }
    result.status = wait(spawned.pid);
    return result;
}

bool Process::openURL(std::string_view url) {
    if (url.empty() || url.front() == '-') return false;
    return run({"xdg-open", std::string(url)}).status.success();
}

}  // namespace qv
