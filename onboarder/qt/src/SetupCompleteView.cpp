#include "PageWidgets.h"
#include "ui_SetupCompleteView.h"

namespace qv::onboarder::qt {

LoadedPage loadSetupCompleteView(QWidget* page, const PageContent& c) {
    Ui::SetupCompleteView ui;
    ui.setupUi(page);
    setPlain(ui.setupCompleteTitle, c.title);
    setPlain(ui.setupCompleteTextField, c.description);
    return {};
}

}  // namespace qv::onboarder::qt
