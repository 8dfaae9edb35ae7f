#pragma once
// What the peers of the network tests share: network namespaces of the
// test's own, a thread moved into one for a while, and children stopped by
// their process id. Needs root for the namespaces.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace qvtest {

// Runs `argv` (no shell) and waits: true when it exited with 0.
bool runQuietly(const std::vector<std::string>& argv);

// The whole file, or "" when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

// SIGTERM, then SIGKILL after `grace`; reaped either way.
void stopChild(pid_t pid, std::chrono::milliseconds grace = std::chrono::seconds(3));

// `ip netns add name`: parallel tests can race on setting up /run/netns, so
// a failed first try is tried again.
bool addNetns(const std::string& name);

// "<prefix>-<pid>-<n>" with loopback up; deleted in the destructor.
class NetNamespace {
public:
    explicit NetNamespace(const std::string& prefix = "qvtest");
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    bool ok() const { return ok_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    bool ok_ = false;
};

// Moves the calling thread into a network namespace until destroyed: the
// sockets it makes meanwhile, and the interface names and indexes it sees,
// are the namespace's.
class InNetns {
public:
    explicit InNetns(const std::string& name);
    explicit InNetns(const NetNamespace& ns) : InNetns(ns.name()) {}
    ~InNetns();
    InNetns(const InNetns&) = delete;
    InNetns& operator=(const InNetns&) = delete;
    bool ok() const { return ok_; }

private:
    int original_ = -1;
    bool ok_ = false;
};

}  // namespace qvtest
