#include "qv/welcomer/qt/SystemAlert.h"

#include "PlainText.h"

#include <QLabel>
#include <QPushButton>

namespace qv::welcomer::qt {

std::unique_ptr<QMessageBox> makeAlertBox(QWidget* parent, const AlertText& alert) {
    auto box = std::make_unique<QMessageBox>(parent);
    switch (alert.style) {
    case AlertText::Style::Critical: box->setIcon(QMessageBox::Critical); break;
    case AlertText::Style::Warning: box->setIcon(QMessageBox::Warning); break;
    case AlertText::Style::Informational: box->setIcon(QMessageBox::Information); break;
    }
    box->setTextFormat(Qt::PlainText);
    box->setText(fromUtf8(alert.messageText));
    if (!alert.informativeText.empty()) box->setInformativeText(fromUtf8(alert.informativeText));
    // The informative label has no format of its own to set.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
        QPushButton* button = box->addButton(buttonTitle(alert.buttons[i]), QMessageBox::AcceptRole);
        button->setProperty("qvAlertIndex", static_cast<int>(i));
        if (i == 0) box->setDefaultButton(button);
    }
    if (alert.buttons.empty()) box->addButton(QMessageBox::Ok);
    return box;
}

int QtAlertPort::runModalAlert(const AlertText& alert) {
    auto box = makeAlertBox(parent_, alert);
    box->exec();
    QAbstractButton* pressed = box->clickedButton();
    return pressed ? pressed->property("qvAlertIndex").toInt() : 0;
}

}  // namespace qv::welcomer::qt
