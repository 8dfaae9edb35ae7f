#include "Netns.h"

#include "qv/Process.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace qvtest {

namespace {
std::atomic<int> gSerial{0};
}  // namespace

bool runQuietly(const std::vector<std::string>& argv) { return qv::Process::run(argv).status.success(); }

std::string readWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void stopChild(pid_t pid, std::chrono::milliseconds grace) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + grace;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool addNetns(const std::string& name) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt != 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (runQuietly({"ip", "netns", "add", name})) return true;
    }
    return false;
}

NetNamespace::NetNamespace(const std::string& prefix) {
    name_ = prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(gSerial++);
    ok_ = addNetns(name_) && runQuietly({"ip", "-n", name_, "link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() { runQuietly({"ip", "netns", "del", name_}); }

InNetns::InNetns(const std::string& name) {
    original_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = original_ >= 0 && target >= 0 && ::setns(target, CLONE_NEWNET) == 0;
    if (target >= 0) ::close(target);
}

InNetns::~InNetns() {
    if (original_ >= 0) {
        if (ok_) ::setns(original_, CLONE_NEWNET);
        ::close(original_);
    }
}

}  // namespace qvtest
