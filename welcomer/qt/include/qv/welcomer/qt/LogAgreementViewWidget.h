#pragma once
// The usage-agreement page's widgets (interface file "LogAgreementView").

#include "qv/welcomer/LogAgreementView.h"

#include <QWidget>

#include <memory>

namespace Ui {
class LogAgreementView;
}

namespace qv::welcomer::qt {

class LogAgreementViewWidget : public QWidget, public LogAgreementViewPort {
public:
    explicit LogAgreementViewWidget(QWidget* parent = nullptr, LogAgreementView::AgreementURL agreementURL = {});
    ~LogAgreementViewWidget() override;

    LogAgreementView& model() { return model_; }

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setAgreementText(const std::string& text) override;
    void setCheckBox(const std::string& title, bool on) override;

private:
    std::unique_ptr<Ui::LogAgreementView> ui_;
    LogAgreementView model_;
};

}  // namespace qv::welcomer::qt
