#include "qv/onboarder/Pages.h"

namespace qv::onboarder {

PageContent CustomSetupView::content() {
    PageContent c;
    c.page = Page::CustomSetupView;
    c.title = T("INST_TXT_CUSTOMSETUP", "Custom Setup");
    c.description =
        T("INST_TXT_CUSTOMSETUP_DESC", "Click \"Printer Setup\" or \"Scanner Setup\" to configure your device.");
    c.buttonTitle = T("INST_BTN_PRINTERSETUP", "Printer Setup");
    c.secondButtonTitle = T("INST_BTN_SCANNERSETUP", "Scanner Setup");
    return c;
}

void CustomSetupView::buttonClicked(int index) {
    if (index == 0)
        printSetupButtonAction();
    else if (index == 1)
        scanSetupAction();
}

void CustomSetupView::printSetupButtonAction() { ctx_.system.customSetupPrinter(); }
void CustomSetupView::scanSetupAction() { ctx_.system.customSetupScanner(); }

}  // namespace qv::onboarder
