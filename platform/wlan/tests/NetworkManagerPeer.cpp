#include "NetworkManagerPeer.h"

#include "qv/Process.h"

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace qvwlantest {

namespace {

std::atomic<int> gSerial{0};

bool run(const std::vector<std::string>& argv) { return qv::Process::run(argv).status.success(); }

}  // namespace

std::string NetworkManagerPeer::unavailableReason() {
    if (::geteuid() != 0) return "needs root (network and mount namespaces)";
    if (!std::filesystem::exists("/usr/sbin/NetworkManager")) return "NetworkManager is not installed";
    if (!std::filesystem::exists("/usr/bin/nmcli")) return "nmcli is not installed";
    return {};
}

NetworkManagerPeer::NetworkManagerPeer(bool withEthernet) {
    const auto& d = dir_.path();
    if (d.empty() || !unavailableReason().empty()) return;
    share_ = d / "share";
    upper_ = d / "ovl" / "upper";
    const auto work = d / "ovl" / "work", root = d / "ovl" / "root";
    for (const auto& p : {share_, upper_, work, root}) std::filesystem::create_directories(p);
    socket_ = share_ / "system_bus_socket";
    std::ofstream(share_ / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>system</type><listen>unix:path="
        << socket_.string()
        << "</listen><auth>EXTERNAL</auth>\n"
           "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow receive_sender=\"*\"/>"
           "<allow eavesdrop=\"true\"/></policy></busconfig>\n";
    std::ofstream(share_ / "NetworkManager.conf") << "[main]\nplugins=keyfile\ndhcp=internal\n"
                                                     "[logging]\nlevel=INFO\n";

    netns_ = "qvnm-" + std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        made = run({"ip", "netns", "add", netns_});
    }
    if (!made) {
        netns_.clear();
        return;
    }
    if (withEthernet && !run({"ip", "-n", netns_, "link", "add", "qvnm0", "type", "veth", "peer", "name", "qvnm1"}))
        return;

    if (!bus_.start({"ip", "netns", "exec", netns_, "dbus-daemon", "--config-file=" + (share_ / "bus.conf").string(),
                     "--nofork", "--nopidfile"},
                    {}, d / "bus.log"))
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!std::filesystem::exists(socket_)) {
        if (std::chrono::steady_clock::now() > deadline || !bus_.running()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The overlay and the binds live only in the private mount namespace,
    // which ends with NetworkManager: outside it the root folder stays empty.
    const std::string script =
        "set -e\n"
        "mount -t overlay overlay -o \"lowerdir=/,upperdir=$1,workdir=$2\" \"$3\"\n"
        "for d in proc sys dev; do mount --rbind /$d \"$3/$d\"; done\n"
        "mount -t tmpfs tmpfs \"$3/run\"\n"
        "mkdir -p \"$3$4\"\n"
        "mount --bind \"$4\" \"$3$4\"\n"
        "exec chroot \"$3\" /usr/sbin/NetworkManager --no-daemon --debug --config=\"$4/NetworkManager.conf\"\n";
    if (!nm_.start({"ip", "netns", "exec", netns_, "unshare", "-m", "--propagation", "private", "sh", "-c", script,
                    "sh", upper_.string(), work.string(), root.string(), share_.string()},
                   {"DBUS_SYSTEM_BUS_ADDRESS=" + busAddress()}, d / "nm.log"))
        return;
    // Ready once nmcli gets an answer from it.
    const std::string env = "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress();
    const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < ready && nm_.running()) {
        auto r = qv::Process::run({"env", env, "nmcli", "-t", "-f", "RUNNING", "general"}, {true, true});
        if (r.status.success() && r.output.find("running") != std::string::npos) {
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

NetworkManagerPeer::~NetworkManagerPeer() {
    nm_.stop();
    bus_.stop();
    if (!netns_.empty()) run({"ip", "netns", "del", netns_});
}

UsePeerBus::UsePeerBus(const NetworkManagerPeer& peer) {
    if (const char* v = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = v;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", peer.busAddress().c_str(), 1);
}

UsePeerBus::~UsePeerBus() {
    if (old_)
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    else
        ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

}  // namespace qvwlantest
