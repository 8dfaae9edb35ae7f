#include "qv/airwizard/QVWiFiSetterController.h"

namespace qv::airwizard {

QVSetupNetwork QVSetupNetwork::fromSettings() { return builtIn(); }

const QVSetupNetwork& QVSetupNetwork::builtIn() {
    static const QVSetupNetwork network{};
    return network;
}

std::unique_ptr<QVMacWiFiSetter> QVMacWiFiSetter::initWithMacWiFiSSID(std::optional<std::string>,
                                                                      std::optional<std::string>,
                                                                      std::shared_ptr<qv::wlan::WlanBackend>,
                                                                      QVSetupNetwork, QVWirelessEnvironment) {
    return nullptr;
}

bool QVMacWiFiSetter::serchMachine(int) { return false; }
bool QVMacWiFiSetter::connectToMachine() { return false; }
bool QVMacWiFiSetter::revertConnection() { return false; }
bool QVMacWiFiSetter::serchAccessPointWithPoolingTime(int, const std::string&) { return false; }
bool QVMacWiFiSetter::serchAccessPointWithSSID(const std::string&) { return false; }
bool QVMacWiFiSetter::connectToAccessPointWithSSID(const std::string&, const std::string&) { return false; }
bool QVMacWiFiSetter::connectWithPoolingTime(int, const std::string&, const std::string&) { return false; }
bool QVMacWiFiSetter::sleepUnlessCancelled(double) { return false; }

QVWiFiSetterController::QVWiFiSetterController(std::shared_ptr<qv::wlan::WlanBackend> wlan, NotificationCenter& center,
                                               RunLoop& mainLoop, QVWirelessEnvironment environment)
    : wlan_(std::move(wlan)),
      center_(center),
      mainLoop_(mainLoop),
      environment_(environment),
      alive_(std::make_shared<std::atomic<bool>>(true)) {}

QVWiFiSetterController::~QVWiFiSetterController() { stopForExit(); }

void QVWiFiSetterController::setMacWiFiSetting(const Value&) {}
void QVWiFiSetterController::startSynchronizeMachineWiFiSettingThread(const Value&) {}
void QVWiFiSetterController::setStopSerchFlg(bool) {}
void QVWiFiSetterController::stopForExit() { joinWorker(); }
void QVWiFiSetterController::synchronizeMachineWiFiSetting(const Value&) {}
std::shared_ptr<QVMacWiFiSetter> QVWiFiSetterController::mMacWiFiSetter() const { return mMacWiFiSetter_; }
void QVWiFiSetterController::setMMacWiFiSetter(std::shared_ptr<QVMacWiFiSetter> s) { mMacWiFiSetter_ = std::move(s); }
std::shared_ptr<QVMachineSetting> QVWiFiSetterController::mMachineWiFiSetter() const { return mMachineWiFiSetter_; }
void QVWiFiSetterController::setMMachineWiFiSetter(std::shared_ptr<QVMachineSetting> s) {
    mMachineWiFiSetter_ = std::move(s);
}
bool QVWiFiSetterController::workerRunning() const { return false; }
void QVWiFiSetterController::setMachineSettingFactory(QVMachineSettingFactory f) { machineFactory_ = std::move(f); }
void QVWiFiSetterController::postNotice(const char*, bool) {}
void QVWiFiSetterController::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace qv::airwizard
