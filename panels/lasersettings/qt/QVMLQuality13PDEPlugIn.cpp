// The bundle's principal class and the factory the dialog's loader calls.
#include "LaserSettingsPanel.h"
#include "LaserStrings.h"

#include "qv/printdialog/PDE.h"

#include <cstring>
#include <new>

namespace qv::laser {

class QVMLQuality13PDEPlugIn : public pde::PDEPlugIn {
public:
    bool initWithBundle(std::shared_ptr<const Bundle> bundle) noexcept override {
        bundle_ = std::move(bundle);
        return true;
    }

    pde::PanelList PDEPanelsForType(const std::string& type,
                                    std::shared_ptr<pde::PDEPluginCallback> hostInfo) noexcept override {
        std::vector<std::shared_ptr<pde::PDEPanel>> panels;
        if (type != pde::kPrinterModuleType) return panels;
        if (auto panel = LaserSettingsPanel::create(std::move(hostInfo), bundle_)) panels.push_back(panel);
        ColorTransformer::setValueTransformer(std::make_shared<ColorTransformer>(), kColorTransformerName);
        return panels;
    }

private:
    std::shared_ptr<const Bundle> bundle_;
};

}  // namespace qv::laser

extern "C" __attribute__((visibility("default"))) qv::pde::PDEPlugIn* QVPDECreatePlugIn(unsigned hostAbi,
                                                                                        const char* principalClass,
                                                                                        unsigned* pluginAbi) {
    if (pluginAbi != nullptr) *pluginAbi = qv::pde::kAbiVersion;
    if (hostAbi != qv::pde::kAbiVersion || principalClass == nullptr ||
        std::strcmp(principalClass, "QVMLQuality13PDEPlugIn") != 0) {
        return nullptr;
    }
    return new (std::nothrow) qv::laser::QVMLQuality13PDEPlugIn;
}
