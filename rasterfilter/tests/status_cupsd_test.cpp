// Status monitoring inside the print system: a private cupsd runs our filter
// towards a capture backend that plays a USB machine with its cover open, and
// the queue's printer-state reasons (lpstat) show the reason appear and clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char kFilter[] = QV_RASTERFILTER_PATH;
const char kBackend[] = QV_CAPTURE_BACKEND_PATH;
const char kScript[] = QV_CUPSD_STATUS_SCRIPT;
const char kCupsdScript[] = QV_CUPSD_SCRIPT;
const char kSamplePpd[] = QV_SAMPLE_PPD;
const char kSamplePage[] = QV_SAMPLE_PAGE;
const char kBundleSource[] = QV_STATUS_BUNDLE;

std::string FindProgram(const std::string& name) {
    for (const char* dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

qvtest::RunResult Exec(const std::string& program, std::vector<std::string> args, std::chrono::seconds limit = 30s) {
    qvtest::RunOptions o;
    o.program = program.find('/') == std::string::npos ? FindProgram(program) : program;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeLimit = limit;
    return qvtest::runProgram(o);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class StatusCupsd : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
        ASSERT_TRUE(tmp_.letOthersThrough());
        // Our sibling bundle where the sample PPD's filter line points, inside the queue's library root.
        fs::path bundle = work_ / "Library/Printers/Quorvel/Filter/commandtoquorvel.bundle";
        fs::create_directories(bundle.parent_path());
        fs::copy(kBundleSource, bundle, fs::copy_options::recursive);
        device_ = work_ / "device";
        fs::create_directories(device_);
        fs::permissions(device_, fs::perms::all);
    }

    void TearDown() override {
        if (pid_ > 0) {
            qvtest::RunResult stop = Exec(kScript, {"stop", (work_ / "cupsd").string()});
            EXPECT_EQ(stop.exitStatus, 0) << stop.err;
        }
    }

    bool Start() {
        qvtest::RunResult start =
            Exec(kScript, {"start", (work_ / "cupsd").string(), "--ppd", kSamplePpd, "--filter", kFilter,
                           "--library-root", (work_ / "Library").string(), "--backend", kBackend, "--device-dir",
                           device_.string(), "--setenv", "QV_STATUS_TIME_SCALE=0.1"});
        std::istringstream lines(start.out);
        for (std::string line; std::getline(lines, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) info_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (info_.count("pid")) pid_ = std::stoi(info_["pid"]);
        EXPECT_EQ(start.exitStatus, 0) << start.out << start.err;
        return start.exitStatus == 0 && pid_ > 0;
    }

    std::string Printer() { return Exec("lpstat", {"-h", info_["server"], "-l", "-p", info_["queue"]}).out; }

    // Polls lpstat until `pred` holds for its output or the time runs out.
    bool Until(const std::function<bool(const std::string&)>& pred, std::chrono::seconds limit, std::string* last) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            *last = Printer();
            if (pred(*last)) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    qvtest::TempDir tmp_;
    fs::path work_ = tmp_.path(), device_;
    std::map<std::string, std::string> info_;
    pid_t pid_ = -1;
};

TEST_F(StatusCupsd, CoverOpenReasonAppearsAndClearsOnTheQueue) {
    ASSERT_TRUE(Start());
    std::ofstream(device_ / "jam") << "open\n";
    qvtest::RunResult lp = Exec("lp", {"-h", info_["server"], "-d", info_["queue"], kSamplePage});
    ASSERT_EQ(lp.exitStatus, 0) << lp.err;

    const std::string reason = "com.quorvel.frontcover-open-warning";
    std::string shown;
    ASSERT_TRUE(Until([&](const std::string& o) { return o.find(reason) != std::string::npos; }, 60s, &shown))
        << shown << ReadFile(work_ / "cupsd/log/error_log").substr(0, 20000);
    EXPECT_NE(shown.find("cover-open-warning"), std::string::npos);

    // The machine closes its cover: the job goes on and the reason goes.
    fs::remove(device_ / "jam");
    ASSERT_TRUE(Until([&](const std::string& o) { return o.find(reason) == std::string::npos; }, 30s, &shown)) << shown;
    qvtest::RunResult wait = Exec(kCupsdScript, {"wait", (work_ / "cupsd").string(), "60"}, 70s);
    EXPECT_EQ(wait.exitStatus, 0) << wait.err;
    std::string job = ReadFile(device_ / "job.prn");
    EXPECT_NE(job.find("@PJL USTATUS DEVICE=ON \n"), std::string::npos);
    EXPECT_NE(job.find("@PJL USTATUS DEVICE=OFF \n"), std::string::npos);
    std::string log = ReadFile(work_ / "cupsd/log/error_log");
    EXPECT_NE(log.find("The front cover is open."), std::string::npos);
}

// ---- SNMP: the stock socket backend and snmpd in a network namespace ----

// A background peer started by argument vector and stopped by its pid.
pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void Stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(50ms);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

class StatusSnmp : public StatusCupsd {
protected:
    void SetUp() override {
        StatusCupsd::SetUp();
        if (IsSkipped()) return;
        ns_ = "qvst-" + std::to_string(getpid()) + "-" + work_.extension().string().substr(1);
        qvtest::RunResult add = Exec("ip", {"netns", "add", ns_});
        ASSERT_EQ(add.exitStatus, 0) << add.err;
        made_ = true;
        ASSERT_EQ(In({"ip", "link", "set", "lo", "up"}).exitStatus, 0);
    }
    void TearDown() override {
        if (pid_ > 0) In({kCupsdScript, "stop", (work_ / "cupsd").string()});
        pid_ = -1;
        Stop(snmpd_);
        Stop(sink_);
        if (made_) Exec("ip", {"netns", "del", ns_});
        StatusCupsd::TearDown();
    }
    qvtest::RunResult In(std::vector<std::string> args, std::chrono::seconds limit = 30s) {
        std::vector<std::string> all = {"netns", "exec", ns_};
        if (args[0].find('/') == std::string::npos) args[0] = FindProgram(args[0]);
        all.insert(all.end(), args.begin(), args.end());
        return Exec("ip", all, limit);
    }
    std::string PrinterIn() { return In({"lpstat", "-h", info_["server"], "-l", "-p", info_["queue"]}).out; }

    std::string ns_;
    bool made_ = false;
    pid_t snmpd_ = -1, sink_ = -1;
};

TEST_F(StatusSnmp, SocketQueueReportsTheMachinesStatusObject) {
    const std::string oid = ".1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.6.0";
    // The machine: a job-stream sink on 9100 and snmpd on 161, both ours inside the namespace.
    fs::path conf = work_ / "snmpd.conf";
    std::ofstream(conf) << "agentAddress udp:127.0.0.1:161\n"
                           "rocommunity public 127.0.0.1\n"
                           "rwcommunity qvstatus 127.0.0.1\n"
                           "override -rw "
                        << oid << " integer 40021\n";
    const std::string ip = FindProgram("ip");
    snmpd_ = Spawn({ip, "netns", "exec", ns_, "env", "MIBS=", FindProgram("snmpd"), "-C", "-c", conf.string(), "-f",
                    "-Lf", (work_ / "snmpd.log").string(), "-p", (work_ / "snmpd.pid").string()});
    sink_ =
        Spawn({ip, "netns", "exec", ns_, FindProgram("socat"), "-u", "TCP-LISTEN:9100,bind=127.0.0.1,reuseaddr,fork",
               "OPEN:" + (device_ / "sink.prn").string() + ",creat,append"});
    ASSERT_GT(snmpd_, 0);
    ASSERT_GT(sink_, 0);
    std::string answer;
    for (int i = 0; i < 50 && answer.find("40021") == std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
        answer = In({"snmpget", "-v1", "-c", "public", "-On", "127.0.0.1", oid}).out;
    }
    ASSERT_NE(answer.find("40021"), std::string::npos) << ReadFile(work_ / "snmpd.log");

    qvtest::RunResult start =
        In({kCupsdScript, "start", (work_ / "cupsd").string(), "--ppd", kSamplePpd, "--filter", kFilter,
            "--library-root", (work_ / "Library").string(), "--setenv", "QV_STATUS_TIME_SCALE=0.1"});
    ASSERT_EQ(start.exitStatus, 0) << start.out << start.err;
    std::istringstream lines(start.out);
    for (std::string line; std::getline(lines, line);) {
        size_t eq = line.find('=');
        if (eq != std::string::npos) info_[line.substr(0, eq)] = line.substr(eq + 1);
    }
    pid_ = std::stoi(info_["pid"]);
    ASSERT_EQ(In({"lpadmin", "-h", info_["server"], "-p", info_["queue"], "-v", "socket://127.0.0.1:9100"}).exitStatus,
              0);
    ASSERT_EQ(In({"lp", "-h", info_["server"], "-d", info_["queue"], kSamplePage}).exitStatus, 0);

    const std::string reason = "com.quorvel.frontcover-open-warning";
    std::string shown;
    auto until = [&](bool present, std::chrono::seconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            shown = PrinterIn();
            if ((shown.find(reason) != std::string::npos) == present) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    };
    ASSERT_TRUE(until(true, 60s)) << shown << ReadFile(work_ / "cupsd/log/error_log").substr(0, 20000);
    // The machine's cover closes.
    ASSERT_EQ(In({"snmpset", "-v1", "-c", "qvstatus", "127.0.0.1", oid, "i", "10001"}).exitStatus, 0);
    ASSERT_TRUE(until(false, 30s)) << shown;
    EXPECT_EQ(In({kCupsdScript, "wait", (work_ / "cupsd").string(), "60"}, 70s).exitStatus, 0);
    std::string job = ReadFile(device_ / "sink.prn");
    EXPECT_NE(job.find("@PJL JOB"), std::string::npos);
    // A network queue hears no job-language status blocks.
    EXPECT_EQ(job.find("USTATUS"), std::string::npos);
}

}  // namespace
