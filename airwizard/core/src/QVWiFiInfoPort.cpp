#include "qv/airwizard/QVWiFiInfoPort.h"

namespace qv::airwizard {

QVWiFiInfoPort::QVWiFiInfoPort(std::shared_ptr<QVWiFiInfoController> controller, bool debugNetKeyFlg)
    : controller_(std::move(controller)), debugNetKeyFlg_(debugNetKeyFlg) {}

Value QVWiFiInfoPort::getWiFiSettingsForNJU() {
    std::lock_guard lock(mutex_);
    return controller_->getWiFiSettingsForNJU();
}

bool QVWiFiInfoPort::getWiFiSettingsForKTRV(const std::optional<std::string>&) {
    std::lock_guard lock(mutex_);
    return controller_->getWiFiSettingsForKTRV(debugNetKeyFlg_);
}

Value QVWiFiInfoPort::gotWiFiInfoDict() {
    std::lock_guard lock(mutex_);
    return controller_->wifiInfoOfMac()->gotWiFiInfoDict();
}

bool QVWiFiInfoPort::removeWiFiInfoFile() {
    std::lock_guard lock(mutex_);
    return controller_->wifiInfoFile()->removeWiFiInfoFile();
}

}  // namespace qv::airwizard
