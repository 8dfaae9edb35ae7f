#include "SnmpPeers.h"

#include "qv/Process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>

namespace qvsnmptest {

namespace {

using qvtest::InNetns;

// Polls until `ready` holds: true; false once the process has ended (its id
// then -1) or 10 s have passed.
bool awaitReady(pid_t& pid, const std::function<bool()>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        ::usleep(20000);
    }
    return false;
}

}  // namespace

std::filesystem::path passPersistScript() { return QVSNMP_TESTING_DIR "/passpersist.sh"; }

Snmpd::Snmpd(const NetNamespace& ns, const std::string& config) {
    const auto& d = dir_.path();
    std::filesystem::create_directories(d / "persist");
    {
        std::string text = config;
        const std::string marker = "@PASSPERSIST@";
        for (std::size_t at; (at = text.find(marker)) != std::string::npos;)
            text.replace(at, marker.size(), passPersistScript().string() + " " + setLog().string());
        std::ofstream conf(d / "snmpd.conf");
        conf << text << "\n";
    }
    const qv::SpawnResult started = qv::Process::spawn({
        "env",
        "MIBS=",
        "SNMP_PERSISTENT_DIR=" + (d / "persist").string(),  //
        "ip",
        "netns",
        "exec",
        ns.name(),  //
        "snmpd",
        "-C",
        "-c",
        (d / "snmpd.conf").string(),
        "-f",
        "-Lf",
        (d / "snmpd.log").string(),
        "-p",
        (d / "snmpd.pid").string(),
    });
    if (!started.ok()) return;
    pid_ = started.pid;
    // Ready once it has said so; it needs about 0.2 s.
    if (!awaitReady(pid_, [&] { return log().find("NET-SNMP version") != std::string::npos; })) stop();
}

Snmpd::~Snmpd() { stop(); }

void Snmpd::stop() {
    qvtest::stopChild(pid_);
    pid_ = -1;
}

std::string Snmpd::log() const { return qvtest::readWholeFile(dir_.path() / "snmpd.log"); }

ScriptedAgent::ScriptedAgent(const NetNamespace& ns, Handler handler, const char* address, std::uint16_t port)
    : handler_(std::move(handler)) {
    InNetns in(ns);
    if (!in.ok()) return;
    sockaddr_storage ss{};
    socklen_t len = 0;
    int family = AF_INET;
    if (std::strchr(address, ':') != nullptr) {
        auto* a6 = reinterpret_cast<sockaddr_in6*>(&ss);
        a6->sin6_family = AF_INET6;
        a6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, address, &a6->sin6_addr);
        len = sizeof *a6;
        family = AF_INET6;
    } else {
        auto* a4 = reinterpret_cast<sockaddr_in*>(&ss);
        a4->sin_family = AF_INET;
        a4->sin_port = htons(port);
        ::inet_pton(AF_INET, address, &a4->sin_addr);
        len = sizeof *a4;
    }
    const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int other = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_storage otherAddr = ss;
    if (family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&otherAddr)->sin_port = 0;
    else
        reinterpret_cast<sockaddr_in6*>(&otherAddr)->sin6_port = 0;
    if (fd < 0 || other < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 ||
        ::bind(other, reinterpret_cast<sockaddr*>(&otherAddr), len) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        if (fd >= 0) ::close(fd);
        if (other >= 0) ::close(other);
        return;
    }
    fd_ = fd;
    other_ = other;
    thread_ = std::thread([this] { serve(); });
}

ScriptedAgent::~ScriptedAgent() {
    if (thread_.joinable()) {
        const char byte = 0;
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
        thread_.join();
    }
    for (int fd : {fd_, other_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

std::vector<std::vector<std::uint8_t>> ScriptedAgent::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

void ScriptedAgent::serve() {
    for (;;) {
        pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) continue;
        if (p[1].revents != 0) return;
        std::vector<std::uint8_t> buffer(65536);
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) continue;
        buffer.resize(static_cast<std::size_t>(n));
        {
            std::lock_guard lock(mutex_);
            received_.push_back(buffer);
        }
        for (const Reply& r : handler_(buffer)) {
            if (r.pauseMicroseconds > 0) ::usleep(static_cast<useconds_t>(r.pauseMicroseconds));
            ::sendto(r.fromOtherPort ? other_ : fd_, r.bytes.data(), r.bytes.size(), 0,
                     reinterpret_cast<sockaddr*>(&from), fromLen);
        }
    }
}

bool ipIn(const NetNamespace& ns, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"ip", "-n", ns.name()};
    argv.insert(argv.end(), args.begin(), args.end());
    return qvtest::runQuietly(argv);
}

bool addBridge(const NetNamespace& ns, const std::string& name, const std::string& cidr) {
    // No spanning tree and no forwarding delay: ports forward at once.
    return ipIn(ns, {"link", "add", name, "type", "bridge", "forward_delay", "0", "stp_state", "0"}) &&
           ipIn(ns, {"addr", "add", cidr, "brd", "+", "dev", name}) && ipIn(ns, {"link", "set", name, "up"});
}

bool plugIntoBridge(const NetNamespace& bridgeNs, const std::string& bridge, const std::string& port,
                    const NetNamespace& machine, const std::string& machineIf, const std::string& cidr) {
    return ipIn(bridgeNs, {"link", "add", port, "type", "veth", "peer", "name", machineIf, "netns", machine.name()}) &&
           ipIn(bridgeNs, {"link", "set", port, "master", bridge, "up"}) &&
           ipIn(machine, {"addr", "add", cidr, "brd", "+", "dev", machineIf}) &&
           ipIn(machine, {"link", "set", machineIf, "up"});
}

namespace {

// True once something in `ns` holds UDP port `port` on every address.
bool udpPortTaken(const NetNamespace& ns, std::uint16_t port) {
    InNetns in(ns);
    if (!in.ok()) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    const bool taken = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno == EADDRINUSE;
    ::close(fd);
    return taken;
}

std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> out;
    std::istringstream in(
        qvtest::readWholeFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children"));
    for (pid_t child; in >> child;) out.push_back(child);
    return out;
}

void terminate(pid_t pid, bool reap) {
    if (reap)
        qvtest::stopChild(pid);
    else
        ::kill(pid, SIGTERM);
}

}  // namespace

UdpRelay::UdpRelay(const NetNamespace& ns, std::uint16_t from, std::uint16_t to) {
    const qv::SpawnResult started = qv::Process::spawn({
        "ip",
        "netns",
        "exec",
        ns.name(),  //
        "socat",
        "-T",
        "2",
        "UDP4-RECVFROM:" + std::to_string(from) + ",fork",
        "UDP4-SENDTO:127.0.0.1:" + std::to_string(to),
    });
    if (!started.ok()) return;
    pid_ = started.pid;
    if (!awaitReady(pid_, [&] { return udpPortTaken(ns, from); })) stop();
}

UdpRelay::~UdpRelay() { stop(); }

void UdpRelay::stop() {
    if (pid_ <= 0) return;
    // Children of our child are not ours to reap: signalled, they exit.
    for (pid_t child : childrenOf(pid_)) terminate(child, false);
    terminate(pid_, true);
    pid_ = -1;
}

std::string standardConfig(const std::string& community) {
    return "agentAddress udp:127.0.0.1:161,udp6:[::1]:161\n"
           "rwcommunity " +
           community +
           " 127.0.0.1\n"
           "rwcommunity6 " +
           community +
           " ::1\n"
           "sysName qv-test-machine\n"
           "sysLocation room 1\n"
           "override -rw .1.3.6.1.4.1.32473.1.1.0 integer 7\n"
           "override -rw .1.3.6.1.4.1.32473.1.2.0 octet_str \"hello\"\n"
           "override .1.3.6.1.4.1.32473.1.3.0 counter 3000000000\n"
           "override .1.3.6.1.4.1.32473.1.4.0 integer -129\n"
           "override .1.3.6.1.4.1.32473.1.5.0 octet_str \"readonly\"\n"
           "override .1.3.6.1.4.1.32473.1.6.0 octet_str 0x001b41ff\n"
           "override .1.3.6.1.4.1.32473.1.7.0 uinteger 2147483648\n"
           "override .1.3.6.1.4.1.32473.1.8.0 object_id .1.3.6.1.4.1.32473.65535.1\n"
           "pass_persist .1.3.6.1.4.1.32473.2 @PASSPERSIST@\n";
}

}  // namespace qvsnmptest
