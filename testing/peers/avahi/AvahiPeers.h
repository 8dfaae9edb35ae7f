#pragma once
// A private mDNS network for tests and benchmarks: two network namespaces
// joined by veth pairs (avahi-daemon ignores loopback), a private D-Bus
// system bus and an avahi-daemon on the local side (and, when asked, a
// second "host" on the peer side), and avahi-publish for services. Every
// process is stopped by its own id and the namespaces are deleted when the
// objects go. Needs root. The test thread enters a namespace with
// qvtest::InNetns.

#include <sys/types.h>

#include "Netns.h"
#include "qvtest/TempDir.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvavahitest {

using TempDir = qvtest::TempDir;

// A child process with its standard output and error in a log file.
class Child {
public:
    Child() = default;
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::filesystem::path& log);
    pid_t pid() const { return pid_; }
    bool running();
    // SIGTERM, then SIGKILL after a grace period; waits for it.
    void stop();
    std::string log() const;
    // Polls the log for `text` until found (true), the child ends or the
    // time runs out.
    bool waitForLog(const std::string& text, std::chrono::milliseconds timeout);

private:
    pid_t pid_ = -1;
    std::filesystem::path log_;
};

// The one system bus address this process's clients use: libdbus reads
// DBUS_SYSTEM_BUS_ADDRESS once per process, so every local daemon a test
// starts listens at the same place ("unix:path=/tmp/qvavahi-<pid>/...").
// Nothing listens there between tests.
std::string processBusAddress();

// A private system bus and avahi-daemon in one namespace.
class AvahiDaemon {
public:
    // The bus socket lies at `busSocket`, or in the daemon's own folder.
    AvahiDaemon(std::string netns, std::vector<std::string> interfaces, bool ipv6, std::string hostName,
                std::filesystem::path busSocket = {});
    ~AvahiDaemon();
    AvahiDaemon(const AvahiDaemon&) = delete;
    AvahiDaemon& operator=(const AvahiDaemon&) = delete;

    // True once the daemon has said its start-up is complete.
    bool ok() const { return ok_; }
    // For DBUS_SYSTEM_BUS_ADDRESS.
    std::string busAddress() const { return "unix:path=" + socket_.string(); }
    const std::string& netns() const { return netns_; }
    pid_t pid() const { return avahi_.pid(); }
    std::string log() const { return avahi_.log(); }
    // Stops the daemon (the bus stays), so clients see it go.
    void stopDaemon();
    void stop();

private:
    std::string netns_;
    TempDir dir_;
    std::filesystem::path socket_;
    Child bus_, avahi_;
    bool ok_ = false;
};

class AvahiNetwork {
public:
    // `links` veth pairs between the local and the peer namespace, IPv4
    // 10.77.<i>.1 (local) and .2 (peer); with `ipv6` the daemons use IPv6
    // too (link-local addresses, no duplicate detection wait).
    explicit AvahiNetwork(int links = 1, bool ipv6 = false);
    ~AvahiNetwork();
    AvahiNetwork(const AvahiNetwork&) = delete;
    AvahiNetwork& operator=(const AvahiNetwork&) = delete;

    bool ok() const { return ok_; }
    const std::string& localNetns() const { return local_; }
    const std::string& peerNetns() const { return peer_; }
    static std::string localInterface(int i) { return "qvd" + std::to_string(i); }
    static std::string peerInterface(int i) { return "qvp" + std::to_string(i); }
    // The daemon on the local side (the one the code under test talks to).
    AvahiDaemon& local() { return *localDaemon_; }
    // What the local daemon said, for a failed ok().
    std::string log() const;
    // Starts a daemon on the peer side: another host on the same links.
    AvahiDaemon* startPeer();
    AvahiDaemon* peer() { return peerDaemon_.get(); }
    // Takes a local interface down or up again.
    bool setLink(int i, bool up);

private:
    std::string local_, peer_;
    int links_ = 0;
    bool ipv6_ = false;
    bool ok_ = false;
    std::unique_ptr<AvahiDaemon> localDaemon_, peerDaemon_;
};

// avahi-publish -s on a daemon's bus.
class Publisher {
public:
    Publisher(const AvahiDaemon& daemon, const std::string& name, const std::string& type, int port,
              const std::vector<std::string>& txt = {});
    ~Publisher();
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;

    // True once avahi-publish reports the service established.
    bool ok() const { return ok_; }
    // When it was reported established.
    std::chrono::steady_clock::time_point established() const { return established_; }
    pid_t pid() const { return child_.pid(); }
    void stop() { child_.stop(); }

private:
    TempDir dir_;
    Child child_;
    bool ok_ = false;
    std::chrono::steady_clock::time_point established_;
};

// Points the process's system bus (DBUS_SYSTEM_BUS_ADDRESS) at
// processBusAddress() for one scope.
class UseBus {
public:
    UseBus();
    ~UseBus();
    UseBus(const UseBus&) = delete;
    UseBus& operator=(const UseBus&) = delete;

private:
    std::optional<std::string> old_;
};

// An AvahiNetwork the calling thread has joined for its lifetime: the thread
// in the local namespace (interface indexes and names are the daemon's) and
// the process on the local daemon's bus.
class JoinedNetwork : public AvahiNetwork {
public:
    explicit JoinedNetwork(int links = 1, bool ipv6 = false);
    // The network is up and the thread inside it.
    bool ok() const { return AvahiNetwork::ok() && in_ && in_->ok(); }

private:
    std::optional<qvtest::InNetns> in_;
    std::optional<UseBus> bus_;
};

}  // namespace qvavahitest
