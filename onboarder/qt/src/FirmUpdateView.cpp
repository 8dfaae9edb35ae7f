#include "PageWidgets.h"
#include "ui_FirmUpdateView.h"

namespace qv::onboarder::qt {

LoadedPage loadFirmUpdateView(QWidget* page, const PageContent& c, const PageClick& clicked) {
    Ui::FirmUpdateView ui;
    ui.setupUi(page);
    setPlain(ui.updateFirmwareTitle, c.title);
    setPlain(ui.updateFirmwareDescription, c.description);
    wireButton(ui.supportButton, c.buttonTitle, 0, clicked);
    // Shown once Update is pressed.
    ui.downloadProgress->hide();
    return {ui.supportButton, ui.downloadProgress};
}

}  // namespace qv::onboarder::qt
