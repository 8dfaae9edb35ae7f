#pragma once
// The laser settings panel as the dialog sees it: the logic of
// QVLaserPrintSettingPDE behind the panel interface, with its view loaded
// from LaserSettingsPDE.ui and bound to the logic's effect content.

#include "QVLaserPrintSettingPDE.h"
#include "QtControls.h"

#include "qv/printdialog/PDE.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

namespace Ui {
class LaserSettingsPDE;
}

namespace qv::laser {

class LaserSettingsPanel : public pde::PDEPanel {
    struct Private {};

public:
    // Null when the logic offers no panel for this host.
    static std::shared_ptr<LaserSettingsPanel> create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                      std::shared_ptr<const Bundle> bundle, Services services = {});
    explicit LaserSettingsPanel(Private);
    ~LaserSettingsPanel() override;

    QWidget* panelView() noexcept override;
    std::string panelName() noexcept override;
    std::string panelKind() noexcept override;
    std::vector<std::string> supportedPPDOptionKeys() noexcept override;
    void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) noexcept override;
    void willShow() noexcept override;
    bool shouldHide() noexcept override;
    bool shouldPrint() noexcept override;
    bool restoreValuesAndReturnError(std::string* error) noexcept override;
    bool saveValuesAndReturnError(std::string* error) noexcept override;
    Value summaryInfo() noexcept override;
    bool shouldShowHelp() noexcept override;
    void hostDidPostNotification(const std::string& name) noexcept override;

    QVLaserPrintSettingPDE& logic() { return *logic_; }

private:
    void viewGone();
    void effectChanged(const std::string& key);

    std::unique_ptr<QtAlerts> alerts_;
    std::unique_ptr<QVLaserPrintSettingPDE> logic_;
    QPointer<QWidget> view_;
    std::unique_ptr<Ui::LaserSettingsPDE> ui_;
    std::vector<std::unique_ptr<Control>> handles_;
    std::unique_ptr<QtPanelWindow> window_;
    std::unique_ptr<QtArrayController> arrayController_;
    Controls controls_;
};

}  // namespace qv::laser
