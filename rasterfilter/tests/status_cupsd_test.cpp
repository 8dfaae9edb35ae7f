// Status monitoring inside the print system: a private cupsd runs our filter
// towards a capture backend that plays a USB machine with its cover open, and
// the queue's printer-state reasons (lpstat) show the reason appear and clear.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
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

std::string FindProgram(const std::string &name) {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
    std::string candidate = std::string(dir) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return name;
}

qvtest::RunResult Exec(const std::string &program, std::vector<std::string> args, std::chrono::seconds limit = 30s) {
  qvtest::RunOptions o;
  o.program = program.find('/') == std::string::npos ? FindProgram(program) : program;
  o.argv = {program};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.timeLimit = limit;
  return qvtest::runProgram(o);
}

std::string ReadFile(const fs::path &path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class StatusCupsd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
    std::string tmpl = (fs::temp_directory_path() / "qv-status-cupsd-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    work_ = tmpl;
    fs::permissions(work_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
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
    if (!work_.empty()) {
      std::error_code ec;
      fs::remove_all(work_, ec);
    }
  }

  bool Start() {
    qvtest::RunResult start =
        Exec(kScript, {"start", (work_ / "cupsd").string(), "--ppd", kSamplePpd, "--filter", kFilter, "--library-root",
                      (work_ / "Library").string(), "--backend", kBackend, "--device-dir", device_.string(),
                      "--setenv", "QV_STATUS_TIME_SCALE=0.1"});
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
  bool Until(const std::function<bool(const std::string &)> &pred, std::chrono::seconds limit, std::string *last) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      *last = Printer();
      if (pred(*last)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  fs::path work_, device_;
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
  ASSERT_TRUE(Until([&](const std::string &o) { return o.find(reason) != std::string::npos; }, 60s, &shown))
      << shown << ReadFile(work_ / "cupsd/log/error_log").substr(0, 20000);
  EXPECT_NE(shown.find("cover-open-warning"), std::string::npos);

  // The machine closes its cover: the job goes on and the reason goes.
  fs::remove(device_ / "jam");
  ASSERT_TRUE(Until([&](const std::string &o) { return o.find(reason) == std::string::npos; }, 30s, &shown)) << shown;
  qvtest::RunResult wait = Exec(kCupsdScript, {"wait", (work_ / "cupsd").string(), "60"}, 70s);
  EXPECT_EQ(wait.exitStatus, 0) << wait.err;
  std::string job = ReadFile(device_ / "job.prn");
  EXPECT_NE(job.find("@PJL USTATUS DEVICE=ON \n"), std::string::npos);
  EXPECT_NE(job.find("@PJL USTATUS DEVICE=OFF \n"), std::string::npos);
  std::string log = ReadFile(work_ / "cupsd/log/error_log");
  EXPECT_NE(log.find("The front cover is open."), std::string::npos);
}

}  // namespace
