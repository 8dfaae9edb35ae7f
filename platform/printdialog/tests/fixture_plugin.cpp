// A plug-in library for the loader's tests: its principal class decides how
// it answers, so one library serves every fixture bundle.
#include "qv/printdialog/PDE.h"

#include <cstring>
#include <string>

namespace {

using namespace qv::pde;

class Panel : public PDEPanel {
public:
    QWidget* panelView() noexcept override { return nullptr; }
    std::string panelName() noexcept override { return "Fixture"; }
    std::string panelKind() noexcept override { return "fixture"; }
    std::vector<std::string> supportedPPDOptionKeys() noexcept override { return {}; }
    void PPDOptionKeyValueDidChange(const std::string&, const std::string&) noexcept override {}
    void willShow() noexcept override {}
    bool shouldHide() noexcept override { return true; }
    bool shouldPrint() noexcept override { return true; }
    bool restoreValuesAndReturnError(std::string*) noexcept override { return true; }
    bool saveValuesAndReturnError(std::string*) noexcept override { return true; }
    qv::Value summaryInfo() noexcept override { return qv::Value::dict(); }
    bool shouldShowHelp() noexcept override { return true; }
};

class PlugIn : public PDEPlugIn {
public:
    explicit PlugIn(std::string kind) : kind_(std::move(kind)) {}
    bool initWithBundle(std::shared_ptr<const qv::Bundle> bundle) noexcept override {
        return kind_ != "RefusesBundle" && bundle != nullptr;
    }
    PanelList PDEPanelsForType(const std::string& type, std::shared_ptr<PDEPluginCallback>) noexcept override {
        if (kind_ == "NoList") return std::nullopt;
        if (kind_ == "EmptyList" || type != kPrinterModuleType) return std::vector<std::shared_ptr<PDEPanel>>{};
        if (kind_ == "NullEntry") return std::vector<std::shared_ptr<PDEPanel>>{nullptr, std::make_shared<Panel>()};
        return std::vector<std::shared_ptr<PDEPanel>>{std::make_shared<Panel>()};
    }

private:
    std::string kind_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PDEPlugIn* QVPDECreatePlugIn(unsigned hostAbi,
                                                                               const char* principalClass,
                                                                               unsigned* pluginAbi) {
    std::string kind = principalClass != nullptr ? principalClass : "";
    if (kind == "OtherInterface") {
        *pluginAbi = kAbiVersion + 1;
        return nullptr;
    }
    *pluginAbi = kAbiVersion;
    if (hostAbi != kAbiVersion || kind == "Unknown") return nullptr;
    return new PlugIn(kind);
}
