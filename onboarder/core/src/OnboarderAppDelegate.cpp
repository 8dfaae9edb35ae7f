#include "qv/onboarder/OnboarderAppDelegate.h"

#include "qv/discovery/QVDevice.h"
#include "qv/onboarder/FirmUpdateView.h"
#include "qv/onboarder/SetupCompleteView.h"
#include "qv/onboarder/SupportView.h"

#include <algorithm>
#include <cctype>

namespace qv::onboarder {

const char* pageName(Page page) {
    switch (page) {
    case Page::None: return "";
    case Page::ConnectionTypeView: return "ConnectionTypeView";
    case Page::ChooseDeviceView: return "ChooseDeviceView";
    case Page::PrinterAddView: return "PrinterAddView";
    case Page::SetupBTView: return "SetupBTView";
    case Page::ScanToView: return "ScanToView";
    case Page::DiscTaggerView: return "DiscTaggerView";
    case Page::AppStoreView: return "AppStoreView";
    case Page::SupportStepView: return "SupportStepView";
    case Page::FirmUpdateView: return "FirmUpdateView";
    case Page::CustomSetupView: return "CustomSetupView";
    case Page::SetupCompleteView: return "SetupCompleteView";
    }
    return "";
}

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

OnboarderAppDelegate::OnboarderAppDelegate(OnboarderView& view, OnboarderSystem& system, UsbWatcherPort& watcher,
                                           RunLoop& loop, NotificationCenter& center)
    : view_(view), system_(system), watcher_(watcher), loop_(loop), center_(center) {
    tokens_.push_back(center_.addObserver(kNotificationDeviceWait,
                                          [this](const Notification&) { showProgressAtChooseDeviceView(); }));
    tokens_.push_back(center_.addObserver(kNotificationNextButtonEnable, [this](const Notification&) {
        view_.setButtonEnabled(Button::RightMost, true);
    }));
    tokens_.push_back(center_.addObserver(kNotificationNextButtonDisable, [this](const Notification&) {
        view_.setButtonEnabled(Button::RightMost, false);
    }));
}

OnboarderAppDelegate::~OnboarderAppDelegate() {
    *alive_ = false;
    pageModel_.reset();
    for (auto t : tokens_) center_.removeObserver(t);
    for (auto id : timers_) loop_.cancelTimer(id);
    list_.reset();
}

void OnboarderAppDelegate::after(Clock::duration delay, std::function<void()> fn) {
    auto alive = alive_;
    timers_.push_back(loop_.addTimer(delay, std::nullopt, [this, alive, fn = std::move(fn)] {
        if (*alive && !closed_) fn();
    }));
}

// ---- start-up

void OnboarderAppDelegate::start() {
    view_.setWindowTitle(system_.isTesting() ? system_.bundleName() + " [Test Mode]" : system_.bundleName());
    cd_ = system_.cdInfo();
    if (cd("support Scanner Package")) system_.addToDock();
    system_.setTracking(!system_.isTesting(), system_.logAgreement());
    system_.setupLog(system_.bundleName(), "");

    handOff_ = system_.readHandOff();
    if (handOff_) {
        const Value* device = handOff_->find("QVDevice");
        const std::string interface = handOff_->getString("Interface");
        if (device != nullptr && device->isDict()) {
            mQVDeviceInfo = *device;
            mQVModelInfo = system_.modelInfo(handOff_->getString("Model"));
            changeViewBySupportModelType();
            moveAppToFrontLater();
        } else if (interface == "Bluetooth") {
            mQVDeviceInfo = system_.handOffToDevice(*handOff_);
            setButtonCanselNext();
            // No model summary on this path: the page gets no model code.
            showSimplePage(Page::SetupBTView,
                           mQVModelInfo ? ModelCodeText((*mQVModelInfo)["QSC model ID"]).value_or("") : "");
            moveAppToFrontLater();
        } else if (interface == "LAN") {
            setChooseDeviceViewButton();
            showChooseDeviceView(getCurrentModelName());
            moveAppToFrontLater();
            showProgressAtChooseDeviceView();
        } else {
            setButtonCanselNext();
            showConnectionTypeView();
            moveAppToFrontLater();
        }
        return;
    }
    if (cd_.getString("CD Model Type") == "LPRT") {
        setChooseDeviceViewButton();
        showChooseDeviceView(std::nullopt);
        view_.moveAppToFront();
        showProgressAtChooseDeviceView();
    } else {
        setButtonCanselNext();
        showConnectionTypeView();
        view_.moveAppToFront();
    }
}

std::optional<std::string> OnboarderAppDelegate::getCurrentModelName() const {
    if (handOff_) return handOff_->getString("Model");
    if (!mQVDeviceInfo) return std::nullopt;
    return mQVDeviceInfo->getString(device_key::kUsbMFG) + " " + mQVDeviceInfo->getString(device_key::kUsbMDL);
}

// ---- buttons

void OnboarderAppDelegate::setChooseDeviceViewButton() {
    const bool hideCustom =
        cd("support Scanner Package") && !cd("support Printer Pacakge") && !system_.doesExistScannerSetupTool();
    view_.setButton(Button::LeftMost, !hideCustom, T("BTN_CUSTOM", "Custom"));
    view_.setButton(Button::Left, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::Right, true, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::RightMost, true, T("BTN_NEXT", "Next"));
}

void OnboarderAppDelegate::setButtonCanselNext() {
    view_.setButton(Button::LeftMost, false, T("BTN_CUSTOM", "Custom"));
    view_.setButton(Button::Left, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::Right, true, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::RightMost, true, T("BTN_NEXT", "Next"));
}

void OnboarderAppDelegate::setCustomViewButton() {
    view_.setButton(Button::LeftMost, false, T("BTN_CUSTOM", "Custom"));
    view_.setButton(Button::Left, true, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::Right, true, T("BTN_BACK", "Back"));
    view_.setButton(Button::RightMost, true, T("BTN_NEXT", "Next"));
}

void OnboarderAppDelegate::setCustomSetupViewButton() {
    view_.setButton(Button::LeftMost, false, T("BTN_CUSTOM", "Custom"));
    view_.setButton(Button::Left, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::Right, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::RightMost, true, T("BTN_CLOSE", "Close"));
    view_.setButtonEnabled(Button::RightMost, true);
}

void OnboarderAppDelegate::setSetupCompleteViewButton() {
    view_.setButton(Button::LeftMost, false, T("BTN_CUSTOM", "Custom"));
    view_.setButton(Button::Left, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::Right, false, T("BTN_CANCEL", "Cancel"));
    view_.setButton(Button::RightMost, true, T("BTN_CLOSE", "Close"));
}

void OnboarderAppDelegate::setAllButtonsEnabled(bool enabled) {
    for (Button b : {Button::LeftMost, Button::Left, Button::Right, Button::RightMost})
        view_.setButtonEnabled(b, enabled);
}

// ---- pages

void OnboarderAppDelegate::show(PageContent content, std::unique_ptr<OnboarderPage> model) {
    if (current_ == Page::ChooseDeviceView && content.page != Page::ChooseDeviceView) listShown_ = false;
    // The page shown before goes now (a firmware download with it).
    pageModel_ = std::move(model);
    current_ = content.page;
    content.progressText = T("INST_WAIT", "Please wait");
    view_.showPage(content);
}

void OnboarderAppDelegate::showConnectionTypeView() {
    PageContent c;
    c.page = Page::ConnectionTypeView;
    c.title = T("INST_TXT_CONNECTIONTYPE", "Connection Type");
    const std::string type = cd_.getString("CD Model Type");
    std::string key = "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_USB_LASER";
    std::string image = "connectionUSB_KMX.png";
    if (type == "FB_INK") {
        key = "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_USB_INK";
        image = "connectionUSB.png";
    } else if (type == "PRT_SINK") {
        image = "connectionUSB_kestrin.png";
    } else if (type == "SCANNER") {
        image = "connectionUSB_Scan.png";
    } else if (type == "PRT") {
        image = "connectionUSB_PRT.png";
    }
    c.description = T(key, key);
    c.imagePath = system_.mediaImagePath(image);
    show(c);
}

ChooseDeviceList& OnboarderAppDelegate::loadDeviceList(std::optional<std::string> modelName) {
    // The old list goes first: its watcher is the process's only one.
    list_.reset();
    listShown_ = false;
    Value contained = cd_.contains("contained models") ? cd_["contained models"] : Value::array();
    list_ = std::make_unique<ChooseDeviceList>(watcher_, contained);
    list_->onChange = [this] { pushRows(); };
    if (modelName) list_->setModelName(modelName);
    return *list_;
}

void OnboarderAppDelegate::pushRows() {
    if (listShown_ && current_ == Page::ChooseDeviceView && list_)
        view_.setDeviceRows(list_->rows(), list_->selectedIndex());
}

void OnboarderAppDelegate::showChooseDeviceView(std::optional<std::string> modelName) {
    auto& list = loadDeviceList(std::move(modelName));
    PageContent c;
    c.page = Page::ChooseDeviceView;
    c.title = T("INST_TXT_DEVLIST", "Choose the device you want to install");
    const std::string note = T("INST_TXT_DEVLIST_DESC_USB_ETHERNET",
                               "Note: If you want to add your machine manually, click the \"Custom\" button.");
    if (cd_.getString("CD Model Type") == "LPRT") {
        const auto ifType = cd_.getInt("Interface Type");
        const char* key = (ifType == 2 || ifType == 4) ? "INST_TXT_CONNECT_DEVICE_DESC_USBLAN_LASER"
                                                       : "INST_TXT_CONNECT_DEVICE_DESC_USB_LASER";
        c.description = T(key, key) + "\n\n" + note;
    } else {
        c.description = note;
    }
    c.refreshTitle = T("INST_TXT_REFRESH", "Refresh");
    c.columnTitles = {T("INST_TXT_DEVICE", "Device"), T("INST_TXT_CONNECTION", "Connection"),
                      T("INST_TXT_IPADDRESS", "IP Address")};
    show(c);
    listShown_ = true;
    view_.progressON(false);
    list.startBrowsing();
    pushRows();
}

void OnboarderAppDelegate::showPrinterAddView() {
    PageContent c;
    c.page = Page::PrinterAddView;
    c.title = T("PRTADD_TXT", "Add Printer");
    c.buttonTitle = T("PRTADD_BTTN_2", "Printer add");
    const auto name = getCurrentModelName();
    c.value = name.value_or("");
    const Value summary = name ? system_.modelInfo(*name) : Value();
    const std::string type = summary.getString("model type");
    const std::string prtadd =
        T("PRTADD_DESC_TXT", "Please click \"Printer add\" button and add your printer to Printer List");
    if (type == "PRT" || type == "LPRT")
        c.description = prtadd;
    else
        c.description =
            T("PRTADD_DESC_FB_TXT", "Device configuration for scanner and application completed.") + "\n\n" + prtadd;
    if (summary.getBool("support WiFi"))
        c.description += "\n" + T("PRTADD_ADD_DESC_TXT",
                                  "Make sure that \"XXXXXXXX + CUPS\" is selected in the \"Use\" list.\n(Where "
                                  "XXXXXXXX is your model name.)");
    show(c);
    view_.progressON(false);
}

namespace {

template <class P, class Hand>
std::unique_ptr<OnboarderPage> handed(const PageContext& context, Hand hand) {
    auto page = std::make_unique<P>(context);
    hand(*page);
    return page;
}

}  // namespace

void OnboarderAppDelegate::showSimplePage(Page page, std::string value) {
    const PageContext context{view_, system_, loop_, center_};
    std::unique_ptr<OnboarderPage> model;
    switch (page) {
    case Page::CustomSetupView: model = std::make_unique<CustomSetupView>(context); break;
    case Page::SetupCompleteView: model = std::make_unique<SetupCompleteView>(context); break;
    // Each of these pages is handed the one value it shows or opens.
    case Page::DiscTaggerView: model = handed<DiscTaggerView>(context, [&](auto& p) { p.setURL(value); }); break;
    case Page::AppStoreView: model = handed<AppStoreView>(context, [&](auto& p) { p.setURL(value); }); break;
    case Page::SetupBTView: model = handed<SetupBTView>(context, [&](auto& p) { p.setModelCode(value); }); break;
    case Page::FirmUpdateView:
        model = handed<FirmUpdateView>(context, [&](auto& p) { p.setDownloadURL(value); });
        break;
    default: break;
    }
    if (model) {
        PageContent c = model->content();
        show(std::move(c), std::move(model));
        return;
    }
    PageContent c;
    c.page = page;
    c.title = pageName(page);
    c.value = std::move(value);
    show(c);
}

void OnboarderAppDelegate::showSupportStepView() {
    if (cd("Support FirmUpdate Tool")) {
        firm_ = Firm::Pending;
        auto alive = alive_;
        system_.checkFirmUpdate(mQVDeviceInfo.value_or(Value()), [this, alive](std::optional<std::string> url) {
            if (!*alive || firm_ != Firm::Pending) return;
            firmUpdateURL = std::move(url);
            firm_ = Firm::Done;
            if (firmWaiter_) {
                auto w = std::move(firmWaiter_);
                firmWaiter_ = nullptr;
                w();
            }
        });
    }
    // The page gets the record, or for a label printer only its name.
    const std::string name = mQVDeviceInfo ? mQVDeviceInfo->getString(device_key::kDisplayName) : "";
    PageContent c;
    c.page = Page::SupportStepView;
    c.value = name;
    c.support = std::make_shared<SupportStepView>(system_);
    c.title = c.support->title();
    if (modelType() == "LPRT")
        c.support->setList_BT(name);
    else
        c.support->setList(mQVDeviceInfo.value_or(Value::dict()));
    show(c);
}

void OnboarderAppDelegate::showSetupCompleteView() {
    setSetupCompleteViewButton();
    showSimplePage(Page::SetupCompleteView);
}

// ---- searches

bool OnboarderAppDelegate::runSearchWait(std::function<void()> afterWait) {
    if (searching_ || !list_) return false;
    searching_ = true;
    list_->hold();
    after(kDeviceSearchWait, [this, afterWait = std::move(afterWait)] {
        searching_ = false;
        // Notices of machines plugged during the wait reach the list now,
        // before it is counted.
        if (list_ && !sheetUp_) list_->release();
        afterWait();
    });
    return true;
}

void OnboarderAppDelegate::showProgressAtChooseDeviceView() {
    if (searching_ || !list_ || current_ != Page::ChooseDeviceView) return;
    view_.progressON(true);
    view_.deviceListPopupButtonEnable(false);
    setAllButtonsEnabled(false);
    runSearchWait([this] {
        view_.progressON(false);
        view_.deviceListPopupButtonEnable(true);
        if (list_ && list_->deviceArrayControllerCnt() > 0) {
            view_.setButtonEnabled(Button::RightMost, true);
        } else {
            moveAppToFrontLater();
            showListAlertSheet();
            view_.setButtonEnabled(Button::RightMost, false);
        }
        for (Button b : {Button::LeftMost, Button::Left, Button::Right}) view_.setButtonEnabled(b, true);
    });
}

void OnboarderAppDelegate::searchBehindPage(std::optional<std::string> filter, std::function<void()> afterSearch) {
    if (searching_) return;
    auto& list = loadDeviceList(std::move(filter));
    list.startBrowsing();
    runSearchWait([this, afterSearch = std::move(afterSearch)] {
        if (list_) {
            if (auto row = list_->choosedDevice()) takeRow(*row, false);
        }
        afterSearch();
    });
}

void OnboarderAppDelegate::takeRow(const DeviceRow& row, bool modelFromCurrentName) {
    mQVDeviceInfo = row.qvdevice;
    if (modelFromCurrentName) {
        mQVModelInfo = system_.modelInfo(getCurrentModelName().value_or(""));
    } else {
        mQVModelInfo = system_.modelInfo(row.device);
    }
}

void OnboarderAppDelegate::researchUSBDevice(std::function<void()> afterSearch) {
    if (!(mQVModelInfo && mQVModelInfo->getString("name").empty() && mQVModelInfo->contains("name"))) {
        afterSearch();
        return;
    }
    view_.progressON(true);
    searchBehindPage(std::nullopt, [this, afterSearch = std::move(afterSearch)] {
        view_.progressON(false);
        if (list_) list_->stopBrowsing();
        moveAppToFrontLater();
        afterSearch();
    });
}

// ---- decisions

void OnboarderAppDelegate::changeViewBySupportModelType() {
    const bool scanner = cd("support Scanner Package");
    const bool printer = cd("support Printer Pacakge");
    if (current_ == Page::ChooseDeviceView && list_) {
        if (auto row = list_->choosedDevice()) takeRow(*row, true);
        list_->stopBrowsing();
    }
    if (scanner && mQVDeviceInfo && mQVDeviceInfo->getBool(device_key::kIsUSB)) {
        system_.sendScanKey(true, "", *mQVDeviceInfo);
        if (!printer) {
            if (model("support DiscTagger")) {
                setCustomViewButton();
                showSimplePage(Page::DiscTaggerView, mQVModelInfo->getString("URL DiscTagger"));
            } else {
                showViewdDoseExistSupportAPP();
            }
            return;
        }
    }
    setButtonCanselNext();
    showPrinterAddView();
}

void OnboarderAppDelegate::showViewdDoseExistSupportAPP() {
    const std::string type = modelType();
    if (type != "LPRT" && type != "PRT") system_.launchDoorkeep();
    if (system_.doseExistSupportAPP()) {
        setCustomViewButton();
        showSupportStepView();
    } else {
        changeViewBySupportFirmUpdate([] {});
    }
}

void OnboarderAppDelegate::changeViewBySupportFirmUpdate(std::function<void()> done) {
    if (cd("Support FirmUpdate Tool") && firm_ == Firm::Pending) {
        // Bounded: a check that never answers leads to the completion page.
        firmWaiter_ = [this, done] {
            firmDecision();
            done();
        };
        after(kFirmCheckWait, [this] {
            if (firm_ != Firm::Pending || !firmWaiter_) return;
            firm_ = Firm::Done;
            firmUpdateURL.reset();
            auto w = std::move(firmWaiter_);
            firmWaiter_ = nullptr;
            w();
        });
        return;
    }
    firmDecision();
    done();
}

void OnboarderAppDelegate::firmDecision() {
    if (cd("Support FirmUpdate Tool") && firm_ == Firm::Done && firmUpdateURL && !firmUpdateURL->empty()) {
        setButtonCanselNext();
        showSimplePage(Page::FirmUpdateView, *firmUpdateURL);
        return;
    }
    showSetupCompleteView();
}

// ---- Next

void OnboarderAppDelegate::endNext() { nextBusy_ = false; }

void OnboarderAppDelegate::rightMostButtonClicked() {
    if (nextBusy_ || closed_) return;
    nextBusy_ = true;
    if (system_.isTrackingAllowed()) system_.setupLog(system_.bundleName(), pageName(current_));
    switch (current_) {
    case Page::ConnectionTypeView: {
        view_.progressON(true);
        auto name = getCurrentModelName();
        if (name && name->empty()) name.reset();
        if (searching_) {
            endNext();
            return;
        }
        searchBehindPage(name, [this] {
            view_.progressON(false);
            if (mQVDeviceInfo) {
                changeViewBySupportModelType();
                setButtonCanselNext();
                showPrinterAddView();
            } else {
                mQVModelInfo = system_.modelInfo("");
                setButtonCanselNext();
                showPrinterAddView();
                showListAlertSheet();
            }
            if (list_) list_->stopBrowsing();
            view_.moveAppToFront();
            endNext();
        });
        return;
    }
    case Page::ChooseDeviceView:
        if (list_)
            if (auto event = list_->usageEvent()) system_.usageEvent(*event);
        changeViewBySupportModelType();
        break;
    case Page::ScanToView:
        // This flow shows no scan-to page; its name check lives with the page.
        if (cd("support Printer Pacakge")) {
            setButtonCanselNext();
            showPrinterAddView();
        } else if (model("support Pravik & Scan")) {
            showSimplePage(Page::AppStoreView, mQVModelInfo->getString("URL Pravik & Scan"));
            view_.setButtonEnabled(Button::RightMost, false);
        } else if (model("support DiscTagger")) {
            showSimplePage(Page::DiscTaggerView, mQVModelInfo->getString("URL DiscTagger"));
        } else {
            showViewdDoseExistSupportAPP();
        }
        break;
    case Page::SetupBTView:
        if (cd("support Printer Pacakge")) {
            setButtonCanselNext();
            showPrinterAddView();
        } else {
            showViewdDoseExistSupportAPP();
        }
        break;
    case Page::PrinterAddView:
        if (mQVModelInfo && mQVModelInfo->contains("name") && mQVModelInfo->getString("name").empty()) {
            if (searching_) {
                endNext();
                return;
            }
            view_.progressON(true);
            searchBehindPage(std::nullopt, [this] {
                view_.progressON(false);
                if (list_) list_->stopBrowsing();
                afterPrinterAddSearch();
            });
            return;
        }
        afterPrinterAddSearch();
        return;
    case Page::AppStoreView:
        if (model("support DiscTagger"))
            showSimplePage(Page::DiscTaggerView, mQVModelInfo->getString("URL DiscTagger"));
        else
            showViewdDoseExistSupportAPP();
        break;
    case Page::SupportStepView: changeViewBySupportFirmUpdate([this] { endNext(); }); return;
    case Page::FirmUpdateView: showSetupCompleteView(); break;
    case Page::DiscTaggerView: showViewdDoseExistSupportAPP(); break;
    case Page::CustomSetupView:
    case Page::SetupCompleteView:
    default:
        endNext();
        close();
        return;
    }
    endNext();
}

void OnboarderAppDelegate::afterPrinterAddSearch() {
    if (mQVDeviceInfo && equalsIgnoringCase(system_.vendorName(), "Quorvel") &&
        mQVDeviceInfo->getBool(device_key::kIsNetwork) && modelType() != "LPRT") {
        // The SNMP sets take seconds: done off the main thread, the flow
        // goes on when they end.
        view_.progressON(true);
        auto alive = alive_;
        system_.sendQOCServerSetting(*mQVDeviceInfo, system_.isTrackingAllowed(), [this, alive] {
            if (!*alive || closed_) return;
            view_.progressON(false);
            afterCloudSetting();
        });
        return;
    }
    afterCloudSetting();
}

void OnboarderAppDelegate::afterCloudSetting() {
    if (model("support Pravik & Scan")) {
        showSimplePage(Page::AppStoreView, mQVModelInfo->getString("URL Pravik & Scan"));
        view_.setButtonEnabled(Button::RightMost, false);
    } else if (model("support DiscTagger")) {
        showSimplePage(Page::DiscTaggerView, mQVModelInfo->getString("URL DiscTagger"));
    } else {
        showViewdDoseExistSupportAPP();
        if (firmWaiter_) {
            // The decision waits for the firmware check; Next ends with it.
            auto w = std::move(firmWaiter_);
            firmWaiter_ = [this, w] {
                w();
                endNext();
            };
            return;
        }
    }
    endNext();
}

// ---- the other buttons

void OnboarderAppDelegate::rightButtonClicked() {
    if (closed_) return;
    auto toPrinterAdd = [this] {
        setButtonCanselNext();
        showPrinterAddView();
        view_.setButtonEnabled(Button::RightMost, true);
    };
    switch (current_) {
    case Page::AppStoreView: toPrinterAdd(); break;
    case Page::SupportStepView:
        if (model("support DiscTagger"))
            showSimplePage(Page::DiscTaggerView, mQVModelInfo->getString("URL DiscTagger"));
        else if (model("support Pravik & Scan"))
            showSimplePage(Page::AppStoreView, mQVModelInfo->getString("URL Pravik & Scan"));
        else
            toPrinterAdd();
        break;
    case Page::DiscTaggerView:
        if (model("support Pravik & Scan"))
            showSimplePage(Page::AppStoreView, mQVModelInfo->getString("URL Pravik & Scan"));
        else
            toPrinterAdd();
        break;
    default: close();
    }
}

void OnboarderAppDelegate::leftButtonClicked() {
    if (!closed_) close();
}

void OnboarderAppDelegate::leftMostButtonClicked() {
    if (closed_) return;
    if (current_ == Page::ChooseDeviceView) {
        if (list_) list_->stopBrowsing();
        const bool scanner = cd("support Scanner Package");
        const bool printer = cd("support Printer Pacakge");
        if (printer && !scanner) {
            system_.customSetupPrinter();
            quitMe();
        } else if (printer && scanner) {
            if (system_.doesExistScannerSetupTool()) {
                setCustomSetupViewButton();
                showSimplePage(Page::CustomSetupView);
            } else {
                system_.customSetupPrinter();
                quitMe();
            }
        } else {
            system_.customSetupScanner();
            quitMe();
        }
    } else if (current_ == Page::SupportStepView) {
        setChooseDeviceViewButton();
        showChooseDeviceView(std::nullopt);
    }
}

// ---- page reports

void OnboarderAppDelegate::deviceRowSelected(int index) {
    if (list_) list_->select(index);
}

void OnboarderAppDelegate::refreshClicked() {
    if (closed_ || searching_ || !list_ || current_ != Page::ChooseDeviceView) return;
    list_->refreshBrowsing();
    center_.post(kNotificationDeviceWait);
}

void OnboarderAppDelegate::pageButtonClicked(int index) {
    if (closed_ || !pageModel_) return;
    pageModel_->buttonClicked(index);
}

void OnboarderAppDelegate::printerAddClicked() {
    if (closed_ || searching_ || current_ != Page::PrinterAddView) return;
    center_.post(kNotificationPrinterAddButtonAction);
    researchUSBDevice([this] {
        system_.launchPrinterBrowser();
        system_.usageEvent(Value::dict({{"Installer.Onbdr.PrinterAdd", "Yes"}}));
    });
}

// ---- sheet, front, quit

std::string OnboarderAppDelegate::deviceNotFoundMessage() {
    std::string message =
        T("INST_TXT_ALERT_DEVICENOTFOUND_DESC1",
          " - Check that the machine is ON and there are no error indications.") +
        "\n" + T("INST_TXT_ALERT_DEVICENOTFOUND_DESC2", " - Verify that the cabling and connections are good.");
    if (cd_.contains("QSC Series Code") && cd_.getString("QSC Series Code").empty())
        message += "\n\n" + T("INST_TXT_ALERT_CONFIRM_DEVICENOTFOUND", "Push the gear button");
    return message;
}

void OnboarderAppDelegate::showListAlertSheet() {
    sheetUp_ = true;
    if (list_) list_->hold();
    view_.showSheet(T("INST_TXT_ALERT_DEVICENOTFOUND", "Device not found"), deviceNotFoundMessage(), T("BTN_OK", "OK"));
}

void OnboarderAppDelegate::sheetEnded(int /*returnCode*/) {
    // The sheet has no end handler of its own: no FAQ page is opened.
    sheetUp_ = false;
    if (list_ && !searching_) list_->release();
}

void OnboarderAppDelegate::moveAppToFrontLater() {
    after(kFrontDelay, [this] { view_.moveAppToFront(); });
}

void OnboarderAppDelegate::quitMe() {
    after(kQuitDelay, [this] { close(); });
}

void OnboarderAppDelegate::close() {
    if (closed_) return;
    closed_ = true;
    // A wait still running ends here: its handler never runs.
    for (auto id : timers_) loop_.cancelTimer(id);
    timers_.clear();
    firmWaiter_ = nullptr;
    searching_ = false;
    if (system_.handOffExists()) system_.deleteHandOff();
    if (list_) list_->stopBrowsing();
    if (auto* firm = dynamic_cast<FirmUpdateView*>(pageModel_.get())) firm->clickCancel();
    view_.terminate();
}

}  // namespace qv::onboarder
