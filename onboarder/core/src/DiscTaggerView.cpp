#include "qv/onboarder/Pages.h"

namespace qv::onboarder {

PageContent DiscTaggerView::content() {
    PageContent c;
    c.page = Page::DiscTaggerView;
    c.title = T("QS_BTN_DISCTAGGER", "DiscTagger");
    c.description = T("QS_TXT_DISCTAGGER", "Download DiscTagger");
    c.buttonTitle = T("INST_DISCTAGGER_BTTN", "Download DiscTagger");
    c.value = downloadURL_.value_or("");
    return c;
}

void DiscTaggerView::setURL(std::optional<std::string> url) {
    if (url && url->empty()) url.reset();
    downloadURL_ = std::move(url);
}

void DiscTaggerView::launchDownload() {
    // A missing address opens nothing; the event is sent all the same.
    if (downloadURL_) ctx_.system.openURL(*downloadURL_);
    sendLog();
}

void DiscTaggerView::sendLog() { usageEvent("Installer.Onbdr.DiscTagger"); }

}  // namespace qv::onboarder
