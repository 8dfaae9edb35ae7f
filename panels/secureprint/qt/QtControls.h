#pragma once
// The Qt widgets behind the secure print panel's control handles, and its
// alerts as message boxes. Texts always go in as plain text.

#include "Controls.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>

#include <memory>

namespace qv::secureprint {

class QtCheckBox : public CheckBoxControl {
public:
    explicit QtCheckBox(QCheckBox* box) : box_(box) {}
    void setTitle(const std::string& title) override;
    bool isOn() const override;
    void setOn(bool on) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QCheckBox> box_;
};

class QtText : public TextControl {
public:
    explicit QtText(QLineEdit* edit) : edit_(edit) {}
    std::string text() const override;
    void setText(const std::string& text) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QLineEdit> edit_;
};

class QtLabel : public LabelControl {
public:
    explicit QtLabel(QLabel* label);
    void setText(const std::string& text) override;
    void setEnabled(bool enabled) override;

private:
    QPointer<QLabel> label_;
};

class QtAlerts : public Alerts {
public:
    // Alerts are modal to `anchor`'s window, when there is one.
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    void cautionAlert(const std::string& message, const std::string& informative) override;
    bool suppressibleAlert(const std::string& message, const std::string& informative) override;

    // The boxes as shown, for tests that look without running them.
    std::unique_ptr<QMessageBox> makeCautionBox(const std::string& message, const std::string& informative) const;
    std::unique_ptr<QMessageBox> makeSuppressibleBox(const std::string& message, const std::string& informative,
                                                     const std::string& suppressText) const;
    std::string suppressText = "Do not show this message again";

private:
    QPointer<QWidget> anchor_;
};

}  // namespace qv::secureprint
