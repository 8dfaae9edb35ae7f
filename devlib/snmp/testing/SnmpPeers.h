#pragma once
// Real peers for the SNMP tests and benchmarks: a private network namespace
// (so that port 161 is ours), net-snmp's snmpd inside it, and a scripted
// UDP agent for replies no real agent sends. Each is stopped by its own
// process id or descriptor when it goes out of scope.

#include <sys/types.h>

#include "Netns.h"
#include "qvtest/TempDir.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvsnmptest {

using TempDir = qvtest::TempDir;

// A namespace of the test's own ("qvtest-<pid>-<n>", loopback up); a
// thread enters it with qvtest::InNetns.
using qvtest::NetNamespace;

// snmpd with the given configuration lines, listening inside `ns`. The text
// "@PASSPERSIST@" in them stands for the recording pass_persist script and
// its log file.
class Snmpd {
public:
    Snmpd(const NetNamespace& ns, const std::string& config);
    ~Snmpd();
    Snmpd(const Snmpd&) = delete;
    Snmpd& operator=(const Snmpd&) = delete;

    // True once snmpd is up and listening.
    bool ok() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::filesystem::path& dir() const { return dir_.path(); }
    // The file the pass_persist script logs its sets to, in arrival order.
    std::filesystem::path setLog() const { return dir_.path() / "sets.log"; }
    std::string log() const;
    void stop();

private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// The path of the pass_persist script.
std::filesystem::path passPersistScript();

// Runs `ip -n <ns> args...`: true when it succeeded.
bool ipIn(const NetNamespace& ns, const std::vector<std::string>& args);

// A bridge `name` in `ns` with the address `cidr` ("10.77.0.1/24"), up.
bool addBridge(const NetNamespace& ns, const std::string& name, const std::string& cidr);
// A veth pair from port `port` of bridge `bridge` in `bridgeNs` to
// `machineIf` in `machine`, which gets the address `cidr`; both ends up.
bool plugIntoBridge(const NetNamespace& bridgeNs, const std::string& bridge, const std::string& port,
                    const NetNamespace& machine, const std::string& machineIf, const std::string& cidr);

// socat relaying UDP port `from` on every address of `ns`, broadcasts
// included, to 127.0.0.1:`to`: snmpd cannot answer a broadcast itself, so it
// listens on `to` and the relay answers from the namespace's own address.
// Stopped by process id, the children it forks per datagram first.
class UdpRelay {
public:
    UdpRelay(const NetNamespace& ns, std::uint16_t from, std::uint16_t to);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;
    // True once the relay listens.
    bool ok() const { return pid_ > 0; }

private:
    void stop();
    pid_t pid_ = -1;
};

// A UDP agent of our own on address:port inside `ns`; each datagram is
// handed to the handler, whose replies are sent back from the agent's own
// socket or, for `fromOtherPort`, from another port of the same address.
class ScriptedAgent {
public:
    struct Reply {
        std::vector<std::uint8_t> bytes;
        bool fromOtherPort = false;
        // A pause before this reply is sent, so that a burst of replies
        // does not overrun the receiver's socket buffer.
        int pauseMicroseconds = 0;
    };
    using Handler = std::function<std::vector<Reply>(const std::vector<std::uint8_t>& request)>;

    ScriptedAgent(const NetNamespace& ns, Handler handler, const char* address = "127.0.0.1", std::uint16_t port = 161);
    ~ScriptedAgent();
    ScriptedAgent(const ScriptedAgent&) = delete;
    ScriptedAgent& operator=(const ScriptedAgent&) = delete;

    bool ok() const { return fd_ >= 0; }
    std::vector<std::vector<std::uint8_t>> received() const;

private:
    void serve();

    Handler handler_;
    int fd_ = -1;
    int other_ = -1;
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::vector<std::vector<std::uint8_t>> received_;
    std::thread thread_;
};

// The configuration lines shared by the tests: communities, the system
// group and objects under the test enterprise arc 32473.
std::string standardConfig(const std::string& community = "bluvarex");

}  // namespace qvsnmptest
