#include "qv/airwizard/WizardStandIns.h"

#include "qv/airwizard/WizardLog.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace qv::airwizard {

namespace {
Clock::duration seconds(double s) {
    if (!(s > 0)) return Clock::duration::zero();
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}
}  // namespace

std::optional<Value> standInScriptFromEnvironment() {
    const char* path = std::getenv(kStandInEnvironment);
    if (path == nullptr || *path == '\0') return Value::dict();
    auto v = Value::readPlistFile(path, 1u << 20);
    if (!v || !v->isDict()) return std::nullopt;
    return v;
}

ScriptedUSBWatch::ScriptedUSBWatch(Value script, NotificationCenter& center, RunLoop& mainLoop)
    : script_(std::move(script)), center_(center), loop_(mainLoop) {}

ScriptedUSBWatch::~ScriptedUSBWatch() { cancelTimers(); }

void ScriptedUSBWatch::cancelTimers() {
    if (onlineTimer_ != 0) loop_.cancelTimer(onlineTimer_);
    if (offlineTimer_ != 0) loop_.cancelTimer(offlineTimer_);
    onlineTimer_ = offlineTimer_ = 0;
}

int ScriptedUSBWatch::startMonitoringUSBDevice(const Value&) {
    if (script_.getBool("USBWatchFails")) return -1;
    cancelTimers();
    running_ = true;
    const Value* model = script_.find("USBModel");
    if (model == nullptr || !model->isString()) return 0;
    const std::string text = model->asString();
    auto arrive = [this, text] {
        onlineTimer_ = 0;
        if (!running_) return;
        if (const Value* off = script_.find("USBOfflineDelay"); off != nullptr && off->isNumber()) {
            offlineTimer_ = loop_.addTimer(seconds(off->asDouble()), std::nullopt, [this] {
                offlineTimer_ = 0;
                if (!running_) return;
                QVUSBStopMonitoring();
                center_.post(kUSBTargetDeviceOffline);
            });
        }
        center_.post(kUSBTargetDeviceOnline, text);
    };
    const double delay = script_.getDouble("USBOnlineDelay");
    if (delay > 0) {
        onlineTimer_ = loop_.addTimer(seconds(delay), std::nullopt, arrive);
    } else {
        arrive();
    }
    return 0;
}

void ScriptedUSBWatch::QVUSBStopMonitoring() {
    running_ = false;
    cancelTimers();
}

Value ScriptedWiFiInfo::getWiFiSettingsForNJU() {
    std::lock_guard lock(mutex_);
    got_ = script_["MacWiFiInfo"];
    return got_;
}

bool ScriptedWiFiInfo::getWiFiSettingsForKTRV(const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    got_ = script_["MacWiFiInfo"];
    return script_.getBool("WiFiInfoFileWritten");
}

Value ScriptedWiFiInfo::gotWiFiInfoDict() {
    std::lock_guard lock(mutex_);
    return got_;
}

ScriptedWiFiSetter::ScriptedWiFiSetter(Value script, NotificationCenter& center, Clock& clock)
    : script_(std::move(script)), center_(center), clock_(clock) {}

ScriptedWiFiSetter::~ScriptedWiFiSetter() {
    quit_ = true;
    if (worker_.joinable()) worker_.join();
}

void ScriptedWiFiSetter::setMacWiFiSetting(const Value& settings) {
    std::lock_guard lock(mutex_);
    settings_ = settings;
}

Value ScriptedWiFiSetter::macWiFiSetting() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

void ScriptedWiFiSetter::startSynchronizeMachineWiFiSettingThread(const Value&) {
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this] { run(); });
}

void ScriptedWiFiSetter::setStopSerchFlg(bool stop) { paused_ = stop; }

void ScriptedWiFiSetter::stopForExit() {
    quit_ = true;
    if (worker_.joinable()) worker_.join();
}

bool ScriptedWiFiSetter::wait(double s) {
    const auto step = std::chrono::milliseconds(50);
    Clock::duration left = seconds(s);
    while (!quit_) {
        if (paused_) {
            clock_.sleep(step);
            // Virtual time passes at once: give the other threads a turn.
            if (clock_.isVirtual()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        if (left <= Clock::duration::zero()) return true;
        const auto d = std::min<Clock::duration>(left, step);
        clock_.sleep(d);
        left -= d;
    }
    return false;
}

void ScriptedWiFiSetter::run() {
    if (!wait(script_.getDouble("SearchSeconds"))) return;
    const bool found = script_.getBool("MachineFound");
    center_.post(kMachineSerchEnd, found);
    if (!found) return;
    if (!wait(script_.getDouble("SettingSeconds"))) return;
    center_.post(kWiFiSettingEnd, script_.getBool("SettingWritten"));
}

}  // namespace qv::airwizard
