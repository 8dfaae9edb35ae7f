#pragma once
// The usage-agreement page: the privacy text and the check box whose state
// is written as the agreement record each time it changes.

#include "qv/Value.h"
#include "qv/welcomer/LauncherPage.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::welcomer {

class LogAgreementViewPort {
public:
    virtual ~LogAgreementViewPort() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setDescription(const std::string& text) = 0;
    virtual void setAgreementText(const std::string& text) = 0;
    virtual void setCheckBox(const std::string& title, bool on) = 0;
};

class LogAgreementView : public LauncherPage {
public:
    // Where the record goes; none writes nothing. The usage controller's
    // agreement file by default.
    using AgreementURL = std::function<std::optional<std::filesystem::path>()>;

    explicit LogAgreementView(LogAgreementViewPort& view, AgreementURL agreementURL = {});

    std::string_view pageName() const override { return "LogAgreementView"; }

    // Texts, the check box on, and its record written at once.
    void awakeFromNib();
    // The check box's action: writes the record for `on`. False when a
    // file was due and could not be written.
    bool checkBoxButtonState(bool on);
    // {"WelcomerMac": on}
    static Value instLogAgreementPlist(bool on);
    void sendLog() override {}

    // The privacy title and its four sentences, each after an empty line.
    static std::string agreementText();

    bool checkBoxOn() const { return on_; }

private:
    LogAgreementViewPort& view_;
    AgreementURL agreementURL_;
    bool on_ = true;
};

}  // namespace qv::welcomer
