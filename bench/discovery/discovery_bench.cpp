// From a service being established (avahi-publish says so) to its device
// record reaching an observer of QVBonjourSearch, in a private namespace.
// Needs root.

#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVBonjourSearch.h"

#include "AvahiPeers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

class FirstRecord : public qv::QVDeviceObserver {
public:
    void addQVDevice(const qv::Value& d) override { seen(d); }
    void updateQVDevice(const qv::Value& d) override { seen(d); }
    void removeQVDevice(const qv::Value&) override {}
    void expect(std::string name) {
        name_ = std::move(name);
        at_.reset();
    }
    std::optional<Steady::time_point> at() const { return at_; }

private:
    void seen(const qv::Value& d) {
        if (!at_ && d.getString("display name") == name_) at_ = Steady::now();
    }
    std::string name_;
    std::optional<Steady::time_point> at_;
};

// remote: the publisher is another host, its daemon on the far end of the
// veth pair; else it publishes through the daemon we browse with.
void establishedToRecord(benchmark::State& state, bool remote) {
    qvavahitest::JoinedNetwork net(1);
    if (!net.ok() || (remote && !net.startPeer())) {
        state.SkipWithError("no avahi-daemon network (run as root)");
        return;
    }
    qv::PollRunLoop loop;
    qv::bonjour::CurrentRunLoopScope current(loop);
    auto observer = std::make_shared<FirstRecord>();
    qv::QVBonjourSearch search;
    search.addQVDeviceObserver(observer);
    search.startBrowsing({"_pdl-datastream._tcp."});
    qvavahitest::AvahiDaemon& publisherDaemon = remote ? *net.peer() : net.local();

    int n = 0;
    double fromSpawn = 0;
    for (auto _ : state) {
        const std::string name = "Bench " + std::to_string(n++);
        observer->expect(name);
        std::optional<qvavahitest::Publisher> pub;
        std::atomic<bool> started{false};
        const auto spawned = Steady::now();
        // Published from another thread while this one runs the loop, so
        // the record is seen when it comes.
        std::thread publisher([&] {
            pub.emplace(publisherDaemon, name, "_pdl-datastream._tcp", 9100,
                        std::vector<std::string>{"usb_MFG=Acme", "usb_MDL=LX 1", "note=Bench"});
            started = true;
        });
        const bool got = loop.runUntil([&] { return started && observer->at(); }, qv::Clock::system().now() + 20s);
        publisher.join();
        if (!got || !pub->ok()) {
            state.SkipWithError("no record within 20 s");
            break;
        }
        // Negative when the record came before avahi-publish said so.
        state.SetIterationTime(std::chrono::duration<double>(*observer->at() - pub->established()).count());
        fromSpawn += std::chrono::duration<double, std::milli>(*observer->at() - spawned).count();
        pub->stop();
    }
    search.stopBrowsing();
    // From starting avahi-publish, probing included.
    if (n) state.counters["from_spawn_ms"] = fromSpawn / n;
}

void BM_EstablishedToRecordLocal(benchmark::State& s) { establishedToRecord(s, false); }
void BM_EstablishedToRecordRemote(benchmark::State& s) { establishedToRecord(s, true); }

BENCHMARK(BM_EstablishedToRecordLocal)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EstablishedToRecordRemote)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
