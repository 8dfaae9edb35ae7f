#include "QtControls.h"

#include <QCheckBox>

namespace qv::secureprint {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

void QtCheckBox::setTitle(const std::string& title) {
    if (box_) box_->setText(Q(title));
}
bool QtCheckBox::isOn() const { return box_ && box_->isChecked(); }
void QtCheckBox::setOn(bool on) {
    if (box_) box_->setChecked(on);
}
void QtCheckBox::setEnabled(bool enabled) {
    if (box_) box_->setEnabled(enabled);
}

std::string QtText::text() const { return edit_ ? edit_->text().toStdString() : std::string(); }
void QtText::setText(const std::string& text) {
    if (!edit_) return;
    QString q = Q(text);
    // Rewriting an unchanged text would move the cursor to its end.
    if (edit_->text() != q) edit_->setText(q);
}
void QtText::setEnabled(bool enabled) {
    if (edit_) edit_->setEnabled(enabled);
}

QtLabel::QtLabel(QLabel* label) : label_(label) {
    if (label_) label_->setTextFormat(Qt::PlainText);
}
void QtLabel::setText(const std::string& text) {
    if (label_) label_->setText(Q(text));
}
void QtLabel::setEnabled(bool enabled) {
    if (label_) label_->setEnabled(enabled);
}

std::unique_ptr<QMessageBox> QtAlerts::makeCautionBox(const std::string& message,
                                                      const std::string& informative) const {
    auto box = std::make_unique<QMessageBox>(anchor_ ? anchor_->window() : nullptr);
    box->setIcon(QMessageBox::Critical);
    box->setTextFormat(Qt::PlainText);
    box->setText(Q(message));
    box->setInformativeText(Q(informative));
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    // The box leaves its informative label to guess the format: every label
    // of it shows plain text.
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

std::unique_ptr<QMessageBox> QtAlerts::makeSuppressibleBox(const std::string& message, const std::string& informative,
                                                           const std::string& suppress) const {
    auto box = makeCautionBox(message, informative);
    box->setIcon(QMessageBox::Information);
    box->setCheckBox(new QCheckBox(Q(suppress)));
    return box;
}

void QtAlerts::cautionAlert(const std::string& message, const std::string& informative) {
    makeCautionBox(message, informative)->exec();
}

bool QtAlerts::suppressibleAlert(const std::string& message, const std::string& informative) {
    auto box = makeSuppressibleBox(message, informative, suppressText);
    box->exec();
    return box->checkBox() != nullptr && box->checkBox()->isChecked();
}

}  // namespace qv::secureprint
