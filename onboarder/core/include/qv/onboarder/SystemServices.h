#pragma once
// The setup wizard's ports over the real system: the library's media
// readers, hand-off file, helper applications, cloud setting and USB
// hot-plug watcher.

#include "qv/RunLoop.h"
#include "qv/onboarder/Ports.h"

#include <atomic>
#include <memory>

namespace qv::onboarder {

class QVUsbWatcher final : public UsbWatcherPort {
public:
    explicit QVUsbWatcher(RunLoop& loop) : loop_(loop) {}
    ~QVUsbWatcher() override;
    bool start(Callback added, Callback removed) override;
    void stop() override;

private:
    RunLoop& loop_;
    bool running_ = false;
};

class OnboarderRealSystem final : public OnboarderSystem {
public:
    explicit OnboarderRealSystem(RunLoop& loop);
    ~OnboarderRealSystem() override;

    Value cdInfo() override;
    Value modelInfo(std::string_view name) override;
    std::optional<Value> readHandOff() override;
    Value handOffToDevice(const Value& handOff) override;
    bool handOffExists() override;
    void deleteHandOff() override;
    std::string vendorName() override;
    bool isTesting() override;
    std::string bundleName() override;
    std::string text(std::string_view key, std::string_view fallback) override;
    std::string mediaImagePath(std::string_view fileName) override;
    bool doseExistSupportAPP() override;
    bool doesExistScannerSetupTool() override;
    void customSetupPrinter() override;
    void customSetupScanner() override;
    void launchDoorkeep() override;
    void launchPrinterBrowser() override;
    int sendScanKey(bool setName, const std::string& name, const Value& device) override;
    void addToDock() override;
    void sendQOCServerSetting(const Value& device, bool check, std::function<void()> done) override;
    void checkFirmUpdate(const Value& device, std::function<void(std::optional<std::string>)> done) override;
    void getSerialNumber(const Value& device, std::function<void(std::optional<std::string>)> done) override;
    bool logAgreement() override;
    bool isTrackingAllowed() override;
    void setTracking(bool baseURLDeployment, bool allowed) override;
    void setupLog(std::string_view appName, std::string_view page) override;
    void usageEvent(const Value& event) override;
    void openURL(const std::string& url) override;
    std::optional<std::string> FAQParamator(std::string_view key) override;
    std::string makeFAQ_URL(const std::optional<std::string>& param,
                            const std::optional<std::string>& modelCode) override;

private:
    RunLoop& loop_;
    // Cleared when the wizard goes, so a worker's late result is dropped.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace qv::onboarder
