#include "qv/onboarder/SystemServices.h"

#include "qv/Bundle.h"
#include "qv/Process.h"
#include "qv/discovery/QVDevice.h"
#include "qv/media/CommonMessage.h"
#include "qv/media/QVCD.h"
#include "qv/onboarder/DeviceSetup.h"
#include "qv/onboarder/FirmUpdateView.h"
#include "qv/onboarder/SetupCompleteView.h"
#include "qv/onboarder/SupportView.h"
#include "qv/setup/QVDeviceSetting.h"
#include "qv/setup/QVInstModel.h"
#include "qv/setup/QVLogController.h"
#include "qv/usb/QVUSBWatcher.h"

#include <filesystem>
#include <mutex>
#include <thread>

namespace qv::onboarder {

QVUsbWatcher::~QVUsbWatcher() { stop(); }

bool QVUsbWatcher::start(Callback added, Callback removed) {
    stop();
    auto toRecord = [](const Callback& cb) {
        return [cb](const QVUSBDeviceRecord& r) {
            // A machine without manufacturer, model or URI is not reported.
            if (r.manufacturer.empty() || r.model.empty() || r.deviceURI.empty()) return 0;
            cb(QVDevice::initWithUsbMFG(r.manufacturer, r.model, r.deviceURI));
            return 0;
        };
    };
    running_ = QVUSBStartDeviceNotification({toRecord(added), toRecord(removed)}, loop_) == 0;
    return running_;
}

void QVUsbWatcher::stop() {
    if (!running_) return;
    running_ = false;
    QVUSBStopDeviceNotification();
    // The next start reports every connected machine afresh.
    QVUSBDeviceListFree(QVUSBWatchedDevices());
}

OnboarderRealSystem::OnboarderRealSystem(RunLoop& loop) : loop_(loop) {}
OnboarderRealSystem::~OnboarderRealSystem() { *alive_ = false; }

Value OnboarderRealSystem::cdInfo() { return QVCD::initWithCDInfo(); }
Value OnboarderRealSystem::modelInfo(std::string_view name) { return QVModel::initWithName(name); }

std::optional<Value> OnboarderRealSystem::readHandOff() {
    if (!QVInstModel::isExistsInstmodelFile()) return std::nullopt;
    const auto file = QVInstModel::instmodelPlistURL();
    auto stored = Value::readPlistFile(file);
    if (!stored || !stored->isDict()) return std::nullopt;  // unreadable counts as absent
    return QVInstModel::initWithInstmodel(file);
}

Value OnboarderRealSystem::handOffToDevice(const Value& handOff) {
    return QVInstModel::changeQVInstModelToQVDevice(handOff);
}
bool OnboarderRealSystem::handOffExists() { return QVInstModel::isExistsInstmodelFile(); }

void OnboarderRealSystem::deleteHandOff() {
    std::error_code ec;
    std::filesystem::remove(QVInstModel::instmodelPlistURL(), ec);
}

std::string OnboarderRealSystem::vendorName() { return QVInstModel::getPlistVenderName(); }
bool OnboarderRealSystem::isTesting() { return QVTestControllerClient::isTesting(); }

std::string OnboarderRealSystem::bundleName() {
    auto bundle = Bundle::mainBundle();
    std::string name = bundle ? bundle->objectForInfoKey("CFBundleName").asString() : std::string();
    return name.empty() ? "Onboarder" : name;
}

std::string OnboarderRealSystem::text(std::string_view key, std::string_view fallback) {
    return CommonMessage::localizedStringForKey(key, fallback);
}

std::string OnboarderRealSystem::mediaImagePath(std::string_view fileName) {
    const std::string folder = CommonMessage::convertRelativePathToFullPath("MacResources/Images");
    if (folder.empty()) return {};
    return folder + "/" + std::string(fileName);
}

bool OnboarderRealSystem::doseExistSupportAPP() { return QVCD::doseExistSupportAPP(); }
bool OnboarderRealSystem::doesExistScannerSetupTool() { return DeviceSetup::doesExistScannerSetupTool(); }
void OnboarderRealSystem::customSetupPrinter() { DeviceSetup::customSetupPrinter(); }
void OnboarderRealSystem::customSetupScanner() { DeviceSetup::customSetupScanner(); }
void OnboarderRealSystem::launchDoorkeep() { DeviceSetup::launchDoorkeep(); }
void OnboarderRealSystem::launchPrinterBrowser() { DeviceSetup::launchPrinterBrowser(); }

int OnboarderRealSystem::sendScanKey(bool setName, const std::string& name, const Value& device) {
    return ScanToView::sendScanKey(setName, name, device);
}

void OnboarderRealSystem::addToDock() { SetupCompleteView::addToDock(); }

void OnboarderRealSystem::sendQOCServerSetting(const Value& device, bool check, std::function<void()> done) {
    auto alive = alive_;
    RunLoop* loop = &loop_;
    std::thread([alive, loop, device, check, done = std::move(done)] {
        QVDeviceSetting::sendQOCServerSetting(device, check);
        if (*alive)
            loop->post([alive, done] {
                if (*alive) done();
            });
    }).detach();
}

void OnboarderRealSystem::checkFirmUpdate(const Value& device, std::function<void(std::optional<std::string>)> done) {
    // The check sends nothing and answers at once, so it runs on the main
    // loop, where the check controller's notifications live.
    auto alive = alive_;
    RunLoop* loop = &loop_;
    loop_.post([alive, loop, device, done = std::move(done)] {
        if (!*alive) return;
        auto url = FirmUpdateView::shouldFirmUpdate(device, *loop);
        if (*alive) done(std::move(url));
    });
}

void OnboarderRealSystem::getSerialNumber(const Value& device, std::function<void(std::optional<std::string>)> done) {
    auto alive = alive_;
    RunLoop* loop = &loop_;
    std::thread([alive, loop, device, done = std::move(done)] {
        // The job-language reply buffer and the SNMP counters are
        // process-wide: one request at a time, in the order asked.
        static std::mutex one;
        std::optional<std::string> serial;
        {
            std::lock_guard lock(one);
            if (*alive) serial = SupportStepView::getSerialNumber(device);
        }
        if (*alive)
            loop->post([alive, done, serial] {
                if (*alive) done(serial);
            });
    }).detach();
}

bool OnboarderRealSystem::logAgreement() { return QVLogAgreement::logAgrement("WelcomerMac"); }
bool OnboarderRealSystem::isTrackingAllowed() { return QVLogController::sharedController().isTrackingAllowed(); }

void OnboarderRealSystem::setTracking(bool baseURLDeployment, bool allowed) {
    auto& log = QVLogController::sharedController();
    log.setIsQFirstBaseURLDeployment(baseURLDeployment);
    log.setIsTrackingAllowed(allowed);
}

void OnboarderRealSystem::setupLog(std::string_view appName, std::string_view) {
    QVLogController::sharedController().setupWithAppNameKey(appName, nullptr);
}

void OnboarderRealSystem::usageEvent(const Value& event) {
    auto& log = QVLogController::sharedController();
    log.sendQFirstEventWithDictionary(event);
    log.forceUploadQFirst();
}

void OnboarderRealSystem::openURL(const std::string& url) {
    if (!url.empty()) Process::openURL(url);
}

std::optional<std::string> OnboarderRealSystem::FAQParamator(std::string_view key) {
    const Value param = QVFAQURL::FAQParamator(key);
    if (!param.isString() || param.asString().empty()) return std::nullopt;
    return param.asString();
}

std::string OnboarderRealSystem::makeFAQ_URL(const std::optional<std::string>& param,
                                             const std::optional<std::string>& modelCode) {
    return QVFAQURL::makeFAQ_URL(param, modelCode);
}

}  // namespace qv::onboarder
