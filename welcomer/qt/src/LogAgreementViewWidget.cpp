#include "qv/welcomer/qt/LogAgreementViewWidget.h"

#include "PlainText.h"
#include "ui_LogAgreementView.h"

#include <QSignalBlocker>

namespace qv::welcomer::qt {

LogAgreementViewWidget::LogAgreementViewWidget(QWidget* parent, LogAgreementView::AgreementURL agreementURL)
    : QWidget(parent), ui_(std::make_unique<Ui::LogAgreementView>()), model_(*this, std::move(agreementURL)) {
    ui_->setupUi(this);
    connect(ui_->logCheckBoxButton, &QCheckBox::toggled, this, [this](bool on) { model_.checkBoxButtonState(on); });
    model_.awakeFromNib();
}

LogAgreementViewWidget::~LogAgreementViewWidget() = default;

void LogAgreementViewWidget::setTitle(const std::string& text) { setPlainText(ui_->userInfomationTitle, text); }

void LogAgreementViewWidget::setDescription(const std::string& text) {
    setPlainText(ui_->userInfomationDescription, text);
}

void LogAgreementViewWidget::setAgreementText(const std::string& text) {
    ui_->logDescriptionTextView->setPlainText(fromUtf8(text));
}

void LogAgreementViewWidget::setCheckBox(const std::string& title, bool on) {
    ui_->logCheckBoxButton->setText(buttonTitle(title));
    QSignalBlocker quiet(ui_->logCheckBoxButton);
    ui_->logCheckBoxButton->setChecked(on);
}

}  // namespace qv::welcomer::qt
