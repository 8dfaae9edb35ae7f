#pragma once
// A machine in its wireless setup mode, found on its setup network over
// Bonjour and set over SNMP with the Mac's wireless settings.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/airwizard/WizardDiscovery.h"
#include "qv/airwizard/WizardSNMP.h"
#include "qv/discovery/QVBonjourSearch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::airwizard {

inline constexpr const char* kAddDBDeviceNotification = "AddDBDeviceNotification";
inline constexpr const char* kRemoveDBDeviceNotification = "RemoveDBDeviceNotification";
// The user-information entry that carries the device record (a qv::Value).
inline constexpr const char* kDeviceUserInfoKey = "QVDevice";

// Settings of the wizard (identifier below): "WLANKeyTable", the 16 bytes
// the machines' firmware restores keys with. Never logged.
inline constexpr const char* kAirwizardSettingsIdentifier = "com.ZLT.airwizard";
inline constexpr std::size_t kKeyTableSize = 16;
inline constexpr std::size_t kMaxScrambledKey = 72;

// Where the setter and the observer run: the main run loop that browsing
// is started and stopped on (null: the calling thread) and the clock that
// every wait goes through.
struct QVWirelessEnvironment {
    qv::RunLoop* mainLoop = nullptr;
    qv::Clock* clock = nullptr;
    qv::Clock& clockOrSystem() const { return clock != nullptr ? *clock : qv::Clock::system(); }
};

// Recognises a machine of the wizard's models in setup mode among the
// Bonjour reports: every added or updated record gets a short-lived thread
// of its own for the setup-mode test, at most one per record at a time,
// and each ends when the browsing ends.
class deviceObserverOfWLANWizard : public QVDeviceObserver,
                                   public std::enable_shared_from_this<deviceObserverOfWLANWizard> {
public:
    explicit deviceObserverOfWLANWizard(Value modelList = {}, QVWirelessEnvironment environment = {});
    // Ends and waits for every record thread.
    ~deviceObserverOfWLANWizard() override;
    deviceObserverOfWLANWizard(const deviceObserverOfWLANWizard&) = delete;
    deviceObserverOfWLANWizard& operator=(const deviceObserverOfWLANWizard&) = delete;

    // On the main thread.
    void startBrowsing();
    // Stops browsing and tells the record threads to end; does not wait.
    void stopBrowsing();
    void refreshBrowsing();
    // Off the main thread, after stopBrowsing: returns once every record
    // thread has ended.
    void waitForRecordThreads();

    void addQVDevice(const Value& device) override;
    void updateQVDevice(const Value& device) override;
    void removeQVDevice(const Value& device) override;
    void addQVDeviceNotification(const Notification& notice);
    void removeQVDeviceNotification(const Notification& notice);

    // The setup-mode test; always false. Posts "AddDBDeviceNotification"
    // for a machine of the list on a link-local address whose active
    // interface is 2.
    bool doesMatchedModel(const Value& device);

    const Value& mModelList() const { return mModelList_; }
    // Record threads now running, for tests.
    std::size_t runningRecordThreads();

    static constexpr const char* kActiveInterfaceOID = "1.3.6.1.4.1.32473.2.4.4.1240.1.2.0";

private:
    struct RecordThread {
        std::string key;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void startTest(const Value& device);
    bool doesMatchedModel(const Value& device, const std::atomic<bool>* stop);
    void reapLocked();

    Value mModelList_;
    QVWirelessEnvironment environment_;
    std::shared_ptr<QVBonjourSearch> mBonjourSearch_;

    std::mutex threadsMutex_;
    std::vector<RecordThread> threads_;
    // One per browsing: set when that browsing ends.
    std::shared_ptr<std::atomic<bool>> stop_;
};

class QVMachineWiFiSetter {
public:
    // None when name, authentication or encryption is missing or the
    // check refuses them ("! Error : Setting AP information.").
    static std::unique_ptr<QVMachineWiFiSetter> initWithSSID(std::optional<std::string_view> ssid,
                                                             std::optional<std::string_view> authenticationTypeKey,
                                                             std::optional<std::string_view> encryptionTypeKey,
                                                             std::optional<std::string_view> networkKey,
                                                             QVWirelessEnvironment environment = {});
    ~QVMachineWiFiSetter();
    QVMachineWiFiSetter(const QVMachineWiFiSetter&) = delete;
    QVMachineWiFiSetter& operator=(const QVMachineWiFiSetter&) = delete;

    bool setAccessPointInfromationWithSSID(std::optional<std::string_view> ssid,
                                           std::optional<std::string_view> authenticationTypeKey,
                                           std::optional<std::string_view> encryptionTypeKey,
                                           std::optional<std::string_view> networkKey);

    // On a worker thread, never on the main loop's: the whole setting.
    bool setupMachineWiFiSetting(const Value& modelNames, int timeoutSeconds);
    // Any thread: the setting ends with false at its next step (the wait
    // for the machine, or the next request; one under way runs out).
    void cancel() { cancelled_.store(true); }
    bool cancelled() const { return cancelled_.load(); }
    // The community, the machine's address and the two values read from it.
    bool getAndSetMachineInformation(const Value& modelNames, int timeoutSeconds);
    // Waits for a machine in setup mode, at most `timeoutSeconds`.
    void startSetMachineIPAddress(const Value& modelNames, int timeoutSeconds);
    void setDetectedMachineIPAddress(const Notification& notice);

    bool setupMachineWiFiOptionSetting();
    bool setupMachineAccessPointNetworkSetting();
    bool setupMachineTCPIPSetting();
    bool setupMachineWiFiSettingTrunON();
    bool setupWLANReportTrunON();

    // The key's bytes combined with the key table; none beyond 72 bytes.
    static std::optional<Value::Bytes> encryptKeyDataToQKXT(std::string_view key);
    // Two hexadecimal digits (either case) per byte, then as above; none
    // for an odd length or another character.
    static std::optional<Value::Bytes> encryptHexKeyDataToQKXT(std::string_view hexKey);

    // Each read and written whole, from any thread.
    std::string targetSSID() const;
    void setTargetSSID(std::string v);
    std::int64_t targetAuthType() const;
    void setTargetAuthType(std::int64_t v);
    std::int64_t targetEncryptType() const;
    void setTargetEncryptType(std::int64_t v);
    std::string targetNetworkKey() const;
    void setTargetNetworkKey(std::string v);
    std::int64_t targetNetworkKeyWEPSizeType() const;
    void setTargetNetworkKeyWEPSizeType(std::int64_t v);
    std::int64_t targetNetworkKeyWEPEncodeType() const;
    void setTargetNetworkKeyWEPEncodeType(std::int64_t v);
    std::optional<std::string> machineIPAddress() const;
    void setMachineIPAddress(std::optional<std::string> v);
    Value machineMACAddress() const;
    void setMachineMACAddress(Value v);
    Value multiIFTypeWLancsIndex() const;
    void setMultiIFTypeWLancsIndex(Value v);

private:
    explicit QVMachineWiFiSetter(QVWirelessEnvironment environment);
    void onMainThread(const std::function<void()>& work);
    bool set(std::string_view objectID, const Value& value);

    QVWirelessEnvironment environment_;
    mutable std::mutex mutex_;
    std::string targetSSID_;
    std::int64_t targetAuthType_ = 0;
    std::int64_t targetEncryptType_ = 0;
    std::string targetNetworkKey_;
    std::int64_t targetNetworkKeyWEPSizeType_ = 0;
    std::int64_t targetNetworkKeyWEPEncodeType_ = 0;
    std::optional<std::string> machineIPAddress_;
    Value machineMACAddress_;
    Value multiIFTypeWLancsIndex_;

    // Only the setup's own thread touches it.
    std::optional<QVWizardCommunityHold> hold_;
    std::atomic<bool> cancelled_{false};
};

}  // namespace qv::airwizard
