// The bundle's principal class and the factory the dialog's loader calls.
#include "SecurePrintPanel.h"

#include "qv/printdialog/PDE.h"

#include <cstring>
#include <new>

namespace qv::secureprint {

class QVSecurePrintPlugIn : public pde::PDEPlugIn {
public:
    bool initWithBundle(std::shared_ptr<const Bundle> bundle) noexcept override {
        bundle_ = std::move(bundle);
        return true;
    }

    pde::PanelList PDEPanelsForType(const std::string& type,
                                    std::shared_ptr<pde::PDEPluginCallback> hostInfo) noexcept override {
        if (type != pde::kPrinterModuleType) return std::vector<std::shared_ptr<pde::PDEPanel>>{};
        auto panel = SecurePrintPanel::create(std::move(hostInfo), bundle_);
        if (!panel) return std::nullopt;
        return std::vector<std::shared_ptr<pde::PDEPanel>>{panel};
    }

private:
    std::shared_ptr<const Bundle> bundle_;
};

}  // namespace qv::secureprint

extern "C" __attribute__((visibility("default"))) qv::pde::PDEPlugIn* QVPDECreatePlugIn(unsigned hostAbi,
                                                                                        const char* principalClass,
                                                                                        unsigned* pluginAbi) {
    if (pluginAbi != nullptr) *pluginAbi = qv::pde::kAbiVersion;
    if (hostAbi != qv::pde::kAbiVersion || principalClass == nullptr ||
        std::strcmp(principalClass, "QVSecurePrintPlugIn") != 0) {
        return nullptr;
    }
    return new (std::nothrow) qv::secureprint::QVSecurePrintPlugIn;
}
