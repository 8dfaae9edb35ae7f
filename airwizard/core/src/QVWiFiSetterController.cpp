#include "qv/airwizard/QVWiFiSetterController.h"

#include "qv/Settings.h"
#include "qv/airwizard/WizardLog.h"

#include <algorithm>
#include <chrono>

namespace qv::airwizard {

namespace {

constexpr std::size_t kSetupNameLength = 32;
constexpr std::size_t kSetupKeyLength = 13;
// How long the computer tries to join its own network again.
constexpr int kJoinBackSeconds = 30;
constexpr int kJoinPasses = 3;
// Sleeps are cut into steps this long so that a cancel is seen soon.
constexpr auto kSleepStep = std::chrono::milliseconds(250);

bool isSetupName(const std::string& s) {
    return s.size() == kSetupNameLength &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

bool isSetupKey(const std::string& s) {
    return s.size() == kSetupKeyLength && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

Clock::duration secondsOf(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

std::optional<std::string> text(const Value& settings, std::string_view key) {
    const Value* v = settings.find(key);
    if (v == nullptr || !v->isString()) return std::nullopt;
    return v->asString();
}

// The machine's side through QVMachineWiFiSetter.
class MachineWiFiSetting final : public QVMachineSetting {
public:
    explicit MachineWiFiSetting(std::unique_ptr<QVMachineWiFiSetter> setter) : setter_(std::move(setter)) {}
    bool setupMachineWiFiSetting(const Value& modelNames, int timeoutSeconds) override {
        return setter_->setupMachineWiFiSetting(modelNames, timeoutSeconds);
    }
    void cancel() override { setter_->cancel(); }

private:
    std::unique_ptr<QVMachineWiFiSetter> setter_;
};

std::shared_ptr<QVMachineSetting> makeMachineSetting(const Value& settings, QVWirelessEnvironment environment) {
    auto setter =
        QVMachineWiFiSetter::initWithSSID(text(settings, "SSID"), text(settings, "Authentication"),
                                          text(settings, "Encryption"), text(settings, "KeyMaterial"), environment);
    if (!setter) return nullptr;
    return std::make_shared<MachineWiFiSetting>(std::move(setter));
}

}  // namespace

// ---------------------------------------------------------------------------
// The setup network

const QVSetupNetwork& QVSetupNetwork::builtIn() {
    // Must equal what the machines' setup mode opens.
    static const QVSetupNetwork network{"QuorvelSetupMode-3F81C0A6D2E4B97", "Qv5etup7Mode2"};
    return network;
}

QVSetupNetwork QVSetupNetwork::fromSettings() {
    const QVSetupNetwork& d = builtIn();
    QVSetupNetwork n;
    n.name = qv::Settings::get(kAirwizardSettingsIdentifier, kSetupNetworkNameSetting, Value(d.name)).asString();
    n.key = qv::Settings::get(kAirwizardSettingsIdentifier, kSetupNetworkKeySetting, Value(d.key)).asString();
    if (!isSetupName(n.name)) {
        log("! The setup network's name in the settings is not 32 ASCII characters: the built-in one is used");
        n.name = d.name;
    }
    if (!isSetupKey(n.key)) {
        log("! The setup network's key in the settings is not 13 letters and digits: the built-in one is used");
        n.key = d.key;
    }
    return n;
}

// ---------------------------------------------------------------------------
// The computer's side

std::unique_ptr<QVMacWiFiSetter> QVMacWiFiSetter::initWithMacWiFiSSID(std::optional<std::string> ssid,
                                                                      std::optional<std::string> networkKey,
                                                                      std::shared_ptr<qv::wlan::WlanBackend> wlan,
                                                                      QVSetupNetwork setupNetwork,
                                                                      QVWirelessEnvironment environment) {
    std::unique_ptr<QVMacWiFiSetter> s(new QVMacWiFiSetter());
    s->wlan_ = std::move(wlan);
    s->setupNetwork_ = std::move(setupNetwork);
    s->environment_ = environment;
    const bool complete = ssid.has_value() && networkKey.has_value();
    s->MacWiFiSSID_ = std::move(ssid);
    s->MacWiFiNetworkKey_ = std::move(networkKey);
    if (complete) {
        std::optional<std::string> ifname;
        if (s->wlan_) ifname = qv::wlan::defaultInterface(*s->wlan_);
        if (!ifname) {
            log("Machintosh is not supported Airport");
            return nullptr;
        }
        s->myCWInterface_ = std::move(ifname);
    }
    return s;
}

bool QVMacWiFiSetter::sleepUnlessCancelled(double seconds) {
    Clock& clock = environment_.clockOrSystem();
    Clock::duration left = secondsOf(seconds);
    while (left > Clock::duration::zero()) {
        if (cancelled()) return false;
        const Clock::duration d = std::min<Clock::duration>(left, kSleepStep);
        clock.sleep(d);
        left -= d;
    }
    return !cancelled();
}

bool QVMacWiFiSetter::serchMachine(int seconds) { return serchAccessPointWithPoolingTime(seconds, setupNetwork_.name); }

bool QVMacWiFiSetter::connectToMachine() { return connectToAccessPointWithSSID(setupNetwork_.name, setupNetwork_.key); }

bool QVMacWiFiSetter::serchAccessPointWithSSID(const std::string& ssid) {
    if (!wlan_ || !myCWInterface_) return false;
    std::vector<qv::wlan::Network> found;
    if (wlan_->scan(*myCWInterface_, ssid, found) != qv::wlan::WlanStatus::Ok) return false;
    const bool seen = std::any_of(found.begin(), found.end(), [&](const auto& n) { return n.ssid == ssid; });
    // A pause that began during the scan wins: the user is deciding.
    return seen && !stopSerchFlg();
}

bool QVMacWiFiSetter::serchAccessPointWithPoolingTime(int seconds, const std::string& targetSSID) {
    Clock& clock = environment_.clockOrSystem();
    Clock::time_point start = clock.now();
    const Clock::duration limit = std::chrono::seconds(std::max(seconds, 0));
    for (;;) {
        // Paused time does not count: the start moves along with it.
        while (stopSerchFlg()) {
            if (cancelled()) return false;
            start = clock.now();
            if (!sleepUnlessCancelled(1)) return false;
        }
        if (cancelled()) return false;
        if (serchAccessPointWithSSID(targetSSID)) return true;
        if (clock.now() - start >= limit) return false;
        if (!sleepUnlessCancelled(1)) return false;
    }
}

bool QVMacWiFiSetter::join(const std::string& ssid, const std::string& networkKey, bool setupNetwork) {
    if (!wlan_ || !myCWInterface_) return false;
    for (int pass = 0; pass < kJoinPasses; ++pass) {
        if (setupNetwork && cancelled()) return false;
        std::vector<qv::wlan::Network> found;
        if (wlan_->scan(*myCWInterface_, ssid, found) != qv::wlan::WlanStatus::Ok) continue;
        for (const auto& network : found) {
            if (network.ssid != ssid) continue;
            if (setupNetwork) {
                if (cancelled()) return false;
                leftOwnNetwork_.store(true);
            }
            if (wlan_->associate(*myCWInterface_, network, networkKey) == qv::wlan::WlanStatus::Ok) return true;
        }
    }
    return false;
}

bool QVMacWiFiSetter::connectToAccessPointWithSSID(const std::string& ssid, const std::string& networkKey) {
    return join(ssid, networkKey, ssid == setupNetwork_.name);
}

bool QVMacWiFiSetter::connectWithPoolingTime(int seconds, const std::string& targetSSID,
                                             const std::string& networkKey) {
    Clock& clock = environment_.clockOrSystem();
    const Clock::time_point start = clock.now();
    const Clock::duration limit = std::chrono::seconds(std::max(seconds, 0));
    // Joining back is never cut short by a cancel: it is what an exit waits for.
    while (!join(targetSSID, networkKey, false)) {
        if (clock.now() - start >= limit) return false;
        clock.sleep(std::chrono::seconds(1));
    }
    return true;
}

bool QVMacWiFiSetter::revertConnection() {
    if (!MacWiFiSSID_) return false;
    if (wlan_ && myCWInterface_) wlan_->disassociate(*myCWInterface_);
    return connectWithPoolingTime(kJoinBackSeconds, *MacWiFiSSID_, MacWiFiNetworkKey_.value_or(std::string()));
}

// ---------------------------------------------------------------------------
// The driver and its worker

QVWiFiSetterController::QVWiFiSetterController(std::shared_ptr<qv::wlan::WlanBackend> wlan, NotificationCenter& center,
                                               RunLoop& mainLoop, QVWirelessEnvironment environment)
    : wlan_(std::move(wlan)),
      center_(center),
      mainLoop_(mainLoop),
      environment_(environment),
      setupNetwork_(QVSetupNetwork::fromSettings()),
      machineFactory_(makeMachineSetting),
      gate_(std::make_shared<Gate>()) {}

QVWiFiSetterController::~QVWiFiSetterController() {
    stopForExit();
    gate_->alive = false;
}

void QVWiFiSetterController::setMachineSettingFactory(QVMachineSettingFactory factory) {
    machineFactory_ = factory ? std::move(factory) : QVMachineSettingFactory(makeMachineSetting);
}

void QVWiFiSetterController::setMacWiFiSetting(const Value& settings) {
    if (!settings.isDict()) return;
    // Both get the computer's current network, as read.
    std::shared_ptr<QVMacWiFiSetter> mac = QVMacWiFiSetter::initWithMacWiFiSSID(
        text(settings, "SSID"), text(settings, "KeyMaterial"), wlan_, setupNetwork_, environment_);
    std::shared_ptr<QVMachineSetting> machine = machineFactory_(settings, environment_);
    std::lock_guard lock(mutex_);
    mMacWiFiSetter_ = std::move(mac);
    mMachineWiFiSetter_ = std::move(machine);
}

std::shared_ptr<QVMacWiFiSetter> QVWiFiSetterController::mMacWiFiSetter() const {
    std::lock_guard lock(mutex_);
    return mMacWiFiSetter_;
}

void QVWiFiSetterController::setMMacWiFiSetter(std::shared_ptr<QVMacWiFiSetter> setter) {
    std::lock_guard lock(mutex_);
    mMacWiFiSetter_ = std::move(setter);
}

std::shared_ptr<QVMachineSetting> QVWiFiSetterController::mMachineWiFiSetter() const {
    std::lock_guard lock(mutex_);
    return mMachineWiFiSetter_;
}

void QVWiFiSetterController::setMMachineWiFiSetter(std::shared_ptr<QVMachineSetting> setter) {
    std::lock_guard lock(mutex_);
    mMachineWiFiSetter_ = std::move(setter);
}

bool QVWiFiSetterController::workerRunning() const {
    const WorkerState s = state_.load();
    return s != WorkerState::Idle && s != WorkerState::Ended;
}

void QVWiFiSetterController::setStopSerchFlg(bool stop) {
    std::lock_guard lock(mutex_);
    if (mMacWiFiSetter_) mMacWiFiSetter_->setStopSerchFlg(stop);
    if (runMac_ && runMac_ != mMacWiFiSetter_) runMac_->setStopSerchFlg(stop);
}

void QVWiFiSetterController::startSynchronizeMachineWiFiSettingThread(const Value& modelNames) {
    if (gate_->exiting) return;
    std::lock_guard workerLock(workerMutex_);
    if (workerRunning()) {
        log("! The automatic setup is already running");
        return;
    }
    // The last run has posted its end and is only returning.
    if (worker_.joinable()) worker_.join();
    {
        std::lock_guard lock(mutex_);
        runMac_ = mMacWiFiSetter_;
        runMachine_ = mMachineWiFiSetter_;
    }
    state_ = WorkerState::Searching;
    worker_ = std::thread([this, modelNames] { synchronizeMachineWiFiSetting(modelNames); });
}

void QVWiFiSetterController::synchronizeMachineWiFiSetting(const Value& modelNames) {
    std::shared_ptr<QVMacWiFiSetter> mac;
    std::shared_ptr<QVMachineSetting> machine;
    {
        std::lock_guard lock(mutex_);
        mac = runMac_ ? runMac_ : mMacWiFiSetter_;
        machine = runMachine_ ? runMachine_ : mMachineWiFiSetter_;
    }
    const auto exiting = [this] { return gate_->exiting.load(); };

    state_ = WorkerState::Searching;
    const bool seen = mac && mac->serchMachine(kSearchSeconds);
    if (exiting()) {
        state_ = WorkerState::Ended;
        return;
    }
    postNotice(kMachineSerchEnd, seen);
    if (!seen) {
        state_ = WorkerState::Ended;
        return;
    }

    state_ = WorkerState::Joining;
    const bool joined = mac->connectToMachine();
    bool result = false;
    // A failed join has already dropped the computer's own network (the
    // wireless stack leaves it before it associates), and so has an exit
    // during the join: both still take the computer home.
    if (joined || mac->leftOwnNetwork()) {
        if (joined && !exiting()) {
            state_ = WorkerState::SettingMachine;
            result = machine && machine->setupMachineWiFiSetting(modelNames, kSettingSeconds);
        }
        state_ = WorkerState::JoiningBack;
        if (!mac->revertConnection()) log("! Revert connection Error");
    }
    if (!exiting()) postNotice(kWiFiSettingEnd, result);
    state_ = WorkerState::Ended;
}

void QVWiFiSetterController::stopForExit() {
    gate_->exiting = true;
    {
        std::lock_guard lock(mutex_);
        for (const auto& mac : {runMac_, mMacWiFiSetter_})
            if (mac) mac->cancel();
        for (const auto& machine : {runMachine_, mMachineWiFiSetter_})
            if (machine) machine->cancel();
    }
    joinWorker();
}

void QVWiFiSetterController::postNotice(const char* name, bool value) {
    std::shared_ptr<Gate> gate = gate_;
    NotificationCenter* center = &center_;
    std::string notice = name;
    mainLoop_.post([gate, center, notice, value] {
        if (!gate->alive || gate->exiting) return;
        center->post(notice, value);
    });
}

void QVWiFiSetterController::joinWorker() {
    std::lock_guard lock(workerMutex_);
    if (worker_.joinable()) worker_.join();
}

}  // namespace qv::airwizard
