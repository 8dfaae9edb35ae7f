#include "qv/onboarder/OnboarderAppDelegate.h"
#include "qv/onboarder/Pages.h"

namespace qv::onboarder {

PageContent AppStoreView::content() {
    PageContent c;
    c.page = Page::AppStoreView;
    c.title = T("QS_BTN_PVS", "Quorvel Pravik&Scan");
    c.description = T("PRAVIKSCAN_DESC1_TEXT",
                      "This application provides access to printing, scanning and workflow functionality. An Internet "
                      "connection is required to download and install this software.");
    c.buttonTitle = T("PRAVIKSCAN_BTN", "Download from App Store");
    c.value = downloadURL_.value_or("");
    return c;
}

void AppStoreView::setURL(std::optional<std::string> url) {
    if (url && url->empty()) url.reset();
    downloadURL_ = std::move(url);
}

void AppStoreView::appStoreButtonAction() {
    ctx_.center.post(kNotificationNextButtonEnable);
    launchDownload();
    sendLog();
}

// Only the application's page is opened: the store does the download.
void AppStoreView::launchDownload() {
    if (downloadURL_) ctx_.system.openURL(*downloadURL_);
}

void AppStoreView::sendLog() { usageEvent("Installer.Onbdr.AppStore"); }

}  // namespace qv::onboarder
