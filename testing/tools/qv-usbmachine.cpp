// qv-usbmachine: emulates one USB printer with umockdev and runs a command
// under the emulation, so a program meets "a machine on USB".
#include "qvtest/usb/EmulatedBus.h"
#include "qvtest/usb/WirelessSetupMachine.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

const char kUsage[] =
    "usage: qv-usbmachine [options] [--] COMMAND [ARG...]\n"
    "  emulates one USB printer and runs COMMAND under the emulation; the exit\n"
    "  status is COMMAND's (128 + signal when a signal ended it)\n"
    "  --vendor HEX        USB vendor ID (default: the maker's)\n"
    "  --product HEX       USB product ID (default 1000)\n"
    "  --manufacturer TEXT manufacturer string (default Quorvel)\n"
    "  --model TEXT        product string and the device id's model (default QV-L1000)\n"
    "  --serial TEXT       serial-number string (default E12345678; may be empty)\n"
    "  --no-serial         no serial-number string\n"
    "  --device-id TEXT    IEEE 1284 device id (default MFG:..;CMD:PJL;MDL:..;CLS:PRINTER;)\n"
    "  --no-device-id      GET_DEVICE_ID stalls\n"
    "  --answers FILE      scripted job-language answers ([@PJL ...] then its lines)\n"
    "  --driver NAME       kernel driver bound at the start (e.g. usblp)\n"
    "  --busy-claims N     refuse the first N claims as busy\n"
    "  --never-answers     take every write, answer nothing\n"
    "  --wireless-setup    also answer the USB wireless setup tool's jobs (network scan:\n"
    "                      \"HomeNet\"; settings taken; report code 7)\n"
    "  --log FILE          write everything the host sent to FILE at the end\n";

bool parseHex(const std::string& s, std::uint16_t& v) {
    std::string t = s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0 ? s.substr(2) : s;
    if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
    v = std::uint16_t(std::strtoul(t.c_str(), nullptr, 16));
    return true;
}

int usage(const char* why) {
    if (why) std::fprintf(stderr, "qv-usbmachine: %s\n", why);
    std::fputs(kUsage, stderr);
    return 2;
}

pid_t g_child = -1;
extern "C" void forward(int sig) {
    if (g_child > 0) kill(g_child, sig);
}

// The preload must be in place before the first library call that touches
// /sys or /dev; start ourselves again with it when it is not.
void ensurePreload(char** argv) {
    if (std::getenv("QV_USBMACHINE_REEXEC")) return;
    std::string pre = "libumockdev-preload.so.0";
#ifdef QV_PRELOAD_FIRST
    // A sanitizer runtime that insists on coming first in the library list.
    pre = std::string(QV_PRELOAD_FIRST) + ":" + pre;
#endif
    if (const char* old = std::getenv("LD_PRELOAD"); old && *old) {
        if (std::strstr(old, "libumockdev-preload")) return;
        pre += std::string(":") + old;
    }
    setenv("LD_PRELOAD", pre.c_str(), 1);
    setenv("QV_USBMACHINE_REEXEC", "1", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "qv-usbmachine: cannot start again with the umockdev preload: %s\n", std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    using qvtest::usb::MachineModel;
    MachineModel m;
    bool deviceIdGiven = false, noDeviceId = false, wirelessSetup = false;
    std::string answersPath, logPath;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (a == "--") {
            ++i;
            break;
        } else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a == "--vendor" || a == "--product") {
            std::uint16_t id = 0;
            if (!value(v) || !parseHex(v, id)) return usage(("bad " + a).c_str());
            (a == "--vendor" ? m.vendorId : m.productId) = id;
        } else if (a == "--manufacturer") {
            if (!value(m.manufacturer)) return usage("--manufacturer needs a value");
        } else if (a == "--model") {
            if (!value(m.product)) return usage("--model needs a value");
        } else if (a == "--serial") {
            if (!value(v)) return usage("--serial needs a value");
            m.serial = v;
        } else if (a == "--no-serial") {
            m.serial.reset();
        } else if (a == "--device-id") {
            if (!value(v)) return usage("--device-id needs a value");
            if (v.size() > 65533) return usage("a device id has at most 65533 bytes");
            m.deviceId = v;
            deviceIdGiven = true;
        } else if (a == "--no-device-id") {
            noDeviceId = true;
        } else if (a == "--answers") {
            if (!value(answersPath)) return usage("--answers needs a file");
        } else if (a == "--driver") {
            if (!value(m.kernelDriver)) return usage("--driver needs a name");
        } else if (a == "--busy-claims") {
            if (!value(v) || v.empty() || v.size() > 6 || v.find_first_not_of("0123456789") != std::string::npos)
                return usage("bad --busy-claims");
            m.busyClaims = std::atoi(v.c_str());
        } else if (a == "--never-answers") {
            m.neverAnswers = true;
        } else if (a == "--wireless-setup") {
            wirelessSetup = true;
        } else if (a == "--log") {
            if (!value(logPath)) return usage("--log needs a file");
        } else if (!a.empty() && a[0] == '-') {
            return usage(("unknown option " + a).c_str());
        } else {
            break;
        }
    }
    if (i >= argc) return usage("no command given");
    if (noDeviceId)
        m.deviceId.reset();
    else if (!deviceIdGiven)
        m.deviceId = "MFG:" + m.manufacturer + ";CMD:PJL;MDL:" + m.product + ";CLS:PRINTER;";
    if (!answersPath.empty()) {
        std::ifstream f(answersPath, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "qv-usbmachine: cannot read %s\n", answersPath.c_str());
            return 1;
        }
        std::ostringstream s;
        s << f.rdbuf();
        std::string err;
        if (!qvtest::usb::parseAnswers(s.str(), m.answers, err)) {
            std::fprintf(stderr, "qv-usbmachine: %s: %s\n", answersPath.c_str(), err.c_str());
            return 1;
        }
    }

    ensurePreload(argv);
    unsetenv("QV_USBMACHINE_REEXEC");
    if (!qvtest::usb::EmulatedBus::available()) {
        std::fprintf(stderr, "qv-usbmachine: the umockdev preload (libumockdev-preload.so.0) is not working\n");
        return 1;
    }

    int status = 0;
    std::string sent;
    qv::SystemClock clock;
    if (wirelessSetup) m.jobs = std::make_shared<qvtest::usb::WirelessSetupMachine>(clock);
    try {
        qvtest::usb::EmulatedBus bus;
        auto& machine = bus.plug(m);
        signal(SIGINT, forward);
        signal(SIGTERM, forward);
        pid_t pid = -1;
        int rc = posix_spawnp(&pid, argv[i], nullptr, nullptr, argv + i, environ);
        if (rc != 0) {
            std::fprintf(stderr, "qv-usbmachine: cannot start %s: %s\n", argv[i], std::strerror(rc));
            return 127;
        }
        g_child = pid;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        g_child = -1;
        sent = machine.observed().bulkOut;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qv-usbmachine: %s\n", e.what());
        return 1;
    }
    if (!logPath.empty()) {
        std::ofstream f(logPath, std::ios::binary | std::ios::trunc);
        f.write(sent.data(), std::streamsize(sent.size()));
        if (!f) std::fprintf(stderr, "qv-usbmachine: cannot write %s\n", logPath.c_str());
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}
