#pragma once
// The launcher's alerts as Qt message boxes: plain text only, run modally.

#include "qv/welcomer/SystemVersionCheck.h"

#include <QMessageBox>

#include <memory>

class QWidget;

namespace qv::welcomer::qt {

// A box showing `alert`, not yet shown; its buttons are in the alert's order.
std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertText& alert);

class QtAlertPort : public AlertPort {
public:
    explicit QtAlertPort(QWidget* parent) : parent_(parent) {}
    // The index of the button pressed; 0 when the box was closed otherwise.
    int runModalAlert(const AlertText& alert) override;

private:
    QWidget* parent_;
};

}  // namespace qv::welcomer::qt
