#include "qv/Process.h"

#include "TestSupport.h"

#include <pthread.h>
#include <sys/stat.h>
#include <csignal>

using qv::Process;
using qv::RunOptions;

namespace {

RunOptions capture(std::size_t limit = 1u << 20) {
    RunOptions o;
    o.captureStdout = true;
    o.maxOutputBytes = limit;
    return o;
}

}  // namespace

TEST(Process, ExitStatuses) {
    struct Row {
        std::vector<std::string> argv;
        int exitCode, signal;
    };
    const std::vector<Row> rows = {
        {{"/bin/true"}, 0, 0},
        {{"/bin/false"}, 1, 0},
        {{"true"}, 0, 0},  // found through PATH
        {{"/bin/sh", "-c", "exit 3"}, 3, 0},
        {{"/bin/sh", "-c", "kill -TERM $$"}, -1, SIGTERM},
    };
    for (const auto& r : rows) {
        auto s = Process::run(r.argv).status;
        EXPECT_EQ(s.error, 0) << r.argv.back();
        EXPECT_EQ(s.exitCode, r.exitCode) << r.argv.back();
        EXPECT_EQ(s.signal, r.signal) << r.argv.back();
        EXPECT_EQ(s.success(), r.exitCode == 0) << r.argv.back();
    }
}

TEST(Process, ArgumentsPassVerbatimWithoutAShell) {
    auto r = Process::run({"/bin/echo", "a b", "x; touch /tmp/qv-pwned", "$HOME", "*", "`id`", ""}, capture());
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.output, "a b x; touch /tmp/qv-pwned $HOME * `id` \n");
    EXPECT_FALSE(r.outputTruncated);
}

TEST(Process, StartFailures) {
    struct Row {
        const char* what;
        std::vector<std::string> argv;
        bool searchPath;
        int error;
    };
    const std::vector<Row> rows = {
        {"missing path", {"/nonexistent/qv-program"}, true, ENOENT},
        {"missing on PATH", {"qv-no-such-program-here"}, true, ENOENT},
        {"no PATH lookup without searchPath", {"true"}, false, ENOENT},
        {"empty argv", {}, true, EINVAL},
        {"NUL in an argument", {"/bin/echo", std::string("a\0b", 3)}, true, EINVAL},
    };
    for (const auto& r : rows) {
        RunOptions o;
        o.searchPath = r.searchPath;
        auto s = Process::run(r.argv, o).status;
        EXPECT_EQ(s.error, r.error) << r.what;
        EXPECT_FALSE(s.success()) << r.what;
    }
}

TEST(Process, CaptureIsBoundedAndTheChildIsNotBlocked) {
    auto r = Process::run({"/bin/sh", "-c", "head -c 200000 /dev/zero"}, capture(1000));
    EXPECT_TRUE(r.status.success());
    EXPECT_EQ(r.output.size(), 1000u);
    EXPECT_TRUE(r.outputTruncated);
}

TEST(Process, SpawnThenWait) {
    auto spawned = Process::spawn({"/bin/sh", "-c", "exit 7"});
    ASSERT_TRUE(spawned.ok());
    EXPECT_GT(spawned.pid, 0);
    EXPECT_EQ(Process::wait(spawned.pid).exitCode, 7);
    EXPECT_EQ(Process::wait(spawned.pid).error, ECHILD);  // already reaped
}

TEST(Process, ChildStartsWithSignalsUnblocked) {
    sigset_t term, old;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &old), 0);
    auto s = Process::run({"/bin/sh", "-c", "kill -TERM $$; exit 0"}).status;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    EXPECT_EQ(s.signal, SIGTERM);
}

TEST(Process, OpenUrlRunsXdgOpenWithTheUrlAsOneArgument) {
    qvtest::TempDir dir;
    auto script = dir / "xdg-open";
    auto out = dir / "args";
    qvtest::writeFile(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + out.string() +
                                  "'\ncase \"$1\" in *fail*) exit 4;; esac\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    qvtest::ScopedEnv path("PATH", dir.path().string() + ":/usr/bin:/bin");

    EXPECT_TRUE(Process::openURL("http://127.0.0.1:631/admin?op=add-printer&x=a b;c"));
    EXPECT_EQ(qvtest::readFile(out), "1\nhttp://127.0.0.1:631/admin?op=add-printer&x=a b;c\n");
    EXPECT_FALSE(Process::openURL("http://fail.invalid/"));
    std::filesystem::remove(out);
    EXPECT_FALSE(Process::openURL("--help"));
    EXPECT_FALSE(Process::openURL(""));
    EXPECT_FALSE(std::filesystem::exists(out)) << "refused URLs never reach xdg-open";
}
