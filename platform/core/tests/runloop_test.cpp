#include "qv/RunLoop.h"
#include "qv/Clock.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <thread>

using namespace std::chrono_literals;
using qv::Clock;
using qv::ManualClock;
using qv::PollRunLoop;
using qv::RunLoop;

namespace {

struct Pipe {
    int r = -1, w = -1;
    Pipe() {
        int fds[2];
        EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        r = fds[0], w = fds[1];
    }
    ~Pipe() {
        closeRead();
        closeWrite();
    }
    void closeRead() {
        if (r >= 0) ::close(r);
        r = -1;
    }
    void closeWrite() {
        if (w >= 0) ::close(w);
        w = -1;
    }
    void write(std::string_view s) const { ASSERT_EQ(::write(w, s.data(), s.size()), ssize_t(s.size())); }
};

std::string readAll(int fd) {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

}  // namespace

TEST(ManualClock, SleepAdvancesAndIsRecorded) {
    ManualClock clock;
    auto start = clock.now();
    clock.sleep(3s);
    clock.sleep(-1s);  // recorded, but time does not go back
    clock.advance(500ms);
    EXPECT_EQ(clock.now() - start, 3500ms);
    EXPECT_EQ(clock.sleeps(), (std::vector<Clock::duration>{3s, -1s}));
    EXPECT_TRUE(clock.isVirtual());
    EXPECT_FALSE(Clock::system().isVirtual());
}

TEST(SystemClock, SleepsForReal) {
    auto start = Clock::system().now();
    Clock::system().sleep(20ms);
    EXPECT_GE(Clock::system().now() - start, 20ms);
}

TEST(PollRunLoop, ReadWatchOnPipeSeesDataThenHangup) {
    PollRunLoop loop;
    Pipe p;
    std::string got;
    std::vector<unsigned> events;
    loop.watchFd(p.r, RunLoop::Read, [&](int fd, unsigned ev) {
        EXPECT_EQ(fd, p.r);
        events.push_back(ev);
        std::string chunk = readAll(fd);
        got += chunk;
        if (ev & RunLoop::Hangup) loop.stop();
    });
    p.write("hello");
    loop.post([&] { p.closeWrite(); });
    loop.run();
    EXPECT_EQ(got, "hello");
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), RunLoop::Read);
    EXPECT_EQ(events.back(), RunLoop::Read | RunLoop::Hangup);
}

TEST(PollRunLoop, WriteWatchFiresWhenWritable) {
    PollRunLoop loop;
    Pipe p;
    unsigned seen = 0;
    loop.watchFd(p.w, RunLoop::Write, [&](int, unsigned ev) {
        seen = ev;
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(seen, RunLoop::Write);
}

TEST(PollRunLoop, ClosedDescriptorIsReportedOnceAndDropped) {
    ManualClock clock;
    PollRunLoop loop(clock);
    Pipe p;
    int calls = 0;
    unsigned seen = 0;
    loop.watchFd(p.r, RunLoop::Read, [&](int, unsigned ev) { ++calls, seen = ev; });
    p.closeRead();
    EXPECT_FALSE(loop.runUntil(clock.now() + 1s));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(seen & RunLoop::Hangup);
}

TEST(PollRunLoop, VirtualTimersFireInOrderWithoutWaiting) {
    ManualClock clock;
    PollRunLoop loop(clock);
    auto start = clock.now();
    std::vector<std::string> fired;
    std::vector<Clock::duration> at;
    auto timer = [&](const char* name) {
        return [&, name] {
            fired.push_back(name);
            at.push_back(clock.now() - start);
        };
    };
    loop.addTimer(30s, std::nullopt, timer("30"));
    loop.addTimer(10s, std::nullopt, timer("10a"));
    loop.addTimer(20s, std::nullopt, timer("20"));
    loop.addTimer(10s, std::nullopt, timer("10b"));
    auto realStart = Clock::system().now();
    EXPECT_TRUE(loop.runUntil([&] { return fired.size() == 4; }));
    EXPECT_LT(Clock::system().now() - realStart, 1s);
    EXPECT_EQ(fired, (std::vector<std::string>{"10a", "10b", "20", "30"}));
    EXPECT_EQ(at, (std::vector<Clock::duration>{10s, 10s, 20s, 30s}));
}

TEST(PollRunLoop, RepeatingTimerAndDeadlineInVirtualTime) {
    ManualClock clock;
    PollRunLoop loop(clock);
    auto start = clock.now();
    std::vector<Clock::duration> at;
    loop.addTimer(3s, 30s, [&] { at.push_back(clock.now() - start); });
    EXPECT_FALSE(loop.runUntil(start + 70s));
    EXPECT_EQ(at, (std::vector<Clock::duration>{3s, 33s, 63s}));
    EXPECT_EQ(clock.now(), start + 70s);

    // Time moved on by hand is seen at the next round.
    clock.advance(30s);
    EXPECT_FALSE(loop.runUntil(clock.now()));
    EXPECT_EQ(at.size(), 4u);
}

TEST(PollRunLoop, RealTimersWithShortDelays) {
    PollRunLoop loop;
    std::vector<int> fired;
    auto start = Clock::system().now();
    loop.addTimer(30ms, std::nullopt, [&] { fired.push_back(30); });
    loop.addTimer(10ms, std::nullopt, [&] { fired.push_back(10); });
    int ticks = 0;
    loop.addTimer(5ms, 5ms, [&] { ++ticks; });
    EXPECT_TRUE(loop.runUntil([&] { return fired.size() == 2; }, start + 2s));
    auto elapsed = Clock::system().now() - start;
    EXPECT_EQ(fired, (std::vector<int>{10, 30}));
    EXPECT_GE(elapsed, 30ms);
    EXPECT_LT(elapsed, 1s);
    EXPECT_GE(ticks, 2);
}

TEST(PollRunLoop, PostFromOtherThreadsWakesTheLoopInOrder) {
    PollRunLoop loop;  // no watches, no timers: it blocks in poll until woken
    std::vector<int> seen;
    std::thread poster([&] {
        std::this_thread::sleep_for(20ms);
        for (int i = 0; i < 100; ++i) loop.post([&, i] { seen.push_back(i); });
        loop.post([&] { loop.stop(); });
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], i);
}

TEST(PollRunLoop, StopFromOtherThread) {
    PollRunLoop loop;
    std::atomic<bool> running{false};
    loop.post([&] { running = true; });
    std::thread stopper([&] {
        while (!running) std::this_thread::sleep_for(1ms);
        loop.stop();
    });
    loop.run();  // returns only through the stop
    stopper.join();
    SUCCEED();
}

TEST(PollRunLoop, StopKeepsTheRestOfThePostsForTheNextRun) {
    PollRunLoop loop;
    std::vector<int> seen;
    loop.post([&] { seen.push_back(1); });
    loop.post([&] { loop.stop(); });
    loop.post([&] { seen.push_back(3); });
    loop.run();
    EXPECT_EQ(seen, std::vector<int>{1});
    loop.post([&] { loop.stop(); });
    loop.run();
    EXPECT_EQ(seen, (std::vector<int>{1, 3}));
}

TEST(PollRunLoop, CallbacksMayRemoveAndAddWatchesAndTimers) {
    ManualClock clock;
    PollRunLoop loop(clock);
    Pipe p;
    p.write("x");
    std::vector<std::string> calls;
    RunLoop::Id second = 0, other = 0, self = 0;
    loop.watchFd(p.r, RunLoop::Read, [&](int, unsigned) {
        calls.push_back("first watch");
        loop.unwatch(second);
        readAll(p.r);
    });
    second = loop.watchFd(p.r, RunLoop::Read, [&](int, unsigned) { calls.push_back("second watch"); });

    loop.addTimer(1s, std::nullopt, [&] {
        calls.push_back("canceller");
        loop.cancelTimer(other);
        loop.addTimer(0s, std::nullopt, [&] { calls.push_back("added"); });
    });
    other = loop.addTimer(1s, std::nullopt, [&] { calls.push_back("cancelled"); });
    self = loop.addTimer(2s, 1s, [&] {
        calls.push_back("repeating once");
        loop.cancelTimer(self);
    });
    EXPECT_FALSE(loop.runUntil(clock.now() + 10s));
    EXPECT_EQ(calls, (std::vector<std::string>{"first watch", "canceller", "added", "repeating once"}));
}

TEST(PollRunLoop, NestedRunInsideACallback) {
    ManualClock clock;
    PollRunLoop loop(clock);
    std::vector<std::string> calls;
    bool innerDone = false;
    loop.addTimer(1s, std::nullopt, [&] {
        calls.push_back("outer begins");
        loop.addTimer(5s, std::nullopt, [&] {
            calls.push_back("inner timer");
            innerDone = true;
        });
        EXPECT_TRUE(loop.runUntil([&] { return innerDone; }));
        calls.push_back("outer ends");
    });
    loop.addTimer(3s, std::nullopt, [&] { calls.push_back("3s"); });  // fires inside the nested run
    loop.addTimer(20s, std::nullopt, [&] { loop.stop(); });
    EXPECT_TRUE(loop.runUntil(clock.now() + 60s));
    EXPECT_EQ(calls, (std::vector<std::string>{"outer begins", "3s", "inner timer", "outer ends"}));
}

TEST(PollRunLoop, RunUntilPredicateAndDeadline) {
    ManualClock clock;
    PollRunLoop loop(clock);
    auto start = clock.now();
    EXPECT_TRUE(loop.runUntil([] { return true; }));
    EXPECT_FALSE(loop.runUntil([] { return false; }, start + 5s));
    EXPECT_EQ(clock.now(), start + 5s);
    loop.post([&] { loop.stop(); });
    EXPECT_FALSE(loop.runUntil([] { return false; }));  // stopped
    loop.stop();                                        // not running: dropped
    EXPECT_FALSE(loop.runUntil(clock.now() + 1s));
}
