#include "qv/airwizard/QVMachineWiFiSetter.h"

#include "qv/airwizard/QVWirelessNetUtility.h"
#include "qv/discovery/QVDevice.h"

#include <chrono>

namespace qv::airwizard {

namespace {

constexpr auto kSettleWait = std::chrono::seconds(10);
constexpr auto kTryPause = std::chrono::seconds(3);
constexpr int kActiveInterfaceTries = 10;
constexpr std::int64_t kSetupModeInterface = 2;

// What makes two reports the same record: its device URI, else its name.
std::string recordKey(const Value& device) {
    std::string key = device.getString(qv::device_key::kDeviceURI);
    return key.empty() ? device.getString(qv::device_key::kDisplayName) : key;
}

}  // namespace

deviceObserverOfWLANWizard::deviceObserverOfWLANWizard(Value modelList, QVWirelessEnvironment environment)
    : mModelList_(modelList.isArray() ? std::move(modelList) : Value::array()),
      environment_(environment),
      stop_(std::make_shared<std::atomic<bool>>(true)) {}

deviceObserverOfWLANWizard::~deviceObserverOfWLANWizard() {
    if (mBonjourSearch_) mBonjourSearch_->stopBrowsing();
    stop_->store(true);
    waitForRecordThreads();
}

void deviceObserverOfWLANWizard::startBrowsing() {
    stopBrowsing();
    {
        std::lock_guard lock(threadsMutex_);
        stop_ = std::make_shared<std::atomic<bool>>(false);
    }
    mBonjourSearch_ = std::make_shared<QVBonjourSearch>();
    mBonjourSearch_->addQVDeviceObserver(shared_from_this());
    mBonjourSearch_->startBrowsing();
}

void deviceObserverOfWLANWizard::stopBrowsing() {
    if (mBonjourSearch_) {
        auto search = std::move(mBonjourSearch_);
        mBonjourSearch_.reset();
        search->stopBrowsing();
        search->removeQVDeviceObserver(shared_from_this());
    }
    std::lock_guard lock(threadsMutex_);
    stop_->store(true);
}

void deviceObserverOfWLANWizard::refreshBrowsing() {
    stopBrowsing();
    startBrowsing();
}

void deviceObserverOfWLANWizard::waitForRecordThreads() {
    std::vector<RecordThread> threads;
    {
        std::lock_guard lock(threadsMutex_);
        threads = std::move(threads_);
        threads_.clear();
    }
    for (auto& t : threads)
        if (t.thread.joinable()) t.thread.join();
}

std::size_t deviceObserverOfWLANWizard::runningRecordThreads() {
    std::lock_guard lock(threadsMutex_);
    reapLocked();
    return threads_.size();
}

void deviceObserverOfWLANWizard::reapLocked() {
    for (auto it = threads_.begin(); it != threads_.end();) {
        if (it->done->load()) {
            it->thread.join();
            it = threads_.erase(it);
        } else {
            ++it;
        }
    }
}

void deviceObserverOfWLANWizard::addQVDevice(const Value& device) { startTest(device); }

void deviceObserverOfWLANWizard::updateQVDevice(const Value& device) { startTest(device); }

void deviceObserverOfWLANWizard::removeQVDevice(const Value& device) {
    NotificationCenter::defaultCenter().post(kRemoveDBDeviceNotification, this, {{kDeviceUserInfoKey, device}});
}

void deviceObserverOfWLANWizard::addQVDeviceNotification(const Notification& notice) {
    if (const auto* device = notice.get<Value>(kDeviceUserInfoKey)) addQVDevice(*device);
}

void deviceObserverOfWLANWizard::removeQVDeviceNotification(const Notification& notice) {
    if (const auto* device = notice.get<Value>(kDeviceUserInfoKey)) removeQVDevice(*device);
}

void deviceObserverOfWLANWizard::startTest(const Value& device) {
    std::lock_guard lock(threadsMutex_);
    reapLocked();
    if (stop_->load()) return;
    const std::string key = recordKey(device);
    // A machine is reported again by every browser and on every change: one
    // test of it at a time is enough.
    for (const auto& t : threads_)
        if (t.key == key) return;
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop = stop_;
    std::thread thread([this, device, done, stop] {
        doesMatchedModel(device, stop.get());
        done->store(true);
    });
    threads_.push_back({key, std::move(thread), std::move(done)});
}

bool deviceObserverOfWLANWizard::doesMatchedModel(const Value& device) {
    const std::atomic<bool> never{false};
    return doesMatchedModel(device, &never);
}

bool deviceObserverOfWLANWizard::doesMatchedModel(const Value& device, const std::atomic<bool>* stop) {
    const Value& addresses = device[qv::device_key::kIPAddressList];
    if (addresses.size() == 0 || !addresses.at(0).isString()) return false;
    const std::string address = addresses.at(0).asString();
    const std::string model =
        device.getString(qv::device_key::kUsbMFG) + " " + device.getString(qv::device_key::kUsbMDL);
    qv::Clock& clock = environment_.clockOrSystem();
    QVWirelessNetUtility utility(clock, stop);
    for (const auto& name : mModelList_.asArray()) {
        if (!name.isString() || name.asString() != model) continue;
        if (!sleepUnlessStopped(clock, kSettleWait, stop)) return false;
        // The machine has a link-local address on its own setup network.
        if (!address.starts_with("169.")) continue;
        for (int attempt = 0; attempt < kActiveInterfaceTries; ++attempt) {
            if (stop->load()) return false;
            std::uint8_t connectionError = 0;
            const Value active =
                utility.getDeviceInformationWithObjectID(kActiveInterfaceOID, 1, address, &connectionError);
            if (connectionError == 0) {
                if (active.isInt() && active.asInt() == kSetupModeInterface && !stop->load())
                    NotificationCenter::defaultCenter().post(kAddDBDeviceNotification, this,
                                                             {{kDeviceUserInfoKey, device}});
                break;
            }
            if (attempt + 1 < kActiveInterfaceTries && !sleepUnlessStopped(clock, kTryPause, stop)) return false;
        }
    }
    return false;
}

}  // namespace qv::airwizard
