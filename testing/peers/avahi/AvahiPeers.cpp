#include "AvahiPeers.h"

#include "qv/Process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

extern char** environ;

namespace qvavahitest {

namespace {

std::atomic<int> gSerial{0};

using qvtest::runQuietly;

void writeFile(const std::filesystem::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

bool connectable(const std::filesystem::path& socketPath) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

std::string join(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (const auto& s : items) {
        if (!out.empty()) out += sep;
        out += s;
    }
    return out;
}

}  // namespace

Child::~Child() { stop(); }

bool Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::filesystem::path& log) {
    log_ = log;
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& mine : env)
            if (entry.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) replaced = true;
        if (!replaced) envStore.push_back(entry);
    }
    for (const auto& mine : env) envStore.push_back(mine);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;
    pid_ = pid;
    return true;
}

bool Child::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void Child::stop() {
    qvtest::stopChild(pid_);
    pid_ = -1;
}

std::string Child::log() const { return log_.empty() ? std::string() : qvtest::readWholeFile(log_); }

bool Child::waitForLog(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (log().find(text) != std::string::npos) return true;
        if (!running()) return log().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

std::filesystem::path processBusFolder() { return "/tmp/qvavahi-" + std::to_string(::getpid()); }

std::string processBusAddress() { return "unix:path=" + (processBusFolder() / "system_bus_socket").string(); }

AvahiDaemon::AvahiDaemon(std::string netns, std::vector<std::string> interfaces, bool ipv6, std::string hostName,
                         std::filesystem::path busSocket)
    : netns_(std::move(netns)) {
    const auto& d = dir_.path();
    if (d.empty()) return;
    std::filesystem::create_directories(d / "services");
    socket_ = busSocket.empty() ? d / "system_bus_socket" : busSocket;
    std::error_code ec;
    std::filesystem::create_directories(socket_.parent_path(), ec);
    std::filesystem::remove(socket_, ec);
    const auto& socket = socket_;
    writeFile(d / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig><type>system</type><listen>unix:path=" +
                  socket.string() +
                  "</listen><auth>EXTERNAL</auth>\n"
                  "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                  "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
                  "<allow eavesdrop=\"true\"/></policy></busconfig>\n");
    writeFile(d / "avahi-daemon.conf", "[server]\nhost-name=" + hostName + "\nuse-ipv4=yes\nuse-ipv6=" +
                                           (ipv6 ? "yes" : "no") + "\nallow-interfaces=" + join(interfaces, ',') +
                                           "\nenable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
                                           "[wide-area]\nenable-wide-area=no\n"
                                           "[publish]\npublish-workstation=no\npublish-hinfo=no\n");
    if (!bus_.start({"ip", "netns", "exec", netns_, "dbus-daemon", "--config-file=" + (d / "bus.conf").string(),
                     "--nofork", "--nopidfile"},
                    {}, d / "bus.log"))
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connectable(socket)) {
        if (std::chrono::steady_clock::now() > deadline || !bus_.running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // A mount namespace of its own keeps its pid file, socket and service
    // folder apart from any daemon of the machine.
    if (!avahi_.start({"ip", "netns", "exec", netns_, "unshare", "-m", "--propagation", "private", "sh", "-c",
                       "mount -t tmpfs tmpfs /run && mount --bind \"$1\" /etc/avahi/services && "
                       "exec avahi-daemon -f \"$2\" --no-drop-root --no-chroot --no-rlimits",
                       "sh", (d / "services").string(), (d / "avahi-daemon.conf").string()},
                      {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress()}, d / "avahi.log"))
        return;
    ok_ = avahi_.waitForLog("Server startup complete", std::chrono::seconds(10));
}

AvahiDaemon::~AvahiDaemon() { stop(); }

void AvahiDaemon::stopDaemon() { avahi_.stop(); }

void AvahiDaemon::stop() {
    avahi_.stop();
    bus_.stop();
    std::error_code ec;
    if (!socket_.empty()) std::filesystem::remove(socket_, ec);
}

AvahiNetwork::AvahiNetwork(int links, bool ipv6) : links_(links), ipv6_(ipv6) {
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
    local_ = "qvavahi-l" + tag;
    peer_ = "qvavahi-p" + tag;
    if (!qvtest::addNetns(local_) || !qvtest::addNetns(peer_)) return;
    for (const auto* ns : {&local_, &peer_}) {
        // Link-local IPv6 addresses usable at once, without duplicate detection.
        runQuietly({"ip", "netns", "exec", *ns, "sysctl", "-qw", "net.ipv6.conf.default.accept_dad=0"});
        runQuietly({"ip", "netns", "exec", *ns, "sysctl", "-qw", "net.ipv6.conf.all.accept_dad=0"});
    }
    std::vector<std::string> localIfs, peerIfs;
    for (int i = 0; i < links; ++i) {
        const std::string l = localInterface(i), p = peerInterface(i), net = "10.77." + std::to_string(i);
        if (!runQuietly({"ip", "-n", local_, "link", "add", l, "type", "veth", "peer", "name", p, "netns", peer_}))
            return;
        for (const auto& [ns, ifname] : {std::pair{local_, l}, std::pair{peer_, p}})
            runQuietly({"ip", "netns", "exec", ns, "sysctl", "-qw", "net.ipv6.conf." + ifname + ".accept_dad=0"});
        if (!runQuietly({"ip", "-n", local_, "addr", "add", net + ".1/24", "dev", l}) ||
            !runQuietly({"ip", "-n", peer_, "addr", "add", net + ".2/24", "dev", p}) ||
            !runQuietly({"ip", "-n", local_, "link", "set", l, "up"}) ||
            !runQuietly({"ip", "-n", peer_, "link", "set", p, "up"}))
            return;
        localIfs.push_back(l);
        peerIfs.push_back(p);
    }
    localDaemon_ = std::make_unique<AvahiDaemon>(local_, localIfs, ipv6, "qvlocal" + std::to_string(::getpid()),
                                                 processBusFolder() / "system_bus_socket");
    ok_ = localDaemon_->ok();
}

AvahiDaemon* AvahiNetwork::startPeer() {
    std::vector<std::string> ifs;
    for (int i = 0; i < links_; ++i) ifs.push_back(peerInterface(i));
    peerDaemon_ = std::make_unique<AvahiDaemon>(peer_, ifs, ipv6_, "qvpeer" + std::to_string(::getpid()));
    return peerDaemon_->ok() ? peerDaemon_.get() : nullptr;
}

bool AvahiNetwork::setLink(int i, bool up) {
    return runQuietly({"ip", "-n", local_, "link", "set", localInterface(i), up ? "up" : "down"});
}

AvahiNetwork::~AvahiNetwork() {
    peerDaemon_.reset();
    localDaemon_.reset();
    std::error_code ec;
    std::filesystem::remove(processBusFolder(), ec);
    // Deleting the namespaces takes their veth pairs with them.
    if (!peer_.empty()) runQuietly({"ip", "netns", "del", peer_});
    if (!local_.empty()) runQuietly({"ip", "netns", "del", local_});
}

Publisher::Publisher(const AvahiDaemon& daemon, const std::string& name, const std::string& type, int port,
                     const std::vector<std::string>& txt) {
    std::vector<std::string> argv{"avahi-publish", "-s", name, type, std::to_string(port)};
    argv.insert(argv.end(), txt.begin(), txt.end());
    if (dir_.path().empty() ||
        !child_.start(argv, {"DBUS_SYSTEM_BUS_ADDRESS=" + daemon.busAddress()}, dir_.path() / "publish.log"))
        return;
    ok_ = child_.waitForLog("Established under name", std::chrono::seconds(10));
    established_ = std::chrono::steady_clock::now();
}

Publisher::~Publisher() { child_.stop(); }

UseBus::UseBus() {
    if (const char* v = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = v;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", processBusAddress().c_str(), 1);
}

UseBus::~UseBus() {
    if (old_)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

JoinedNetwork::JoinedNetwork(int links, bool ipv6) : AvahiNetwork(links, ipv6) {
    if (!AvahiNetwork::ok()) return;
    in_.emplace(localNetns());
    if (in_->ok()) bus_.emplace();
}

std::string AvahiNetwork::log() const {
    return localDaemon_ ? localDaemon_->log() : "the namespaces or links could not be made";
}

}  // namespace qvavahitest
