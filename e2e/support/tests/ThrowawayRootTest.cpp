// The throwaway root itself: writes stay in it, /tmp is shared (files and
// unix sockets), it sits in the network namespace asked for, programs run
// in a clean environment within their limit, its cupsd prints to a file,
// and nothing of it outlives the test, even a killed one. Needs root.

#include "Netns.h"
#include "qve2e/Launcher.h"
#include "qve2e/ThrowawayRoot.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qve2e::RootCupsd;
using qve2e::ThrowawayRoot;

namespace {

class ThrowawayRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root for mount and network namespaces";
    }
};

TEST_F(ThrowawayRootTest, WritesStayInTheRootAndGoWithIt) {
    const fs::path probe = "/etc/qv-e2e-probe-" + std::to_string(::getpid());
    fs::path base;
    {
        ThrowawayRoot root;
        ASSERT_TRUE(root.ok()) << root.error();
        base = root.work().parent_path();
        EXPECT_TRUE(root.run({"sh", "-c", "echo inside > " + probe.string()}).ok());
        const auto r = root.run({"cat", probe.string()});
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.output, "inside\n");
        EXPECT_FALSE(fs::exists(probe)) << "the root wrote to the machine";
        // The machine's own files are there to read.
        EXPECT_TRUE(root.run({"test", "-x", "/usr/bin/env"}).ok());
    }
    EXPECT_FALSE(fs::exists(base)) << "the root's folders were left behind";
}

TEST_F(ThrowawayRootTest, TmpIsTheSameFolderInsideAndOut) {
    ThrowawayRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    std::ofstream(root.work() / "from-outside") << "out";
    EXPECT_EQ(root.run({"cat", (root.work() / "from-outside").string()}).output, "out");
    EXPECT_TRUE(root.run({"sh", "-c", "echo in > \"$1\"", "sh", (root.work() / "from-inside").string()}).ok());
    EXPECT_EQ(qve2e::readFile(root.work() / "from-inside"), "in\n");

    // A unix socket made outside is reached from inside: a socket in the
    // overlay's lower layer could not be.
    const fs::path path = root.work() / "sock";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread server([&] {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c >= 0) {
            (void)::write(c, "hello\n", 6);
            ::close(c);
        }
    });
    const auto r = root.run({"socat", "-u", "UNIX-CONNECT:" + path.string(), "STDOUT"}, {}, 10s);
    ::shutdown(listener, SHUT_RDWR);
    server.join();
    ::close(listener);
    EXPECT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(r.output, "hello\n");
}

// The build tree, say, where a test keeps its pictures: outside /tmp the
// root writes to its overlay, unless the folder is shared.
TEST_F(ThrowawayRootTest, AFolderOutsideTmpIsSharedOnlyWhenAsked) {
    // Under /var/tmp: the test's own folder outside /tmp, wherever the build is.
    std::string tmpl = "/var/tmp/qv-e2e-shared-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const fs::path outside = tmpl;
    fs::create_directories(outside / "before");
    {
        ThrowawayRoot root;
        ASSERT_TRUE(root.ok()) << root.error();
        const auto write = [&](const fs::path& file) {
            return root.run({"sh", "-c", "mkdir -p \"${1%/*}\" && echo x > \"$1\"", "sh", file.string()}).ok();
        };
        EXPECT_TRUE(write(outside / "before/file"));
        EXPECT_FALSE(fs::exists(outside / "before/file"));

        ASSERT_TRUE(root.share(outside / "shared"));
        EXPECT_TRUE(write(outside / "shared/file"));
        EXPECT_EQ(qve2e::readFile(outside / "shared/file"), "x\n");
        // A folder under /tmp needs no bind.
        EXPECT_TRUE(root.share(root.work() / "pictures"));
        EXPECT_FALSE(root.share("relative/folder"));
    }
    std::error_code ec;
    fs::remove_all(outside, ec);
}

TEST_F(ThrowawayRootTest, SitsInTheNetworkNamespaceAskedFor) {
    qvtest::NetNamespace ns("qve2e");
    ASSERT_TRUE(ns.ok());
    ASSERT_TRUE(
        qvtest::runQuietly({"ip", "-n", ns.name(), "link", "add", "qvr0", "type", "veth", "peer", "name", "qvr1"}));
    ASSERT_TRUE(qvtest::runQuietly({"ip", "-n", ns.name(), "addr", "add", "10.99.7.1/24", "dev", "qvr0"}));
    {
        ThrowawayRoot joined(ns.name());
        ASSERT_TRUE(joined.ok()) << joined.error();
        EXPECT_NE(joined.run({"ip", "-o", "addr"}).output.find("10.99.7.1/24"), std::string::npos);
    }
    ThrowawayRoot own;
    ASSERT_TRUE(own.ok()) << own.error();
    const auto links = own.run({"ip", "-o", "link"}).output;
    EXPECT_NE(links.find(": lo:"), std::string::npos) << links;
    EXPECT_EQ(links.find("qvr0"), std::string::npos) << links;

    ThrowawayRoot missing("qve2e-no-such-namespace");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.error().find("qve2e-no-such-namespace"), std::string::npos);
}

TEST_F(ThrowawayRootTest, ProgramsGetACleanEnvironmentAndTheirLimit) {
    ThrowawayRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    ::setenv("QV_E2E_OUTSIDE", "leaked", 1);
    struct Case {
        std::vector<std::string> argv, env;
        int status;
        std::string output;
    } cases[] = {
        {{"sh", "-c", "echo ${QV_E2E_OUTSIDE:-clean}"}, {}, 0, "clean\n"},
        {{"sh", "-c", "echo $HOME $LANG $A"}, {"A=1"}, 0, "/root C.UTF-8 1\n"},
        {{"sh", "-c", "echo $HOME"}, {"HOME=/tmp/elsewhere"}, 0, "/tmp/elsewhere\n"},
        {{"sh", "-c", "echo out; echo err >&2; exit 7"}, {}, 7, "out\nerr\n"},
        {{"no-such-program-here"}, {}, 127, ""},
    };
    for (const auto& c : cases) {
        const auto r = root.run(c.argv, c.env);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.status, c.status) << c.argv.back() << ": " << r.output;
        if (!c.output.empty()) {
            EXPECT_EQ(r.output, c.output) << c.argv.back();
        }
    }
    ::unsetenv("QV_E2E_OUTSIDE");

    const auto start = std::chrono::steady_clock::now();
    const auto slow = root.run({"sleep", "30"}, {}, 500ms);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_FALSE(slow.ok());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    // A long-running program: its own pid, its output in the log file.
    const fs::path log = root.work() / "spawned.log";
    const pid_t pid = root.spawn({"sh", "-c", "echo started; exec sleep 30"}, {}, log);
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 100 && qve2e::readFile(log).empty(); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(qve2e::readFile(log), "started\n");
    std::string exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
    EXPECT_NE(exe.find("sleep"), std::string::npos) << exe;
    qve2e::stopProcess(pid, 2s);
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(ThrowawayRootTest, NothingOutlivesAKilledTest) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(fds[0]);
        ThrowawayRoot root;
        const std::string said = root.ok() ? std::to_string(root.holder()) + " " + root.work().parent_path().string()
                                           : std::string("0 none");
        (void)::write(fds[1], said.data(), said.size());
        ::close(fds[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    char buf[512] = {};
    const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    ASSERT_GT(n, 0);
    pid_t holder = 0;
    char base[400] = {};
    ASSERT_EQ(std::sscanf(buf, "%d %399s", &holder, base), 2);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_GT(holder, 0) << "the child could not make its root";
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(holder) + "/stat");
        gone = !stat;
        if (!gone) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(gone) << "holder " << holder << " outlived its test";
    std::error_code ec;
    fs::remove_all(base, ec);
}

TEST_F(ThrowawayRootTest, ItsCupsdPrintsToAFileAndReportsTheJob) {
    ThrowawayRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    RootCupsd cups(root);
    ASSERT_TRUE(cups.ok()) << cups.error();
    const fs::path device = cups.outDir() / "job.prn";
    const auto made =
        cups.lpadmin({"-p", "QVTEXT", "-E", "-v", "file://" + device.string(), "-m", "drv:///sample.drv/generic.ppd"});
    ASSERT_TRUE(made.ok()) << made.output;
    const fs::path text = root.work() / "page.txt";
    std::ofstream(text) << "a line of text\n";
    std::string why;
    const auto job = cups.lp("QVTEXT", text, {}, &why);
    ASSERT_TRUE(job.has_value()) << why;
    EXPECT_EQ(cups.waitForJob(*job), "completed") << cups.logOf(*job);
    EXPECT_GT(fs::file_size(device), 0u);
    EXPECT_FALSE(cups.lp("NOSUCHQUEUE", text, {}, &why).has_value());
    EXPECT_FALSE(why.empty());

    const pid_t pid = cups.pid();
    cups.stop();
    EXPECT_NE(::kill(pid, 0), 0);
}

TEST_F(ThrowawayRootTest, TheLauncherGetsItsInstallerCommand) {
    ThrowawayRoot root;
    ASSERT_TRUE(root.ok()) << root.error();
    qve2e::Launcher launcher(root);
    ASSERT_TRUE(launcher.ok());
    ASSERT_TRUE(launcher.setInstallerCommand(qve2e::Launcher::aptInstallCommand()));
    const std::string plist = qve2e::readFile(launcher.configHome() / "com.Quorvel.Welcomer.plist");
    EXPECT_NE(plist.find("<string>--no-install-recommends</string>"), std::string::npos) << plist;
    // The recording xdg-open comes first on the applications' PATH.
    const auto r = root.run({"sh", "-c", "xdg-open http://example.invalid/x"},
                            {"PATH=" + launcher.binDir().string() + ":/usr/bin:/bin"});
    EXPECT_TRUE(r.ok()) << r.output;
    EXPECT_EQ(qve2e::readFile(launcher.openedLog()), "http://example.invalid/x\n");
}

}  // namespace
