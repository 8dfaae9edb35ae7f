#include "PageWidgets.h"
#include "ui_SetupBTView.h"

namespace qv::onboarder::qt {

LoadedPage loadSetupBTView(QWidget* page, const PageContent& c, const PageClick& clicked) {
    Ui::SetupBTView ui;
    ui.setupUi(page);
    setPlain(ui.setupBTTitle, c.title);
    setPlain(ui.setupBTDescriptionTextField, c.description);
    wireButton(ui.setupBTButton, c.buttonTitle, 0, clicked);
    return {};
}

}  // namespace qv::onboarder::qt
