#pragma once
// What the automatic setup's tests share: a virtual clock that fires
// scripted actions as the worker's sleeps pass them, a wireless backend
// that records the keys its joins were given, and a simulated world with
// the computer on its own network and the machine's setup network.

#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/airwizard/QVWiFiSetterController.h"
#include "qv/wlan/SimWlan.h"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qvawtest {

using namespace std::chrono_literals;

// Virtual time: sleep() moves it on at once. Actions given with at() run
// on the sleeping thread once the time reaches them, outside the lock, so
// a test can press Cancel at 10 s and Resume at 130 s of the worker's time.
class ScriptClock final : public qv::Clock {
public:
    time_point now() const override {
        std::lock_guard lock(mutex_);
        return now_;
    }
    void sleep(duration d) override {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            if (d > duration::zero()) now_ += d;
            while (!actions_.empty() && actions_.begin()->first <= now_) {
                due.push_back(std::move(actions_.begin()->second));
                actions_.erase(actions_.begin());
            }
        }
        for (auto& a : due) a();
    }
    bool isVirtual() const override { return true; }

    // Seconds since the clock began.
    double elapsed() const { return std::chrono::duration<double>(now() - start_).count(); }
    void at(double seconds, std::function<void()> action) {
        std::lock_guard lock(mutex_);
        actions_.emplace(start_ + std::chrono::duration_cast<duration>(std::chrono::duration<double>(seconds)),
                         std::move(action));
    }

private:
    const time_point start_{std::chrono::hours(24)};
    mutable std::mutex mutex_;
    time_point now_{start_};
    std::multimap<time_point, std::function<void()>> actions_;
};

// Passes every call to the world and remembers what each join was given
// (the world's journal never shows keys).
class KeyRecordingWlan final : public qv::wlan::WlanBackend {
public:
    explicit KeyRecordingWlan(std::shared_ptr<qv::wlan::SimWlan> world) : world_(std::move(world)) {}
    std::string_view backendName() const override { return world_->backendName(); }
    qv::wlan::WlanStatus services(std::vector<qv::wlan::Service>& out) override { return world_->services(out); }
    qv::wlan::WlanStatus interfaces(std::vector<std::string>& out) override { return world_->interfaces(out); }
    qv::wlan::WlanStatus interfaceState(const std::string& i, qv::wlan::InterfaceState& out) override {
        return world_->interfaceState(i, out);
    }
    qv::wlan::WlanStatus scan(const std::string& i, const std::string& ssid,
                              std::vector<qv::wlan::Network>& out) override {
        return world_->scan(i, ssid, out);
    }
    qv::wlan::WlanStatus currentKey(const std::string& i, std::string& key) override {
        return world_->currentKey(i, key);
    }
    qv::wlan::WlanStatus ipv4Method(const std::string& s, qv::wlan::Ipv4Method& out) override {
        return world_->ipv4Method(s, out);
    }
    qv::wlan::WlanStatus associate(const std::string& i, const qv::wlan::Network& n, std::string_view key) override {
        {
            std::lock_guard lock(mutex_);
            joins_.emplace_back(n.ssid, std::string(key));
        }
        return world_->associate(i, n, key);
    }
    qv::wlan::WlanStatus disassociate(const std::string& i) override { return world_->disassociate(i); }

    std::vector<std::pair<std::string, std::string>> joins() const {
        std::lock_guard lock(mutex_);
        return joins_;
    }
    qv::wlan::SimWlan& world() { return *world_; }

private:
    std::shared_ptr<qv::wlan::SimWlan> world_;
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> joins_;
};

inline const std::string kHomeSSID = "HomeNet";
inline const std::string kHomeKey = "home-secret-1";

// The computer's wlan0 on its own network (WPA2, or open) and the machine's
// setup network with the given extra entries (absent: not there at all).
struct WorldOptions {
    bool homeOpen = false;
    qv::Value homeExtra = qv::Value::dict();
    bool setupNetwork = true;
    qv::Value setupExtra = qv::Value::dict();
    // A second access point of the setup network's name, listed after the first.
    bool secondSetupAP = false;
    qv::Value secondSetupExtra = qv::Value::dict();
};

inline qv::Value worldValue(const WorldOptions& o = {}) {
    using qv::Value;
    const auto& setup = qv::airwizard::QVSetupNetwork::builtIn();
    Value home = Value::dict({{"SSID", kHomeSSID},
                              {"BSSID", "02:00:00:00:00:01"},
                              {"Channel", 6},
                              {"Security", o.homeOpen ? "none" : "wpa2-personal"},
                              {"Key", o.homeOpen ? "" : kHomeKey}});
    for (const auto& [k, v] : o.homeExtra.asDict()) home.set(k, v);
    Value networks = Value::array({home});
    auto setupAP = [&](const char* bssid, const Value& extra) {
        Value n = Value::dict({{"SSID", setup.name},
                               {"BSSID", bssid},
                               {"Channel", 1},
                               {"Security", "wpa2-personal"},
                               {"Key", setup.key}});
        for (const auto& [k, v] : extra.asDict()) n.set(k, v);
        networks.append(n);
    };
    if (o.setupNetwork) setupAP("02:00:00:00:00:a1", o.setupExtra);
    if (o.secondSetupAP) setupAP("02:00:00:00:00:a2", o.secondSetupExtra);
    return Value::dict({{"Interfaces", Value::array({Value::dict({{"Name", "wlan0"}, {"Network", kHomeSSID}})})},
                        {"Networks", networks}});
}

// The settings as the computer's settings reader gives them.
inline qv::Value homeSettings(bool open = false) {
    return qv::Value::dict({{"SSID", kHomeSSID},
                            {"Authentication", open ? "open" : "WPAWPA2"},
                            {"Encryption", open ? "none" : "AES"},
                            {"KeyMaterial", open ? "" : kHomeKey}});
}

// The network wlan0 is on now, or "".
inline std::string currentNetwork(qv::wlan::WlanBackend& wlan) {
    qv::wlan::InterfaceState s;
    if (wlan.interfaceState("wlan0", s) != qv::wlan::WlanStatus::Ok || !s.current) return {};
    return s.current->ssid;
}

}  // namespace qvawtest
