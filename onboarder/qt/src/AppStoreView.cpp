#include "PageWidgets.h"
#include "ui_AppStoreView.h"

namespace qv::onboarder::qt {

LoadedPage loadAppStoreView(QWidget* page, const PageContent& c, const PageClick& clicked) {
    Ui::AppStoreView ui;
    ui.setupUi(page);
    setPlain(ui.appStoreTitle, c.title);
    setPlain(ui.appStoreDescriptionTextField, c.description);
    wireButton(ui.appStoreButton, c.buttonTitle, 0, clicked);
    return {};
}

}  // namespace qv::onboarder::qt
