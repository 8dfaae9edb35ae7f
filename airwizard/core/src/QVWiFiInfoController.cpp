#include "qv/airwizard/QVWiFiInfoController.h"

namespace qv::airwizard {

std::shared_ptr<QVWiFiInfoController> QVWiFiInfoController::initWithWirelessWizInfo(
    const std::optional<QVWiFiInfoConfig>& config, std::shared_ptr<QVWiFiInfoFileWriter> wifiInfoFile,
    std::shared_ptr<wlan::WlanBackend> backend) {
    if (!config || !wifiInfoFile) return nullptr;
    if (!backend) backend = wlan::openWlan();
    if (!backend) return nullptr;
    auto ap = QVWiFiInfoOfAP::initWirelessWizInfo(config);
    if (!ap) return nullptr;
    auto controller = std::make_shared<QVWiFiInfoController>();
    controller->wifiInfoOfMac_ = std::make_shared<QVWiFiInfoOfMac>(std::move(backend));
    controller->wifiInfoOfAP_ = std::move(ap);
    controller->wifiInfoFile_ = std::move(wifiInfoFile);
    return controller;
}

// The wizard's minimum macOS release has no counterpart here: every system
// we run on is new enough, so the settings are always read.
Value QVWiFiInfoController::getWiFiSettingsForNJU() { return wifiInfoOfMac_->getWiFiInformationForWLANAssistant(); }

bool QVWiFiInfoController::getWiFiSettingsForKTRV(bool debugNetKeyFlg) {
    if (wifiInfoFile_->checkExistWiFiInfoFile() && !wifiInfoFile_->removeWiFiInfoFile()) return false;
    Value settings = wifiInfoOfMac_->getWiFiInformationForKTRV();
    if (!settings.isNone()) return wifiInfoFile_->saveWiFiInfoFile(settings, debugNetKeyFlg);
    if (wifiInfoOfMac_->targetNetworkDeviceName()) return false;
    wifiInfoOfAP_->getWiFiInfoFromAP();
    return wifiInfoFile_->checkExistWiFiInfoFile();
}

}  // namespace qv::airwizard
