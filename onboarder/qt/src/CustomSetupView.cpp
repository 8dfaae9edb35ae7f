#include "PageWidgets.h"
#include "ui_CustomSetupView.h"

namespace qv::onboarder::qt {

LoadedPage loadCustomSetupView(QWidget* page, const PageContent& c, const PageClick& clicked) {
    Ui::CustomSetupView ui;
    ui.setupUi(page);
    setPlain(ui.customTitle, c.title);
    setPlain(ui.customDescriptionTextField, c.description);
    wireButton(ui.printSetupButton, c.buttonTitle, 0, clicked);
    wireButton(ui.scanSetupButton, c.secondButtonTitle, 1, clicked);
    return {};
}

}  // namespace qv::onboarder::qt
