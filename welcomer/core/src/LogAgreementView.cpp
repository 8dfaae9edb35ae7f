#include "qv/welcomer/LogAgreementView.h"

#include "qv/setup/QVLogController.h"
#include "qv/welcomer/LauncherMedia.h"

namespace qv::welcomer {

LogAgreementView::LogAgreementView(LogAgreementViewPort& view, AgreementURL agreementURL)
    : view_(view), agreementURL_(std::move(agreementURL)) {
    if (!agreementURL_) agreementURL_ = [] { return QVLogAgreement::instLogAgreementlPlistURL(); };
}

std::string LogAgreementView::agreementText() {
    std::string text = localized("AGREEMENT_TITLE", "Privacy Policy");
    for (const char* key : {"AGREEMENT_DESCRIPTION", "AGREEMENT_SENTENCE_1", "AGREEMENT_SENTENCE_2",
                            "AGREEMENT_SENTENCE_3", "AGREEMENT_SENTENCE_4"}) {
        text += "\n\n";
        text += std::string_view(key) == "AGREEMENT_DESCRIPTION"
                    ? localized(key, "This privacy policy governs your use of the Quorvel Softwre")
                    : localized(key);
    }
    return text;
}

void LogAgreementView::awakeFromNib() {
    view_.setTitle(localized("USAGEINFORMATION_TITLE"));
    view_.setDescription(localized("USAGEINFORMATION_DESCRIPTION"));
    view_.setAgreementText(agreementText());
    view_.setCheckBox(localized("USAGEINFORMATION_BUTTON"), true);
    checkBoxButtonState(true);
}

Value LogAgreementView::instLogAgreementPlist(bool on) { return Value::dict({{"WelcomerMac", on}}); }

bool LogAgreementView::checkBoxButtonState(bool on) {
    on_ = on;
    auto url = agreementURL_();
    if (!url) return true;
    return Value::writePlistFile(*url, instLogAgreementPlist(on));
}

}  // namespace qv::welcomer
