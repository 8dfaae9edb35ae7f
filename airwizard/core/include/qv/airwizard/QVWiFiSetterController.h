#pragma once
// The automatic setup: a worker thread lets the computer leave its own
// wireless network for the machine's setup network, has the machine set
// with the computer's settings over SNMP, and joins the computer's own
// network again. It reports "MachineSerchEnd" and "WiFiSettingEnd"
// (object: bool) on the main thread, in that order.

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/QVMachineWiFiSetter.h"
#include "qv/airwizard/WizardPorts.h"
#include "qv/wlan/Wlan.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace qv::airwizard {

// The machines' setup network: settings of the wizard (identifier
// kAirwizardSettingsIdentifier) "SetupNetworkName" (32 ASCII characters)
// and "SetupNetworkKey" (13 letters and digits). Never logged, never shown.
inline constexpr const char* kSetupNetworkNameSetting = "SetupNetworkName";
inline constexpr const char* kSetupNetworkKeySetting = "SetupNetworkKey";

struct QVSetupNetwork {
    std::string name;
    std::string key;
    // From the settings; a value that is not of the required form falls
    // back to the built-in default.
    static QVSetupNetwork fromSettings();
    static const QVSetupNetwork& builtIn();
};

// The computer's side: scans for and joins the setup network, and joins
// the computer's own network again.
class QVMacWiFiSetter {
public:
    // Null, after "Machintosh is not supported Airport", when the backend
    // has no wireless interface. Without a name or key the joiner has no
    // interface and its scans and joins fail.
    static std::unique_ptr<QVMacWiFiSetter> initWithMacWiFiSSID(std::optional<std::string> ssid,
                                                                std::optional<std::string> networkKey,
                                                                std::shared_ptr<qv::wlan::WlanBackend> wlan,
                                                                QVSetupNetwork setupNetwork,
                                                                QVWirelessEnvironment environment = {});

    // True when the setup network was seen within `seconds` of unpaused search.
    bool serchMachine(int seconds);
    // True when the computer joined the setup network.
    bool connectToMachine();
    // True when the computer joined its own network again (within 30 s).
    bool revertConnection();

    bool serchAccessPointWithPoolingTime(int seconds, const std::string& targetSSID);
    bool serchAccessPointWithSSID(const std::string& ssid);
    // Three passes over the networks of that name.
    bool connectToAccessPointWithSSID(const std::string& ssid, const std::string& networkKey);
    bool connectWithPoolingTime(int seconds, const std::string& targetSSID, const std::string& networkKey);

    const std::optional<std::string>& myCWInterface() const { return myCWInterface_; }
    bool stopSerchFlg() const { return stopSerchFlg_.load(); }
    // Any thread: pauses (true) or resumes (false) the search.
    void setStopSerchFlg(bool stop) { stopSerchFlg_.store(stop); }
    const std::optional<std::string>& MacWiFiSSID() const { return MacWiFiSSID_; }
    const std::optional<std::string>& MacWiFiNetworkKey() const { return MacWiFiNetworkKey_; }

    // Any thread: the search and the joins to the setup network end at
    // their next step, also while paused. Joining back is not affected.
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    // True once a join of the setup network was tried: the computer has
    // then left its own network.
    bool leftOwnNetwork() const { return leftOwnNetwork_.load(); }

private:
    QVMacWiFiSetter() = default;
    // Sleeps `seconds` in short steps; false as soon as it is cancelled.
    bool sleepUnlessCancelled(double seconds);
    // The passes of a join; the setup network's stop at a cancel.
    bool join(const std::string& ssid, const std::string& networkKey, bool setupNetwork);

    std::shared_ptr<qv::wlan::WlanBackend> wlan_;
    std::optional<std::string> myCWInterface_;
    std::optional<std::string> MacWiFiSSID_;
    std::optional<std::string> MacWiFiNetworkKey_;
    QVSetupNetwork setupNetwork_;
    QVWirelessEnvironment environment_;
    std::atomic<bool> stopSerchFlg_{false};
    std::atomic<bool> cancelled_{false};
    std::atomic<bool> leftOwnNetwork_{false};
};

// The machine's side as the worker uses it (QVMachineWiFiSetter, or a
// fake in tests).
class QVMachineSetting {
public:
    virtual ~QVMachineSetting() = default;
    virtual bool setupMachineWiFiSetting(const Value& modelNames, int timeoutSeconds) = 0;
    // Any thread: the setting ends at its next step with false.
    virtual void cancel() = 0;
};

// Builds the machine's side from the settings dictionary ("SSID",
// "Authentication", "Encryption", "KeyMaterial"); null when refused.
using QVMachineSettingFactory =
    std::function<std::shared_ptr<QVMachineSetting>(const Value& settings, QVWirelessEnvironment environment)>;

class QVWiFiSetterController final : public WiFiSetterPort {
public:
    enum class WorkerState : int {
        Idle = 0,        // never started
        Searching,       // for the setup network (paused while the flag is set)
        Joining,         // the setup network
        SettingMachine,  // joined to the setup network
        JoiningBack,     // the computer's own network
        Ended,
    };

    // `wlan` null: no wireless interface. The notices go to `center`
    // through `mainLoop`.
    QVWiFiSetterController(std::shared_ptr<qv::wlan::WlanBackend> wlan, NotificationCenter& center, RunLoop& mainLoop,
                           QVWirelessEnvironment environment = {});
    // Stops the worker as stopForExit() does and waits for it.
    ~QVWiFiSetterController() override;
    QVWiFiSetterController(const QVWiFiSetterController&) = delete;
    QVWiFiSetterController& operator=(const QVWiFiSetterController&) = delete;

    // Main thread. Replaces both setters; none leaves them as they are.
    void setMacWiFiSetting(const Value& settings) override;
    // Main thread. One worker at a time: refused (logged) while one runs.
    void startSynchronizeMachineWiFiSettingThread(const Value& modelNames) override;
    void setStopSerchFlg(bool stop) override;
    // Off the main thread: ends the search and the setting, joins the
    // computer back to its own network when the worker had left it, and
    // returns once the worker thread has ended. No notice follows it.
    void stopForExit() override;

    // The worker's steps, on the calling thread.
    void synchronizeMachineWiFiSetting(const Value& modelNames);

    std::shared_ptr<QVMacWiFiSetter> mMacWiFiSetter() const;
    void setMMacWiFiSetter(std::shared_ptr<QVMacWiFiSetter> setter);
    std::shared_ptr<QVMachineSetting> mMachineWiFiSetter() const;
    void setMMachineWiFiSetter(std::shared_ptr<QVMachineSetting> setter);

    WorkerState workerState() const { return state_.load(); }
    bool workerRunning() const;
    // Tests: another machine side (default: QVMachineWiFiSetter).
    void setMachineSettingFactory(QVMachineSettingFactory factory);
    const QVSetupNetwork& setupNetwork() const { return setupNetwork_; }
    void setSetupNetwork(QVSetupNetwork network) { setupNetwork_ = std::move(network); }

    // How long the worker looks for the setup network and waits for the machine.
    static constexpr int kSearchSeconds = 240;
    static constexpr int kSettingSeconds = 240;

private:
    void postNotice(const char* name, bool value);
    void joinWorker();

    std::shared_ptr<qv::wlan::WlanBackend> wlan_;
    NotificationCenter& center_;
    RunLoop& mainLoop_;
    QVWirelessEnvironment environment_;
    QVSetupNetwork setupNetwork_;
    QVMachineSettingFactory machineFactory_;

    mutable std::mutex mutex_;  // the two setters
    std::shared_ptr<QVMacWiFiSetter> mMacWiFiSetter_;
    std::shared_ptr<QVMachineSetting> mMachineWiFiSetter_;

    // The setters of the run under way.
    std::shared_ptr<QVMacWiFiSetter> runMac_;
    std::shared_ptr<QVMachineSetting> runMachine_;

    std::atomic<WorkerState> state_{WorkerState::Idle};
    std::thread worker_;
    std::mutex workerMutex_;  // worker_ itself
    // Shared with the notices handed to the main loop: one still queued
    // when the wizard exits or the controller goes is dropped.
    struct Gate {
        std::atomic<bool> alive{true};
        std::atomic<bool> exiting{false};
    };
    std::shared_ptr<Gate> gate_;
};

}  // namespace qv::airwizard
