#include "qvtest/RunProgram.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "TestFiles.h"

namespace qvtest {
namespace {

using namespace std::chrono_literals;
using testfiles::TempDir;

RunOptions shell(const std::string& script) {
    RunOptions o;
    o.program = "/bin/sh";
    o.argv = {"sh", "-c", script};
    o.timeLimit = 10s;
    return o;
}

TEST(RunProgram, CapturesOutputErrorAndStatus) {
    RunResult r = runProgram(shell("echo out; echo err >&2; exit 3"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_GT(r.pid, 0);
    EXPECT_EQ(r.out, "out\n");
    EXPECT_EQ(r.err, "err\n");
    EXPECT_EQ(r.exitStatus, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.timedOut);
}

TEST(RunProgram, ArgumentZeroIsTheCallersNotThePath) {
    RunOptions o = shell("echo \"$0|$1\"");
    o.argv.push_back("Queue");  // $0, as a filter's argument 0 is the queue
    o.argv.push_back("42");
    RunResult r = runProgram(o);
    EXPECT_EQ(r.out, "Queue|42\n");

    RunOptions plain;
    plain.program = "/bin/echo";
    EXPECT_EQ(runProgram(plain).out, "\n") << "argv defaults to the program alone";
}

TEST(RunProgram, StandardInputFromFileElseEmpty) {
    TempDir dir;
    testfiles::writeBytes(dir.file("in"), std::string("raster\0bytes", 12));
    RunOptions o = shell("cat");
    o.stdinPath = dir.file("in");
    EXPECT_EQ(runProgram(o).out, std::string("raster\0bytes", 12));
    EXPECT_EQ(runProgram(shell("cat")).out, "");

    o.stdinPath = dir.file("missing");
    RunResult r = runProgram(o);
    EXPECT_FALSE(r.started);
    EXPECT_NE(r.error.find("missing"), std::string::npos) << r.error;
}

TEST(RunProgram, DescriptorThreeIsDevNullUnlessMapped) {
    RunOptions o;
    o.program = "/usr/bin/readlink";
    o.argv = {"readlink", "/proc/self/fd/3"};
    EXPECT_EQ(runProgram(o).out, "/dev/null\n");

    // A back channel and a side channel of the test's own.
    int back[2], side[2];
    ASSERT_EQ(pipe(back), 0);
    ASSERT_EQ(pipe(side), 0);
    RunOptions m = shell("echo back >&3; echo side >&4; ls /proc/self/fd | sort -n | tr '\\n' ' '");
    m.fds = {{3, back[1]}, {4, side[1]}};
    RunResult r = runProgram(m);
    close(back[1]);
    close(side[1]);
    char buf[16] = {};
    ASSERT_EQ(read(back[0], buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "back\n");
    char buf2[16] = {};
    ASSERT_EQ(read(side[0], buf2, sizeof buf2), 5);
    EXPECT_STREQ(buf2, "side\n");
    close(back[0]);
    close(side[0]);
    // 0-4, plus the one ls opens for the listing: nothing of the harness leaks.
    EXPECT_EQ(r.out, "0 1 2 3 4 5 ") << "descriptors seen by the child";
}

TEST(RunProgram, ClosedDescriptorsStayClosed) {
    RunOptions o =
        shell("for fd in 3 4; do if [ -e /proc/self/fd/$fd ]; then echo $fd open; else echo $fd closed; fi; done");
    o.closedFds = {3};
    RunResult r = runProgram(o);
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.out, "3 closed\n4 closed\n");
}

TEST(RunProgram, ReportsTheChildsPeakMemory) {
    // 64 MB held by the child itself, not by the test.
    RunResult r = runProgram(shell("v=$(head -c 67108864 /dev/zero | tr '\\0' x); echo ${#v}"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.out, "67108864\n");
    EXPECT_GT(r.peakRssKiB, 64 * 1024);
}

TEST(RunProgram, ThePeakIsNotTheTestsOwn) {
    // The test once held 256 MB; the child never held a fraction of it.
    {
        std::vector<char> big(size_t(256) << 20);
        for (size_t i = 0; i < big.size(); i += 4096) big[i] = 1;
        asm volatile("" : : "r"(big.data()) : "memory");
    }
    RunResult r = runProgram(shell("sleep 0.2"));
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_GT(r.peakRssKiB, 0);
    EXPECT_LT(r.peakRssKiB, 64 * 1024);
}

TEST(RunProgram, MappedDescriptorsMayTradeNumbers) {
    // The caller's descriptors are copied away first, so child 3 <- caller's 4
    // and child 4 <- caller's 3 both arrive.
    int a[2], b[2];
    ASSERT_EQ(pipe(a), 0);
    ASSERT_EQ(pipe(b), 0);
    RunOptions o = shell("echo A >&3; echo B >&4");
    o.fds = {{3, b[1]}, {4, a[1]}};
    runProgram(o);
    close(a[1]);
    close(b[1]);
    char ra[8] = {}, rb[8] = {};
    EXPECT_EQ(read(a[0], ra, sizeof ra), 2);
    EXPECT_EQ(read(b[0], rb, sizeof rb), 2);
    EXPECT_STREQ(ra, "B\n");
    EXPECT_STREQ(rb, "A\n");
    close(a[0]);
    close(b[0]);
}

TEST(RunProgram, EnvironmentAdditionsAndReplacements) {
    setenv("QVTEST_KEPT", "kept", 1);
    setenv("QVTEST_REPLACED", "old", 1);
    RunOptions o = shell("echo \"$PPD|$QVTEST_KEPT|$QVTEST_REPLACED\"");
    o.env = {{"PPD", "/tmp/x.ppd"}, {"QVTEST_REPLACED", "new"}};
    EXPECT_EQ(runProgram(o).out, "/tmp/x.ppd|kept|new\n");
    unsetenv("QVTEST_KEPT");
    unsetenv("QVTEST_REPLACED");
}

TEST(RunProgram, OverrunningChildIsKilledAtTheTimeLimit) {
    RunOptions o = shell("echo started; exec sleep 30");
    o.timeLimit = 300ms;
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = runProgram(o);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_TRUE(r.timedOut);
    EXPECT_EQ(r.signal, SIGKILL);
    EXPECT_EQ(r.exitStatus, -1);
    EXPECT_EQ(r.out, "started\n");
    EXPECT_EQ(kill(r.pid, 0), -1) << "reaped";
}

TEST(RunProgram, WatchSeesThePidAndOutputAndCanSignal) {
    // The child ignores nothing it inherits: the harness resets SIGTERM.
    signal(SIGTERM, SIG_IGN);
    RunOptions o = shell("echo ready; sleep 1; sleep 1; sleep 1; echo late");
    pid_t seen = 0;
    size_t calls = 0;
    o.watch = [&](pid_t pid, std::string_view out) {
        ++calls;
        seen = pid;
        if (out.find("ready") != std::string_view::npos) kill(pid, SIGTERM);
    };
    RunResult r = runProgram(o);
    signal(SIGTERM, SIG_DFL);
    EXPECT_GE(calls, 2u) << "once at the start, then with the output";
    EXPECT_EQ(seen, r.pid);
    EXPECT_EQ(r.signal, SIGTERM);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.out, "ready\n");
}

TEST(RunProgram, LargeOutputIsReadWhileTheChildRuns) {
    RunResult r = runProgram(shell("head -c 3000000 /dev/zero; head -c 200000 /dev/zero >&2"));
    EXPECT_EQ(r.out.size(), 3000000u);
    EXPECT_EQ(r.err.size(), 200000u);
    EXPECT_EQ(r.exitStatus, 0);
}

TEST(RunProgram, ExitIsSeenWhileADescendantHoldsTheOutput) {
    const auto t0 = std::chrono::steady_clock::now();
    RunResult r = runProgram(shell("sleep 30 & echo $!"));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 5s);
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_FALSE(r.timedOut);
    const pid_t sleeper = pid_t(std::stol(r.out));
    ASSERT_GT(sleeper, 0);
    kill(sleeper, SIGKILL);
}

TEST(RunProgram, MissingProgramDoesNotStart) {
    RunOptions o;
    o.program = "/nonexistent/filter";
    RunResult r = runProgram(o);
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.error.empty());
}

}  // namespace
}  // namespace qvtest
