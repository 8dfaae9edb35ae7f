#pragma once
// A throwaway root for the end-to-end runs: an overlay of / whose writes go
// to a tmpfs, in a private mount namespace, in a network namespace the test
// made (or one of its own). The package is installed into it for real and
// its programs (cupsd, the applications) run inside it, while the machine
// running the test is never written to. /proc, /sys and /dev are bound in,
// and /tmp is bound at the same path (without the mounts below it), so unix
// sockets, umockdev's testbed and the test's work folders are the same
// files inside and outside. Needs root.
//
// One process holds the namespaces (killed with the test process even when
// that cannot clean up); the destructor stops it by its pid and removes the
// temporary folders.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qve2e {

// What a program run to its end in the root did.
struct RunOutput {
    bool started = false;
    int status = -1;        // exit status; 128 + signal when a signal ended it
    bool timedOut = false;  // killed at the limit
    std::string output;     // standard output and error, interleaved
    bool ok() const { return started && !timedOut && status == 0; }
};

class ThrowawayRoot {
public:
    // Joins the network namespace `netns` (a name under /run/netns); with
    // an empty name the root gets a network namespace of its own with only
    // loopback.
    explicit ThrowawayRoot(const std::string& netns = {});
    ~ThrowawayRoot();
    ThrowawayRoot(const ThrowawayRoot&) = delete;
    ThrowawayRoot& operator=(const ThrowawayRoot&) = delete;

    bool ok() const { return holder_ > 0 && error_.empty(); }
    // Why the root could not be made.
    const std::string& error() const { return error_; }
    // The process holding the namespaces.
    pid_t holder() const { return holder_; }
    // The root's mount point (only the holder's mount namespace sees it).
    const std::filesystem::path& mountPoint() const { return mount_; }
    // A folder under /tmp for this root's files, the same path inside and
    // outside; removed with the root.
    const std::filesystem::path& work() const { return work_; }

    // The argument vector that runs `argv` inside the root, in its
    // namespaces, with a clean environment (PATH, HOME=/root,
    // LANG=C.UTF-8) plus `env` ("NAME=value", later ones win).
    std::vector<std::string> command(const std::vector<std::string>& argv,
                                     const std::vector<std::string>& env = {}) const;
    // Runs `argv` in the root to its end (killed by pid at `limit`), its
    // output captured.
    RunOutput run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                  std::chrono::milliseconds limit = std::chrono::seconds(120)) const;
    // Starts a long-running program in the root, standard output and error
    // appended to `logFile`; its pid (the program itself), or -1. It gets
    // SIGTERM if the thread that started it ends first.
    pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                const std::filesystem::path& logFile) const;
    // Binds the outside folder `folder` (absolute, made when missing) into
    // the root at the same path, so what programs in the root write there
    // reaches the machine's folder: only /tmp is shared otherwise. True
    // when it is shared (a folder under /tmp always is).
    bool share(const std::filesystem::path& folder) const;
    // Copies `from` into the root at `to` (an absolute path inside it),
    // written to the overlay only.
    bool copyIn(const std::filesystem::path& from, const std::filesystem::path& to) const;

private:
    std::filesystem::path base_, mount_, work_;
    pid_t holder_ = -1;
    std::string error_;
};

// SIGTERM, then SIGKILL after `grace`; reaped when it is our child, else
// waited for until gone. Never by name.
void stopProcess(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(5));
// Waits up to `limit` for our child `pid` to end: its status as RunOutput
// reports it, or none when it still runs.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds limit);
// The whole file, or "".
std::string readFile(const std::filesystem::path& path);

// A private cupsd inside a throwaway root, listening on 127.0.0.1:`port` of
// the root's network namespace, its configuration, spool, logs and state in
// a folder under the root's work folder, file: device URIs allowed. Started
// in the constructor, stopped by its pid in the destructor.
class RootCupsd {
public:
    // `setEnv`: "NAME VALUE" lines cupsd passes on to its filters.
    explicit RootCupsd(const ThrowawayRoot& root, int port = 631, const std::vector<std::string>& setEnv = {});
    ~RootCupsd();
    RootCupsd(const RootCupsd&) = delete;
    RootCupsd& operator=(const RootCupsd&) = delete;

    bool ok() const { return pid_ > 0 && error_.empty(); }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    // "127.0.0.1:port", for -h and CUPS_SERVER.
    std::string server() const;
    // A folder lp may write to, for file: device URIs.
    const std::filesystem::path& outDir() const { return out_; }
    const std::filesystem::path& errorLog() const { return errorLog_; }
    // The client commands, run in the root against this cupsd.
    RunOutput lpadmin(const std::vector<std::string>& args) const;
    RunOutput lpstat(const std::vector<std::string>& args) const;
    RunOutput lpinfo(const std::vector<std::string>& args) const;
    // lp -d queue file: the job's number, or none (why in `error`).
    std::optional<int> lp(const std::string& queue, const std::filesystem::path& file,
                          const std::vector<std::string>& options = {}, std::string* error = nullptr) const;
    // Waits until job `job` has ended: "completed", "stopped", "aborted",
    // "canceled", or "unfinished" at the limit.
    std::string waitForJob(int job, std::chrono::seconds limit = std::chrono::seconds(60)) const;
    // The error log's lines about job `job`, or the whole log's last lines.
    std::string logOf(int job) const;
    void stop();

private:
    const ThrowawayRoot& root_;
    int port_;
    std::filesystem::path dir_, out_, errorLog_;
    pid_t pid_ = -1;
    std::string error_;
};

}  // namespace qve2e
