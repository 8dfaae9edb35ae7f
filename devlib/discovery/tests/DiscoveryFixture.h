#pragma once
// A private mDNS network for one test: the daemon's namespace entered by
// the test thread, the process on the daemon's bus, and a run loop that is
// the thread's current one.

#include "qv/NotificationCenter.h"
#include "qv/bonjour/Bonjour.h"
#include "qv/discovery/QVBonjour.h"
#include "qv/discovery/QVBonjourSearch.h"

#include "AvahiPeers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qvdisctest {

using namespace std::chrono_literals;

class DiscoveryTest : public ::testing::Test {
protected:
    void open(int links = 1, bool ipv6 = false) {
        net_.emplace(links, ipv6);
        ASSERT_TRUE(net_->ok()) << net_->log();
    }
    void TearDown() override {
        publishers_.clear();
        net_.reset();
    }

    qvavahitest::Publisher& publish(const std::string& name, const std::string& type,
                                    const std::vector<std::string>& txt = {}, int port = 9100) {
        publishers_.push_back(std::make_unique<qvavahitest::Publisher>(net_->local(), name, type, port, txt));
        EXPECT_TRUE(publishers_.back()->ok()) << name;
        return *publishers_.back();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 10s) {
        return loop_.runUntil(done, qv::Clock::system().now() + limit);
    }
    void runFor(qv::Clock::duration d) { loop_.runUntil(qv::Clock::system().now() + d); }

    qv::PollRunLoop loop_;
    qv::bonjour::CurrentRunLoopScope current_{loop_};
    std::optional<qvavahitest::JoinedNetwork> net_;
    std::vector<std::unique_ptr<qvavahitest::Publisher>> publishers_;
};

struct BonjourEvent {
    enum Kind { Add, Remove, Resolved } kind;
    qv::QVNetServiceRef service;
};

class RecordingBonjourObserver : public qv::QVBonjourObserver {
public:
    void addBonjourService(const qv::QVNetServiceRef& s) override { events.push_back({BonjourEvent::Add, s}); }
    void removeBonjourService(const qv::QVNetServiceRef& s) override { events.push_back({BonjourEvent::Remove, s}); }
    void resolvedBonjourService(const qv::QVNetServiceRef& s) override {
        events.push_back({BonjourEvent::Resolved, s});
    }
    std::size_t count(BonjourEvent::Kind kind) const {
        std::size_t n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }
    std::vector<BonjourEvent> events;
};

struct DeviceEvent {
    enum Kind { Add, Update, Remove } kind;
    qv::Value device;
};

class RecordingDeviceObserver : public qv::QVDeviceObserver {
public:
    void addQVDevice(const qv::Value& d) override { events.push_back({DeviceEvent::Add, d}); }
    void updateQVDevice(const qv::Value& d) override { events.push_back({DeviceEvent::Update, d}); }
    void removeQVDevice(const qv::Value& d) override { events.push_back({DeviceEvent::Remove, d}); }
    std::size_t count(DeviceEvent::Kind kind) const {
        std::size_t n = 0;
        for (const auto& e : events) n += e.kind == kind;
        return n;
    }
    std::vector<DeviceEvent> events;
};

}  // namespace qvdisctest
