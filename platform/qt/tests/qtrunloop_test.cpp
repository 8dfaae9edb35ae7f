#include "qv/qt/QtRunLoop.h"

#include "qv/bonjour/Bonjour.h"

#include "AvahiPeers.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "qv_qt_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

class QtRunLoopTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    qv::Clock::time_point in(qv::Clock::duration d) { return qv::Clock::system().now() + d; }
};

TEST_F(QtRunLoopTest, WatchesADescriptorUntilUnwatched) {
    qv::QtRunLoop loop;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string got;
    unsigned lastEvents = 0;
    qv::RunLoop::Id id = 0;
    id = loop.watchFd(fds[0], qv::RunLoop::Read, [&](int fd, unsigned events) {
        lastEvents = events;
        char buf[16];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        if (events & qv::RunLoop::Hangup) loop.unwatch(id);
    });
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    EXPECT_TRUE(loop.runUntil([&] { return got == "ab"; }, in(2s)));
    EXPECT_EQ(lastEvents, qv::RunLoop::Read);
    ::close(fds[1]);
    EXPECT_TRUE(loop.runUntil([&] { return (lastEvents & qv::RunLoop::Hangup) != 0; }, in(2s)));
    ::close(fds[0]);
}

TEST_F(QtRunLoopTest, TimersFireOnceOrRepeatUntilCancelled) {
    qv::QtRunLoop loop;
    int once = 0, repeated = 0, cancelled = 0;
    loop.addTimer(10ms, std::nullopt, [&] { ++once; });
    qv::RunLoop::Id every = 0;
    every = loop.addTimer(0ms, 5ms, [&] {
        if (++repeated == 4) loop.cancelTimer(every);
    });
    const auto never = loop.addTimer(20ms, std::nullopt, [&] { ++cancelled; });
    loop.cancelTimer(never);
    EXPECT_FALSE(loop.runUntil(in(150ms)));
    EXPECT_EQ(once, 1);
    EXPECT_EQ(repeated, 4);
    EXPECT_EQ(cancelled, 0);
}

TEST_F(QtRunLoopTest, PostsFromAnotherThreadRunInOrderAndStopEndsTheRun) {
    qv::QtRunLoop loop;
    std::vector<int> order;
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) loop.post([&order, i] { order.push_back(i); });
        loop.post([&] { loop.stop(); });
    });
    EXPECT_TRUE(loop.runUntil(in(5s)));  // ended by stop()
    poster.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));

    std::thread stopper([&] {
        std::this_thread::sleep_for(50ms);
        loop.stop();
    });
    const auto start = std::chrono::steady_clock::now();
    loop.run();
    stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);

    // A stop outside any run is dropped.
    loop.stop();
    EXPECT_FALSE(loop.runUntil(in(30ms)));
}

TEST_F(QtRunLoopTest, StopEndsOnlyTheInnermostRun) {
    qv::QtRunLoop loop;
    bool innerEnded = false, outerSawIt = false;
    loop.addTimer(0ms, std::nullopt, [&] {
        loop.addTimer(10ms, std::nullopt, [&] { loop.stop(); });
        innerEnded = loop.runUntil(in(5s));
    });
    EXPECT_TRUE(loop.runUntil([&] { return innerEnded && (outerSawIt = true); }, in(5s)));
    EXPECT_TRUE(outerSawIt);
}

// The platform's browse layer runs on it as on any run loop.
TEST_F(QtRunLoopTest, CarriesABrowserAgainstTheDaemon) {
    qvavahitest::JoinedNetwork net(1);
    ASSERT_TRUE(net.ok()) << net.log();
    qv::QtRunLoop loop;
    std::vector<std::string> seen;
    auto browser = qv::bonjour::Browser::start(
        loop, "_ipp._tcp.", "", [&](const std::shared_ptr<qv::bonjour::Service>& s, unsigned, qv::bonjour::Error) {
            if (s) seen.push_back(s->name());
        });
    ASSERT_TRUE(browser);
    qvavahitest::Publisher pub(net.local(), "Qt Loop", "_ipp._tcp", 631);
    ASSERT_TRUE(pub.ok());
    EXPECT_TRUE(loop.runUntil([&] { return !seen.empty(); }, in(10s)));
    EXPECT_EQ(seen.front(), "Qt Loop");
    browser.reset();
}

}  // namespace
