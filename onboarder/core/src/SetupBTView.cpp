#include "qv/onboarder/Pages.h"

namespace qv::onboarder {

std::optional<std::string> ModelCodeText(const Value& code) {
    std::string text;
    if (code.isString())
        text = code.asString();
    else if (code.isInt())
        text = std::to_string(code.asInt());
    if (text.empty()) return std::nullopt;
    return text;
}

PageContent SetupBTView::content() {
    PageContent c;
    c.page = Page::SetupBTView;
    c.title = T("BLUETOOTHSETUP_TXT", "Set up a Bluetooth Printer");
    c.description = T("BLUETOOTHSETUP_DISC1TXT", "BLUETOOTHSETUP_DISC1TXT") + "\n" +
                    T("BLUETOOTHSETUP_DISC2TXT", "BLUETOOTHSETUP_DISC2TXT");
    c.buttonTitle = T("BTN_WEB", "BTN_WEB");
    c.value = modelCode_.value_or("");
    return c;
}

void SetupBTView::setModelCode(std::optional<std::string> code) {
    if (code && code->empty()) code.reset();
    modelCode_ = std::move(code);
}

std::string SetupBTView::faqURL() {
    return ctx_.system.makeFAQ_URL(ctx_.system.FAQParamator("BluetoothFAQParam"), modelCode_);
}

void SetupBTView::launchBrowser() {
    const std::string url = faqURL();
    if (!url.empty()) ctx_.system.openURL(url);
}

}  // namespace qv::onboarder
