#pragma once
// The secure print panel as the dialog sees it: the logic of QVSecurePrint
// behind the panel interface, with its view loaded from QVSecurePrint.ui.

#include "QVSecurePrint.h"
#include "QtControls.h"

#include "qv/printdialog/PDE.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class QVSecurePrint;
}

namespace qv::secureprint {

class SecurePrintPanel : public pde::PDEPanel {
    struct Private {};

public:
    // Null when the logic offers no panel for this host.
    static std::shared_ptr<SecurePrintPanel> create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                    std::shared_ptr<const Bundle> bundle);
    // For tests: other services (a fake login name, recorded alerts).
    static std::shared_ptr<SecurePrintPanel> create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                    std::shared_ptr<const Bundle> bundle, Services services);
    explicit SecurePrintPanel(Private);
    ~SecurePrintPanel() override;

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

    QVSecurePrint& logic() { return *logic_; }

private:
    void viewGone();

    std::unique_ptr<QtAlerts> alerts_;
    std::unique_ptr<QVSecurePrint> logic_;
    QPointer<QWidget> view_;
    std::unique_ptr<Ui::QVSecurePrint> ui_;
    std::unique_ptr<QtCheckBox> secureButton_;
    std::unique_ptr<QtLabel> usernameStatic_, jobnameStatic_, passwordStatic_;
    std::unique_ptr<QtText> usernameText_, jobnameText_, passwordText_;
};

}  // namespace qv::secureprint
