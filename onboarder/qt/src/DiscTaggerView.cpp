#include "PageWidgets.h"
#include "ui_DiscTaggerView.h"

namespace qv::onboarder::qt {

LoadedPage loadDiscTaggerView(QWidget* page, const PageContent& c, const PageClick& clicked) {
    Ui::DiscTaggerView ui;
    ui.setupUi(page);
    setPlain(ui.DiscTagrlTitle, c.title);
    setPlain(ui.DiscTagrlDescriptionTextField, c.description);
    wireButton(ui.DiscTagrlButton, c.buttonTitle, 0, clicked);
    return {};
}

}  // namespace qv::onboarder::qt
