#pragma once
// The computer's wireless settings as the wizard's flow asks for them
// (WiFiInfoPort): the settings reader over platform/wlan, with the
// wireless-settings file as its writer. The flow calls it off the main
// thread; the reader keeps what it read last between calls, so one call
// runs at a time.

#include "qv/Value.h"
#include "qv/airwizard/QVWiFiInfoController.h"
#include "qv/airwizard/WizardPorts.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::airwizard {

class QVWiFiInfoPort final : public WiFiInfoPort {
public:
    // `controller` must not be null.
    explicit QVWiFiInfoPort(std::shared_ptr<QVWiFiInfoController> controller, bool debugNetKeyFlg = false);

    Value getWiFiSettingsForNJU() override;
    // The file goes where the reader's writer was made for (the
    // configuration's path, the one the tool reads); `wifiInfoPath` is that
    // same path and is not taken a second time.
    bool getWiFiSettingsForKTRV(const std::optional<std::string>& wifiInfoPath) override;
    // The settings last read, with the computer's current network name.
    Value gotWiFiInfoDict() override;

    // Removes the wireless-settings file, so no key stays behind the wizard.
    bool removeWiFiInfoFile();

    const std::shared_ptr<QVWiFiInfoController>& controller() const { return controller_; }

private:
    std::mutex mutex_;
    std::shared_ptr<QVWiFiInfoController> controller_;
    bool debugNetKeyFlg_;
};

}  // namespace qv::airwizard
