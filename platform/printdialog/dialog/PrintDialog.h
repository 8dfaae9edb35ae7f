#pragma once
// A small stand-in for the system print dialog: the panels of the queue's
// plug-ins, one shown at a time, and Cancel and Print.

#include "qv/printdialog/DialogHost.h"
#include "qv/printdialog/PDE.h"

#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QPushButton;

namespace qv::pde {

class PanelArea;

class PrintDialog : public QDialog {
public:
    // Restores every panel's values from the host's print settings.
    PrintDialog(std::shared_ptr<DialogHost> host, std::vector<std::shared_ptr<PDEPanel>> panels,
                const QString& printerName, QWidget* parent = nullptr);
    ~PrintDialog() override;

    const std::vector<std::shared_ptr<PDEPanel>>& panels() const { return panels_; }
    int currentPanel() const { return current_; }
    // As the panel chooser does: the shown panel may refuse to hide.
    bool choosePanel(int index);
    // As the paper menu does; false when the PPD refuses the paper.
    bool choosePaper(const std::string& paper);
    // As the Print button does: every panel may refuse; then all save.
    bool print();

protected:
    void showEvent(QShowEvent* event) override;

private:
    std::shared_ptr<DialogHost> host_;
    std::vector<std::shared_ptr<PDEPanel>> panels_;
    std::vector<QPointer<QWidget>> panelViews_;
    void showMarkedPaper();
    // The panel area takes the current view's size and the window fits it.
    void fitPanel();

    QComboBox* chooser_ = nullptr;
    QComboBox* paperChooser_ = nullptr;
    PanelArea* area_ = nullptr;
    int current_ = -1;
    bool shown_ = false;
};

}  // namespace qv::pde
