#pragma once
// Scripted stand-ins for the computer-side ports (the USB watch, the
// computer's wireless settings, the automatic setup) until the real ones
// replace them. A property list says what each reports:
//
//   MacWiFiInfo          dict   the settings for the automatic setup ("SSID", ...); absent: none
//   WiFiInfoFileWritten  bool   whether the wireless-settings file counts as written
//   USBWatchFails        bool   the watch cannot be installed
//   USBModel             string model text of the machine that arrives on the watch
//   USBOnlineDelay       number seconds after the watch starts (0: at once, as machines already there)
//   USBOfflineDelay      number seconds after the arrival until it is unplugged; absent: never
//   MachineFound         bool   the setup network and the machine were found
//   SettingWritten       bool   the settings were written into the machine
//   SearchSeconds        number how long the search takes
//   SettingSeconds       number how long the setting takes
//
// The application takes the list named by $QV_AIRWIZARD_STANDIN; without
// it every port reports nothing found.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/WizardPorts.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::airwizard {

inline constexpr const char* kStandInEnvironment = "QV_AIRWIZARD_STANDIN";

// The script named by the environment: an empty dict without one; none
// when the file named cannot be read as a dict.
std::optional<Value> standInScriptFromEnvironment();

class ScriptedUSBWatch final : public USBWatchPort {
public:
    ScriptedUSBWatch(Value script, NotificationCenter& center, RunLoop& mainLoop);
    ~ScriptedUSBWatch() override;
    int startMonitoringUSBDevice(const Value& modelNames) override;
    void QVUSBStopMonitoring() override;
    bool running() const { return running_; }

private:
    void cancelTimers();
    Value script_;
    NotificationCenter& center_;
    RunLoop& loop_;
    bool running_ = false;
    RunLoop::Id onlineTimer_ = 0, offlineTimer_ = 0;
};

class ScriptedWiFiInfo final : public WiFiInfoPort {
public:
    explicit ScriptedWiFiInfo(Value script) : script_(std::move(script)) {}
    Value getWiFiSettingsForNJU() override;
    bool getWiFiSettingsForKTRV(const std::optional<std::string>& wifiInfoPath) override;
    Value gotWiFiInfoDict() override;

private:
    Value script_;
    std::mutex mutex_;
    Value got_;
};

class ScriptedWiFiSetter final : public WiFiSetterPort {
public:
    ScriptedWiFiSetter(Value script, NotificationCenter& center, Clock& clock);
    ~ScriptedWiFiSetter() override;
    void setMacWiFiSetting(const Value& settings) override;
    void startSynchronizeMachineWiFiSettingThread(const Value& modelNames) override;
    void setStopSerchFlg(bool stop) override;
    void stopForExit() override;
    Value macWiFiSetting() const;

private:
    void run();
    // Waits `seconds` of the clock, and longer while paused; false when the
    // setter is going away.
    bool wait(double seconds);

    Value script_;
    NotificationCenter& center_;
    Clock& clock_;
    mutable std::mutex mutex_;
    Value settings_;
    std::atomic<bool> paused_{false};
    std::atomic<bool> quit_{false};
    std::thread worker_;
};

}  // namespace qv::airwizard
