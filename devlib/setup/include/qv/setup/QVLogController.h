#pragma once
// Usage tracking. The applications hand their usage events here; this
// system keeps the settings it is given and neither stores nor sends any
// event.

#include "qv/Value.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace qv {

class QVLogController {
public:
    static constexpr double kDefaultTrackingInterval = 120;

    // Made on first use; call from the main thread.
    static QVLogController& sharedController();

    QVLogController() = default;

    void setupWithAppNameKey(std::string_view appNameKey, const void* fromController);
    Value QFirstSetting() const { return Value(); }
    void sendQFirstEventForKey(std::string_view key, const Value& value);
    void sendQFirstEventWithDictionary(const Value& event);
    void forceUploadQFirst();

    // Seconds; a stored 0 reads as the default and is replaced by it.
    double trackingInterval();
    void setTrackingInterval(double seconds) { trackingInterval_ = seconds; }
    bool isTrackingAllowed() const { return isTrackingAllowed_; }
    void setIsTrackingAllowed(bool allowed) { isTrackingAllowed_ = allowed; }
    const Value& QFirstSettingDictionary() const { return QFirstSettingDictionary_; }
    void setQFirstSettingDictionary(Value settings) { QFirstSettingDictionary_ = std::move(settings); }
    // Production (true) or test (false) base address of the usage service.
    bool isQFirstBaseURLDeployment() const { return isQFirstBaseURLDeployment_; }
    void setIsQFirstBaseURLDeployment(bool production) { isQFirstBaseURLDeployment_ = production; }

private:
    double trackingInterval_ = kDefaultTrackingInterval;
    bool isTrackingAllowed_ = false;
    Value QFirstSettingDictionary_;
    bool isQFirstBaseURLDeployment_ = false;
};

class QVLogAgreement {
public:
    QVLogAgreement() = delete;
    // None: there is no agreement file.
    static std::optional<std::filesystem::path> instLogAgreementlPlistURL() { return std::nullopt; }
    // False: usage tracking counts as not agreed.
    static bool logAgrement(std::string_view appKey) {
        (void)appKey;
        return false;
    }
};

}  // namespace qv
