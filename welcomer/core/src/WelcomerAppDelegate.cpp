#include "qv/welcomer/WelcomerAppDelegate.h"

#include "qv/Format.h"
#include "qv/NotificationCenter.h"
#include "qv/setup/QVInstModel.h"
#include "qv/setup/QVLogController.h"
#include "qv/welcomer/LauncherMedia.h"

#include <iostream>

namespace qv::welcomer {

namespace {

constexpr const char* kVendorQuorvel = "Quorvel";
constexpr const char* kAgreementAppKey = "WelcomerMac";

std::string modelOrEmpty(const std::optional<std::string>& model) { return model ? *model : std::string(); }

int statusOf(const ExitStatus& status) {
    // A wizard that was killed or never ran counts as "any other status".
    return status.exited() ? status.exitCode : -1;
}

std::string describe(const ExitStatus& status) {
    if (status.error != 0) return "could not be waited for (errno " + std::to_string(status.error) + ")";
    if (status.signal != 0) return "ended by signal " + std::to_string(status.signal);
    return "exited with status " + std::to_string(status.exitCode);
}

}  // namespace

WelcomerAppDelegate::WelcomerAppDelegate(WelcomerPorts ports, LauncherMediaInfo media)
    : ports_(std::move(ports)), media_(std::move(media)), self_(std::make_shared<WelcomerAppDelegate*>(this)) {
    if (!media_.installerInfo) media_.installerInfo = std::make_shared<QVInstallerInfo>(std::vector<std::string>{});
    if (!media_.modelSummary) media_.modelSummary = [](const std::string&) { return Value::dict(); };
    // The wireless page first, then the wired one: each reads "IsFirstFlag"
    // while it is set up.
    for (std::size_t i = 0; i < mArray.size(); ++i) {
        if (ports_.defaults) ports_.defaults->set("IsFirstFlag", Value(i == 0));
        if (ports_.makeDeviceListPage) mArray[i] = ports_.makeDeviceListPage();
    }
    mChooseDeviceViewController = mArray[0].get();
    mChooseDeviceViewControllerForLan = mArray[1].get();
    if (ports_.notifications) {
        NotificationCenter& center = *ports_.notifications;
        observers_.push_back(center.addObserver("addNotificationLaunchWLANTool",
                                                [this](const Notification&) { launchWLANToolManually(); }));
        observers_.push_back(center.addObserver("notificationDeviceWait", [this](const Notification& n) {
            const int* wait = n.get<int>("WAIT_TIME");
            showProgressAtChooseDeviceViewByRefresh(wait ? *wait : 3);
        }));
        observers_.push_back(
            center.addObserver("notificationNextButtonEnable", [this](const Notification&) { setButtonEnable(); }));
        observers_.push_back(
            center.addObserver("notificationNextButtonDisable", [this](const Notification&) { setButtonDisable(); }));
    }
}

WelcomerAppDelegate::~WelcomerAppDelegate() {
    *self_ = nullptr;
    for (auto token : observers_) ports_.notifications->removeObserver(token);
    cancelTimers();
    for (auto& page : mArray)
        if (page) page->stopBrowsing();
}

// ---- helpers

void WelcomerAppDelegate::logLine(std::string_view line) {
    if (ports_.log)
        ports_.log(line);
    else
        std::cerr << line << '\n';
}

void WelcomerAppDelegate::sendLog(std::string_view key, const Value& value) {
    if (!ports_.usage) return;
    ports_.usage->sendQFirstEventForKey(key, value);
    ports_.usage->forceUploadQFirst();
}

std::vector<std::string> WelcomerAppDelegate::containedModels() const {
    std::vector<std::string> out;
    for (const Value& m : media_.cdSummary.getArray("contained models"))
        if (m.isString()) out.push_back(m.asString());
    return out;
}

RunLoop::Id WelcomerAppDelegate::after(std::chrono::milliseconds delay, std::function<void()> fn) {
    std::weak_ptr<WelcomerAppDelegate*> weak = self_;
    auto id = std::make_shared<RunLoop::Id>(0);
    *id = ports_.loop->addTimer(delay, std::nullopt, [weak, id, fn = std::move(fn)] {
        auto self = weak.lock();
        if (!self || !*self) return;
        auto& timers = (*self)->timers_;
        std::erase(timers, *id);
        fn();
    });
    timers_.push_back(*id);
    return *id;
}

void WelcomerAppDelegate::cancelTimers() {
    if (!ports_.loop) return;
    for (RunLoop::Id id : timers_) ports_.loop->cancelTimer(id);
    timers_.clear();
}

// ---- life cycle

void WelcomerAppDelegate::awakeFromNib() {
    auto& view = *ports_.view;
    canWindowClose = true;
    view.setCanWindowClose(true);
    view.setWindowTitle(QVTestControllerClient::windowTitle(media_.bundleName, media_.testing));
    view.setBackGroundView(media_.backgroundImage);
    view.setAppMenuTitles({
        localized("APP_MENU_ABOUT", "About"),
        localized("APP_MENU_HIDE", "Hide"),
        localized("APP_MENU_HIDEOHTERS", "Hide Others"),
        localized("APP_MENU_SHOWALL", "Show All"),
        localized("APP_MENU_QUIT", "Quit"),
    });
}

bool WelcomerAppDelegate::applicationWillFinishLaunching() {
    const int result = SystemVersionCheck::installationCheck(media_.systemVersion, *media_.installerInfo);
    if (result != kSystemSupported) {
        ports_.view->closeWindow();
        SystemVersionCheck::showSystemNotSpecifiedAlert(*ports_.view, result, media_.installerInfo->supportSystemMin());
        close();
        return false;
    }
    if (ports_.handOff) ports_.handOff->removeStaleFiles();
    return true;
}

void WelcomerAppDelegate::applicationDidFinishLaunching() {
    if (quitting_) return;
    if (media_.vendorName == kVendorQuorvel) {
        showLogAgreementView();
        setModelListViewButton();
        if (ports_.usage) {
            ports_.usage->setIsQFirstBaseURLDeployment(!media_.testing);
            ports_.usage->setIsTrackingAllowed(false);
        }
        moveAppToFront();
        return;
    }
    nextViewOfLogAgreement();
}

void WelcomerAppDelegate::nextViewOfLogAgreement() {
    if (ports_.usage) ports_.usage->setIsTrackingAllowed(QVLogAgreement::logAgrement(kAgreementAppKey));
    const std::vector<std::string> models = containedModels();
    mContainedModelCount = models.size();
    if (models.size() == 1) mChoosedModel = models.front();
    const int code = checkIF(models);
    if (code == 8) {
        writeInstmodel(instmodelPlistAsInterface(modelOrEmpty(mChoosedModel), "USB", nullptr));
        beginInstallDevice();
        // The application is hidden for the installer: not brought back.
        return;
    }
    if (code == 0) {
        showModelListView();
        setModelListViewButton();
    } else {
        showConnectionTypeView(code);
        setConnentionTypeViewButton();
    }
    moveAppToFront();
}

void WelcomerAppDelegate::close() {
    if (finished_) return;
    finished_ = true;
    quitting_ = true;
    cancelTimers();
    ports_.view->quit();
}

void WelcomerAppDelegate::moveAppToFront() { ports_.view->moveAppToFront(); }

// ---- models

int WelcomerAppDelegate::isIFType(const std::string& model) const {
    const Value summary = media_.modelSummary(model);
    const int u = summary.getBool("support USB") ? 1 : 0;
    const int e = summary.getBool("support Ethernet") ? 1 : 0;
    const int w = summary.getBool("support WiFi") ? 1 : 0;
    const int b = summary.getBool("support Bluetooth") ? 1 : 0;
    return 16 - (8 * u + 4 * e + 2 * w + b);
}

int WelcomerAppDelegate::checkIF(const std::vector<std::string>& models) const {
    if (models.size() < 2) return isIFType(models.empty() ? std::string() : models.front());
    const int first = isIFType(models.front());
    for (std::size_t i = 1; i < models.size(); ++i)
        if (isIFType(models[i]) != first) return 0;
    return first;
}

bool WelcomerAppDelegate::isSupportWirelessNetwork(const std::vector<std::string>& models) const {
    for (const std::string& m : models) {
        const Value s = media_.modelSummary(m);
        if (s.getBool("support WiFi") || s.getBool("support Bluetooth")) return true;
    }
    return false;
}

// ---- hand-off

Value WelcomerAppDelegate::instmodelPlistAsInterface(const std::optional<std::string>& model,
                                                     const std::optional<std::string>& interface, const Value* device) {
    const std::string iface = interface ? *interface : std::string("USB");
    if (device) {
        return Value::dict({
            {instmodel_key::kModel, Value(device->getString("model name"))},
            {instmodel_key::kInterface, Value(iface)},
            {instmodel_key::kDevice, *device},
        });
    }
    return Value::dict({
        {instmodel_key::kModel, Value(modelOrEmpty(model))},
        {instmodel_key::kInterface, Value(iface)},
    });
}

Value WelcomerAppDelegate::instmodelPlistBluetooth(const std::optional<std::string>& model) {
    Value out = Value::dict({{instmodel_key::kInterface, Value("Bluetooth")}});
    if (model) out.set(instmodel_key::kModel, Value(*model));
    return out;
}

Value WelcomerAppDelegate::instmodelPlistNotWiFi(const std::string& model) {
    return Value::dict({{instmodel_key::kModel, Value(model)}, {instmodel_key::kInterface, Value("Default")}});
}

bool WelcomerAppDelegate::copyCDInfo() {
    if (!ports_.handOff) return false;
    QVWLCPkgInfo info;
    return ports_.handOff->writePackageInfo(info.getPakageInfo(media_.cdSummary));
}

void WelcomerAppDelegate::writeInstmodel(const Value& contents) {
    // Errors are not shown: the setup wizard then starts without a choice.
    if (!ports_.handOff || !ports_.handOff->writeInstmodel(contents))
        logLine("! the hand-off file could not be written");
}

// ---- pages

void WelcomerAppDelegate::showLogAgreementView() {
    LogAgreementView& page = ports_.view->showLogAgreementView();
    page_ = PageKind::LogAgreement;
    pageModel_ = &page;
    modelList_ = nullptr;
    connectionType_ = nullptr;
}

void WelcomerAppDelegate::showModelListView() {
    ModelListView& page = ports_.view->showModelListView();
    page_ = PageKind::ModelList;
    pageModel_ = &page;
    modelList_ = &page;
    connectionType_ = nullptr;
}

void WelcomerAppDelegate::showConnectionTypeView(int interfaceCode) {
    Value models = Value::array();
    if (mChoosedModel) {
        models.append(Value(*mChoosedModel));
    } else {
        for (const std::string& m : containedModels()) models.append(Value(m));
    }
    for (auto& page : mArray)
        if (page) page->setSearchModelList(models);
    ConnectionTypeView& page = ports_.view->showConnectionTypeView();
    page_ = PageKind::ConnectionType;
    pageModel_ = &page;
    modelList_ = nullptr;
    connectionType_ = &page;
    page.setConnectionType(interfaceCode);
}

void WelcomerAppDelegate::showConnectionDeviceView() {
    ConnectionDeviceView& page = ports_.view->showConnectionDeviceView();
    page_ = PageKind::ConnectionDevice;
    pageModel_ = &page;
    modelList_ = nullptr;
    connectionType_ = nullptr;
}

void WelcomerAppDelegate::showConnectionPageAgain() {
    const int code = mChoosedModel ? isIFType(*mChoosedModel) : checkIF(containedModels());
    showConnectionTypeView(code);
    setConnentionTypeViewButton();
}

void WelcomerAppDelegate::showChooseDeviceView(bool fromConnectionPage) {
    if (ports_.defaults) {
        ports_.defaults->set("IsFromWifi", Value(mIsFromWifi));
        ports_.defaults->synchronize();
    }
    const std::size_t index = mIsFromWifi ? 0 : 1;
    DeviceListPage* page = mArray[index].get();
    if (!page) return;
    mChooseDeviceViewController = page;
    const bool shown = page_ == PageKind::ChooseDevice && pageModel_ == page;
    if (fromConnectionPage && mIsFromWifi && !mIsWLANTool) {
        ports_.view->showChooseDeviceView(index);
        page_ = PageKind::ChooseDevice;
        pageModel_ = page;
        modelList_ = nullptr;
        connectionType_ = nullptr;
        page->startBrowsing();
        showProgress(SearchKind::Wireless, kWirelessSearchStep);
        return;
    }
    if (!shown) {
        ports_.view->showChooseDeviceView(index);
        page_ = PageKind::ChooseDevice;
        pageModel_ = page;
        modelList_ = nullptr;
        connectionType_ = nullptr;
    }
    page->startBrowsing();
    showProgressAtChooseDeviceView(kSheetSearchStep);
}

// ---- buttons

void WelcomerAppDelegate::pushButton(Button b) { ports_.view->setButton(b, buttons_[static_cast<int>(b)]); }

void WelcomerAppDelegate::setButtonState(Button b, bool shown, const char* key, const char* defaultTitle) {
    ButtonState& s = buttons_[static_cast<int>(b)];
    s.shown = shown;
    if (key) s.title = localized(key, defaultTitle);
    pushButton(b);
}

void WelcomerAppDelegate::setModelListViewButton() {
    setButtonState(Button::LeftMost, false, "BTN_CUSTOM", "Custom");
    setButtonState(Button::Left, false, "BTN_CANCEL", "Cancel");
    setButtonState(Button::Right, true, "BTN_CANCEL", "Cancel");
    setButtonState(Button::RightMost, true, "BTN_NEXT", "Next");
}

void WelcomerAppDelegate::setConnentionTypeViewButton() {
    const bool back = mChoosedModel && mContainedModelCount != 1;
    setButtonState(Button::LeftMost, false, "BTN_CUSTOM", "Custom");
    setButtonState(Button::Left, back, "BTN_CANCEL", "Cancel");
    if (back)
        setButtonState(Button::Right, true, "BTN_BACK", "Back");
    else
        setButtonState(Button::Right, true, "BTN_CANCEL", "Cancel");
    setButtonState(Button::RightMost, true, "BTN_NEXT", "Next");
}

void WelcomerAppDelegate::setConnectDeviceViewButton() {
    setButtonState(Button::LeftMost, false, "BTN_CUSTOM", "Custom");
    setButtonState(Button::Left, true, "BTN_CANCEL", "Cancel");
    setButtonState(Button::Right, true, "BTN_BACK", "Back");
    buttons_[static_cast<int>(Button::RightMost)].enabled = true;
    setButtonState(Button::RightMost, true, "BTN_NEXT", "Next");
}

void WelcomerAppDelegate::setChooseDeviceViewButton() {
    setButtonState(Button::LeftMost, true, "BTN_CUSTOM", "Custom");
    setButtonState(Button::Left, !mIsWLANTool, "BTN_CANCEL", "Cancel");
    if (mIsWLANTool)
        setButtonState(Button::Right, true, "BTN_CANCEL", "Cancel");
    else
        setButtonState(Button::Right, true, "BTN_BACK", "Back");
    setButtonState(Button::RightMost, true, "BTN_NEXT", "Next");
}

void WelcomerAppDelegate::setButtonEnable() {
    if (wait_ == WaitKind::Search) return;  // the wait's end decides
    buttons_[static_cast<int>(Button::RightMost)].enabled = true;
    pushButton(Button::RightMost);
}

void WelcomerAppDelegate::setButtonDisable() {
    buttons_[static_cast<int>(Button::RightMost)].enabled = false;
    pushButton(Button::RightMost);
}

void WelcomerAppDelegate::setAllButtonDisable() {
    for (int i = 0; i < 4; ++i) {
        buttons_[i].enabled = false;
        pushButton(static_cast<Button>(i));
    }
}

void WelcomerAppDelegate::setAllButtonEnable() {
    for (int i = 0; i < 4; ++i) {
        buttons_[i].enabled = true;
        pushButton(static_cast<Button>(i));
    }
}

void WelcomerAppDelegate::leftMostButtonClicked() {
    if (isWaiting() || quitting_ || !buttons_[0].enabled) return;
    customSetupPrinter();
}

void WelcomerAppDelegate::customSetupPrinter() {
    if (page_ == PageKind::ChooseDevice && mChooseDeviceViewController)
        mChooseDeviceViewController->checkSelectDeviceState();
    if (ports_.urls && !ports_.urls->openPrinterSettings()) logLine("! the printer settings could not be opened");
    sendLog("Installer.WelcomerMac.CustomDevice", Value("1"));
}

void WelcomerAppDelegate::leftButtonClicked() {
    if (isWaiting() || quitting_ || !buttons_[1].enabled) return;
    close();
}

void WelcomerAppDelegate::rightButtonClicked() {
    if (isWaiting() || quitting_ || !buttons_[2].enabled) return;
    switch (page_) {
    case PageKind::ConnectionType:
        if (mChoosedModel && mContainedModelCount > 1) {
            const std::string model = *mChoosedModel;
            showModelListView();
            setModelListViewButton();
            modelList_->setChoosedModel(model);
            moveAppToFront();
        } else {
            close();
        }
        return;
    case PageKind::ConnectionDevice:
        if (!mIsFromWifi) {
            showConnectionPageAgain();
            setButtonEnable();
            // The second row: wired LAN with three or four rows, USB with two.
            if (connectionType_) connectionType_->setChooseButton(1, 0);
        } else {
            close();
        }
        return;
    case PageKind::ChooseDevice:
        if (!mIsFromWifi) {
            showConnectionDeviceView();
            setConnectDeviceViewButton();
        } else if (!mIsWLANTool) {
            setButtonEnable();
            showConnectionPageAgain();
        } else {
            close();
        }
        return;
    default: close(); return;
    }
}

void WelcomerAppDelegate::rightMostButtonClicked() {
    if (isWaiting() || quitting_ || !buttons_[3].enabled) return;
    if (ports_.usage && ports_.usage->isTrackingAllowed() && page_ != PageKind::LogAgreement && pageModel_) {
        ports_.usage->setupWithAppNameKey(media_.bundleName, pageModel_);
        pageModel_->sendLog();
    }
    switch (page_) {
    case PageKind::ModelList: {
        mChoosedModel = modelList_ ? modelList_->choosedModelName() : std::nullopt;
        const Value s = media_.modelSummary(modelOrEmpty(mChoosedModel));
        if (s.getBool("support WiFi") || s.getBool("support Bluetooth") || s.getBool("support Ethernet")) {
            showConnectionTypeView(isIFType(modelOrEmpty(mChoosedModel)));
            setConnentionTypeViewButton();
        } else {
            writeInstmodel(instmodelPlistAsInterface(mChoosedModel, "USB", nullptr));
            beginInstallDevice();
        }
        return;
    }
    case PageKind::ConnectionType: {
        const int type = connectionType_ ? connectionType_->chooseDeviceType() : 2;
        switch (type) {
        case 0:
            mIsFromWifi = true;
            setChooseDeviceViewButton();
            showChooseDeviceView(true);
            return;
        case 1:
            mIsFromWifi = false;
            setConnectDeviceViewButton();
            showConnectionDeviceView();
            return;
        case 3:
            writeInstmodel(instmodelPlistBluetooth(mChoosedModel));
            beginInstallDevice();
            return;
        default:
            writeInstmodel(instmodelPlistAsInterface(mChoosedModel, "USB", nullptr));
            beginInstallDevice();
            return;
        }
    }
    case PageKind::ConnectionDevice:
        setChooseDeviceViewButton();
        showChooseDeviceView(false);
        return;
    case PageKind::ChooseDevice: {
        const Value row = mChooseDeviceViewController ? mChooseDeviceViewController->choosedDevice() : Value();
        const Value* device = row.find("qvdevice");
        // Next is enabled only with a selected row; without one there is
        // no machine to hand over.
        if (!device || !device->isDict()) {
            setButtonDisable();
            return;
        }
        writeInstmodel(instmodelPlistAsInterface(std::nullopt, mIsFromWifi ? "WiFi" : "LAN", device));
        beginInstallDevice();
        return;
    }
    case PageKind::LogAgreement: nextViewOfLogAgreement(); return;
    default: close(); return;
    }
}

// ---- device page notifications

void WelcomerAppDelegate::launchWLANToolManually() {
    if (isWaiting() || quitting_) return;
    launchWLANTool(false);
}

void WelcomerAppDelegate::showProgressAtChooseDeviceViewByRefresh(int waitTime) {
    if (isWaiting() || quitting_ || page_ != PageKind::ChooseDevice) return;
    showProgressAtChooseDeviceView(waitTime < 0 ? 0 : waitTime);
}

// ---- timed search

void WelcomerAppDelegate::showProgress(SearchKind kind, int step) {
    DeviceListPage* page = mChooseDeviceViewController;
    page->progressON(true);
    setAllButtonDisable();
    page->deviceListPopupButtonEnable(false);
    canWindowClose = false;
    ports_.view->setCanWindowClose(false);
    wait_ = WaitKind::Search;
    searchKind_ = kind;
    searchStep_ = step;
    searchSleeps_ = 0;
    after(std::chrono::seconds(step), [this] { waitDeviceSearchTask(); });
}

void WelcomerAppDelegate::waitDeviceSearchTask() {
    ++searchSleeps_;
    if (mChooseDeviceViewController->deviceArrayControllerCnt() == 0 && searchSleeps_ < kMaxSearchSleeps) {
        after(std::chrono::seconds(searchStep_), [this] { waitDeviceSearchTask(); });
        return;
    }
    endSearchWait();
}

void WelcomerAppDelegate::endSearchWait() {
    DeviceListPage* page = mChooseDeviceViewController;
    page->progressON(false);
    page->stopBrowsing();
    wait_ = WaitKind::None;
    setAllButtonEnable();
    page->deviceListPopupButtonEnable(true);
    canWindowClose = true;
    ports_.view->setCanWindowClose(true);
    if (!(mIsFromWifi && !mIsWLANTool)) after(std::chrono::milliseconds(100), [this] { moveAppToFront(); });

    const bool found = page->deviceArrayControllerCnt() > 0;
    if (searchKind_ == SearchKind::Wireless) {
        if (!found) {
            mIsWLANTool = true;
            launchWLANTool(true);
        }
        return;
    }
    if (found) {
        setButtonEnable();
    } else {
        showListAlertSheet();
        setButtonDisable();
    }
}

void WelcomerAppDelegate::showProgressAtChooseDeviceView(int step) { showProgress(SearchKind::Sheet, step); }

AlertText WelcomerAppDelegate::deviceNotFoundSheet() const {
    AlertText sheet;
    sheet.style = AlertText::Style::Warning;
    sheet.messageText = localized("INST_TXT_ALERT_DEVICENOTFOUND", "Device not found");
    std::string text = localized("INST_TXT_ALERT_WIFI_DEVICENOTFOUND", "No device could be found over the network");
    const std::string confirm = localized("INST_TXT_ALERT_CONFIRM_DEVICENOTFOUND_WIFI", "Push the gear button");
    sheet.buttons.push_back(localized("BTN_OK", "OK"));
    if (media_.cdSummary.getString("QSC Series Code").empty()) {
        sheet.informativeText = text + confirm;
    } else {
        text += localized("INST_TXT_ALERT_DEVICENOTFOUND_DESC3", "Click \"WEB\" to check the details.");
        sheet.informativeText = text + "\n\n" + confirm;
        sheet.buttons.push_back(localized("BTN_WEB", "WEB"));
    }
    return sheet;
}

std::string WelcomerAppDelegate::FAQ_URL() const {
    // Each part is a single path segment: the series code comes from the
    // media and is escaped like the locale codes.
    auto segment = [](std::string_view s) {
        std::string out;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : s) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
                c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += hex[c >> 4];
                out += hex[c & 15];
            }
        }
        return out;
    };
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    return formatAt("https://support.quorvel.example/g/d/c2f2/%@/%@/%@/",
                    {segment(media_.cdSummary.getString("QSC Series Code")), segment(lower(media_.languageCode)),
                     segment(lower(media_.countryCode))});
}

void WelcomerAppDelegate::showListAlertSheet() {
    const AlertText sheet = deviceNotFoundSheet();
    const bool hasWeb = sheet.buttons.size() > 1;
    std::weak_ptr<WelcomerAppDelegate*> weak = self_;
    ports_.view->showSheet(sheet, [weak, hasWeb](int button) {
        auto self = weak.lock();
        if (!self || !*self) return;
        WelcomerAppDelegate& d = **self;
        if (hasWeb && button == 1 && d.ports_.urls && !d.ports_.urls->openURL(d.FAQ_URL()))
            d.logLine("! the support page could not be opened");
    });
}

// ---- installation

void WelcomerAppDelegate::beginInstallDevice() {
    setAllButtonDisable();
    ports_.view->hideApplication();
    wait_ = WaitKind::Installer;
    after(std::chrono::milliseconds(500), [this] { performInstallDevice(); });
}

void WelcomerAppDelegate::performInstallDevice() {
    const auto& pkg = media_.installerInfo->pkgURL();
    std::error_code ec;
    if (!pkg || !std::filesystem::is_regular_file(*pkg, ec)) {
        logLine("no driver package on the media: nothing to install");
        launchOnboarder();
        return;
    }
    std::vector<std::string> argv =
        media_.installerCommand.empty() ? defaultInstallerCommand() : media_.installerCommand;
    // An absolute path, so the installer reads it as a file, never an option.
    argv.push_back(std::filesystem::absolute(*pkg, ec).lexically_normal().string());
    child_ = ports_.processes->start(argv);
    if (!child_) {
        logLine("! the installer command could not be started: " + argv.front());
        launchOnboarder();
        return;
    }
    logLine("installer command started: " + argv.front());
    after(kProcessPollInterval, [this] { installerPoll(); });
}

void WelcomerAppDelegate::installerPoll() {
    const std::optional<ExitStatus> status = ports_.processes->poll(*child_);
    if (!status) {
        after(kProcessPollInterval, [this] { installerPoll(); });
        return;
    }
    child_.reset();
    logLine(std::string(status->success() ? "" : "! ") + "installer command " + describe(*status));
    launchOnboarder();
}

void WelcomerAppDelegate::launchOnboarder() {
    wait_ = WaitKind::None;
    ports_.view->hideApplication();
    after(std::chrono::milliseconds(500), [this] { performOnboarder(); });
    // The launcher quits 1.0 s after the installer, 0.5 s after the wizard starts.
    after(std::chrono::milliseconds(1000), [this] { close(); });
    quitting_ = true;
}

void WelcomerAppDelegate::performOnboarder() {
    const auto& bundle = media_.installerInfo->onboarderURL();
    const auto exe = bundle ? bundleExecutable(*bundle) : std::nullopt;
    if (!exe) {
        logLine("no setup wizard on the media");
        return;
    }
    if (!ports_.processes->launch({exe->string(), "-installer"}))
        logLine("! the setup wizard could not be started: " + exe->string());
}

// ---- wireless wizard

void WelcomerAppDelegate::launchWLANTool(bool automatic) {
    ports_.view->hideApplication();
    sendLog("Installer.WelcomerMac.LaunchWLAN", Value(automatic ? "Auto" : "Manual"));
    wait_ = WaitKind::WLANTool;
    wlanAutomatic_ = automatic;
    // No button reacts while the wizard runs; the page's own states come back after.
    savedButtons_ = buttons_;
    setAllButtonDisable();
    after(std::chrono::milliseconds(500), [this, automatic] { performLaunchWLANTool(automatic); });
}

void WelcomerAppDelegate::performLaunchWLANTool(bool automatic) {
    const auto& bundle = media_.installerInfo->WLANtoolURL();
    const auto exe = bundle ? bundleExecutable(*bundle) : std::nullopt;
    if (exe) child_ = ports_.processes->start({exe->string(), "-installer"});
    if (!exe || !child_) {
        logLine(exe ? "! the wireless LAN setup wizard could not be started"
                    : "no wireless LAN setup wizard on the media");
        wlanAutomatic_ = automatic;
        wlanToolEnded(-1);
        return;
    }
    after(kProcessPollInterval, [this] { wlanToolPoll(); });
}

void WelcomerAppDelegate::wlanToolPoll() {
    const std::optional<ExitStatus> status = ports_.processes->poll(*child_);
    if (!status) {
        after(kProcessPollInterval, [this] { wlanToolPoll(); });
        return;
    }
    child_.reset();
    logLine("wireless LAN setup wizard " + describe(*status));
    wlanToolEnded(statusOf(*status));
}

void WelcomerAppDelegate::wlanToolEnded(int status) {
    wait_ = WaitKind::None;
    buttons_ = savedButtons_;
    for (int i = 0; i < 4; ++i) pushButton(static_cast<Button>(i));
    moveAppToFront();
    if (status == 1) {
        if (wlanAutomatic_) {
            mIsWLANTool = false;
            showConnectionPageAgain();
            if (connectionType_) connectionType_->setChooseButton(0, 0);
        }
    } else if (status == 2) {
        close();
        return;
    } else {
        setChooseDeviceViewButton();
        showChooseDeviceView(false);
    }
    ports_.view->unhideApplication();
    moveAppToFront();
}

}  // namespace qv::welcomer
