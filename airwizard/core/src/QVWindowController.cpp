#include "qv/airwizard/QVWindowController.h"

#include "qv/Format.h"
#include "qv/airwizard/WizardLog.h"

#include <algorithm>
#include <any>

namespace qv::airwizard {

std::string WizardTexts::text(const std::string& key, const std::string& fallback) const {
    const std::string& otherwise = fallback.empty() ? key : fallback;
    if (!application_ || key.empty()) return key.empty() ? fallback : otherwise;
    return application_->localizedString(key, otherwise);
}

std::string WizardTexts::joined(const std::vector<const char*>& keys) const {
    std::string out;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += '\n';
        out += text(keys[i]);
    }
    return out;
}

std::string WizardTexts::picturePath(const std::string& name) const {
    if (!application_) return {};
    auto path = application_->pathForResource(name, "png");
    return path ? path->string() : std::string();
}

namespace {
bool boolObject(const Notification& n) {
    if (const bool* b = std::any_cast<bool>(&n.object)) return *b;
    return false;
}
}  // namespace

std::unique_ptr<QVWindowController> QVWindowController::initWithWizInfo(const QVWirelessWizInfo* info,
                                                                        QVWizardView& view, NotificationCenter& center,
                                                                        RunLoop& mainLoop) {
    if (info == nullptr) return nullptr;
    return std::make_unique<QVWindowController>(*info, view, center, mainLoop);
}

QVWindowController::QVWindowController(const QVWirelessWizInfo& info, QVWizardView& view, NotificationCenter& center,
                                       RunLoop& mainLoop)
    : info_(info),
      view_(view),
      center_(center),
      mainLoop_(mainLoop),
      texts_(info.application()),
      self_(std::make_shared<QVWindowController*>(this)) {
    for (int code = kWinBASE; code <= kLastCode; ++code) {
        if (const PageSpec* spec = pageSpec(code)) rows_[code] = spec->initialRow;
    }
    // The setup's worker posts these from its own thread: they act on the
    // main thread only.
    std::weak_ptr<QVWindowController*> weak = self_;
    RunLoop* loop = &mainLoop_;
    auto hop = [loop, weak](void (QVWindowController::*handler)(bool)) {
        return [loop, weak, handler](const Notification& n) {
            bool value = boolObject(n);
            loop->post([weak, handler, value] {
                auto self = weak.lock();
                if (!self || *self == nullptr) return;
                QVWindowController* c = *self;
                c->deliver(NoticeKind::Worker, [weak, handler, value] {
                    auto s = weak.lock();
                    if (s && *s != nullptr) ((*s)->*handler)(value);
                });
            });
        };
    };
    tokens_.push_back(center_.addObserver(kMachineSerchEnd,
                                          hop(&QVWindowController::connectionCheckByNotificationConnectMachineEnd)));
    tokens_.push_back(
        center_.addObserver(kWiFiSettingEnd, hop(&QVWindowController::connectionCheckByNotificationWifiSettingsEnd)));
    setLocalizedMessages();
}

QVWindowController::~QVWindowController() {
    for (auto t : tokens_) center_.removeObserver(t);
    *self_ = nullptr;
}

void QVWindowController::setLocalizedMessages() {
    WindowTexts t;
    t.windowTitle = texts_.text("BASE_TB1");
    t.buttonTitles[kHelp] = texts_.text("BASE_BH1");
    t.buttonTitles[kBack] = texts_.text("BASE_BB1");
    t.buttonTitles[kNext] = texts_.text("BASE_BN1");
    t.buttonTitles[kCancel] = texts_.text("BASE_BC1", "MESSAGE_BC1");
    t.buttonTitles[kFinish] = texts_.text("BASE_BF1", "MESSAGE_BF1");
    const std::string kind = pictureKindForModelType(info_.modelType());
    for (int code = kWinBASE; code <= kLastCode; ++code) {
        const PageSpec* spec = pageSpec(code);
        if (spec == nullptr) continue;
        PageTexts page;
        page.title = texts_.text(spec->titleKey);
        for (std::size_t i = 0; i < spec->texts.size(); ++i) {
            if (static_cast<int>(i) == spec->installerOnlyText && !info_.startFromInstaller()) continue;
            page.texts.push_back(texts_.joined(spec->texts[i]));
        }
        for (const char* row : spec->rows) page.rows.push_back(texts_.text(row));
        if (spec->boxKey != nullptr) page.box = texts_.text(spec->boxKey);
        if (spec->picturePrefix != nullptr) {
            page.pictureName = std::string(spec->picturePrefix) + kind;
            page.picturePath = texts_.picturePath(page.pictureName);
        }
        t.pages.emplace(code, std::move(page));
    }
    t.wa310Title = texts_.text("BASE_TB1");
    t.wa310Description = texts_.text("WA0310_Description");
    t.wa310OK = texts_.text("WA0310_OK");
    t.wa500Title = texts_.text("BASE_TB1");
    t.wa500Text = texts_.text("WA500_Progress_Bar_Window");
    t.wa4000Title = texts_.text("BASE_TB1");
    t.wa4000Heading = texts_.text("WA4000_Exit_Setup_Window");
    t.wa4000Text12 = texts_.joined({"WA4000_Exit_Setup_Text_1", "WA4000_Exit_Setup_Text_2"});
    t.wa4000Text34 = texts_.joined({"WA4000_Exit_Setup_Text_3", "WA4000_Exit_Setup_Text_4"});
    t.exitButton = texts_.text("WA4000_Exit_Setup_Exit_Button");
    t.resumeButton = texts_.text("WA4000_Exit_Setup_Resume_Button");
    t.wa4001Title = texts_.text("WA4001_MS2");
    t.wa4001Message = texts_.text("WA4001_MS3");
    t.helpTitle = texts_.text("BASE_TB1");
    view_.setLocalizedMessages(t);
}

void QVWindowController::setFirstWindowCode() {
    firstWindowCode_ = (info_.modelType() == "LPRT" && info_.wifiButtonType() != "LED") ? kWinSW_USBCPAS : kWinSW_USB;
}

void QVWindowController::setDefaultWindow() {
    setFirstWindowCode();
    windowCode_ = firstWindowCode_;
    history_ = {kWinBASE};
}

std::optional<int> QVWindowController::selectedRow(int code) const {
    auto it = rows_.find(code);
    return it == rows_.end() ? std::nullopt : it->second;
}

bool QVWindowController::boxTicked(int code) const {
    auto it = boxes_.find(code);
    return it != boxes_.end() && it->second;
}

void QVWindowController::displayWindow() {
    if (!history_.empty() && history_.back() == windowCode_) return;
    history_.push_back(windowCode_);
    showCode();
}

void QVWindowController::showCode() {
    const int code = windowCode_;
    if (code >= kWinWA310 && code <= kWinWA4001) {
        view_.hideAllWindows();
        view_.showAuxWindow(code);
        return;
    }
    if (code < kWinBASE || code > kLastCode) return;
    const PageSpec* spec = pageSpec(code);
    if (code == kWinBASE) {
        view_.hideAllWindows();
        view_.showMainWindow();
    }
    if (code == kWinWA300 || code == kWinWA600_LCD || code == kWinWA600_LED || code == kWinWA5000) {
        view_.closeHelpWindow();
    }
    if (spec->boxReset) boxes_[code] = false;
    view_.showPage(code);
    view_.setTitle(texts_.text(spec->titleKey));
    view_.setPageState(code, selectedRow(code), boxTicked(code));
    if (code == kWinWA300) {
        if (const Value* ssid = macWiFiInfo_.find("SSID"); ssid != nullptr && ssid->isString()) {
            view_.setNetworkName(ssid->asString());
        }
    }
    refreshButtons();
}

void QVWindowController::refreshButtons() {
    if (windowCode_ < kWinBASE || windowCode_ > kLastCode) return;
    view_.setButtons(
        buttonsFor(windowCode_, info_.startFromInstaller(), selectedRow(windowCode_), boxTicked(windowCode_)));
}

void QVWindowController::setNextWinCode(const std::string& modelType) {
    const std::string& button = info_.wifiButtonType();
    const int code = windowCode_;
    const std::optional<int> row = selectedRow(code);
    // The code for the button type, or 0 when the type has none here.
    auto pick = [&](int cusor, int tp, int single, int led) {
        if (button == "Cusor") return cusor;
        if (button == "TP") return tp;
        if (button == "Single") return single;
        if (button == "LED") return led;
        return 0;
    };
    const bool displayButton = button == "Cusor" || button == "TP" || button == "Single";
    int next = 0;
    switch (code) {
    case kWinSW_USB:
        if (row == 1) {
            next = isWiFiInfoExist_ ? kWinUC1 : kWinIN2;
        } else if (row == 0) {
            if (modelType == "LPRT")
                next = kWinAS1_LED_LP;
            else if (!macWiFiInfo_.isNone())
                next = kWinWA300;
            else if (button == "LED")
                next = kWinAS1_LED;
            else
                next = kWinSW_CPAS;
        }
        break;
    case kWinSW_USBCPAS:
        if (row == 0)
            next = isWiFiInfoExist_ ? kWinUC1 : kWinIN2;
        else if ((row == 1 || row == 2) && modelType == "LPRT")
            next = kWinSM_LP;
        else if (row == 1)
            next = pick(kWinCP_LCD, kWinCP_LCD_TP, kWinCP_LCD_OneLine, 0);
        else if (row == 2)
            next = pick(kWinAS1_LCD, kWinAS1_LCD_TP, kWinAS1_LCD_OneLine, kWinAS1_LED);
        break;
    case kWinSW_CPAS:
        if (row == 0)
            next = kWinIN2;
        else if (row == 1)
            next = pick(kWinAS1_LCD, kWinAS1_LCD_TP, kWinAS1_LCD_OneLine, kWinAS1_LED);
        break;
    case kWinSM_LP: next = kWinIN4_LP; break;
    case kWinIN1_LCD:
    case kWinIN1_LED:
    case kWinIN1_DSLCD:
    case kWinIN1_DSLED:
    case kWinIN1_LCD_LP:
    case kWinIN1_LED_LP:
    case kWinIN3: next = kWinEnd; break;
    case kWinIN2: {
        const int before = history_.size() >= 2 ? history_[history_.size() - 2] : 0;
        next = before == kWinSW_CPAS ? pick(kWinCP_LCD, kWinCP_LCD_TP, kWinCP_LCD_OneLine, 0) : kWinUC1;
        break;
    }
    case kWinIN4_LP: next = selectedRow(kWinSW_USBCPAS) == 1 ? kWinCP1_LP : kWinAS1_LCD_LP; break;
    case kWinCP_LCD_OneLine:
    case kWinCP_LCD:
    case kWinCP_LCD_TP:
    case kWinAS1_LCD_OneLine:
    case kWinAS1_LCD:
    case kWinAS1_LCD_TP:
    case kWinAS1_LED:
        if (modelType == "SCANNER")
            next = kWinIN1_DSLCD;
        else if (displayButton)
            next = kWinIN1_LCD;
        else if (button == "LED")
            next = kWinIN1_LED;
        break;
    case kWinCP_DS: next = kWinIN1_DSLCD; break;
    case kWinCP1_LP: next = kWinCP2_LP; break;
    case kWinCP2_LP: next = kWinIN1_LCD_LP; break;
    case kWinUC1: next = kWinUC2; break;
    case kWinUC2: next = kWinIN3; break;
    case kWinAS1_LCD_LP: next = kWinAS2_LCD_LP; break;
    case kWinAS2_LCD_LP: next = kWinIN1_LCD_LP; break;
    case kWinAS1_LED_LP: next = kWinIN1_LED_LP; break;
    case kWinWA300:
    case kWinWA5000:
        if (row == 0)
            next = pick(kWinWA420, kWinWA410, kWinWA430, 0);
        else if (row == 1)
            next = button == "LED" ? kWinAS1_LED : kWinSW_CPAS;
        break;
    case kWinWA410:
    case kWinWA420:
    case kWinWA430:
        if (isSettingComplete_)
            next = displayButton ? kWinWA600_LCD : (button == "LED" ? kWinWA600_LED : 0);
        else if (isConnectComplete_)
            next = kWinWA5100;
        else
            next = kWinWA5000;
        break;
    case kWinWA600_LCD:
    case kWinWA600_LED:
        if (row == 0)
            next = kWinEnd;
        else if (row == 1)
            next = kWinWA5100;
        break;
    case kWinWA5100: next = button == "LED" ? kWinAS1_LED : kWinSW_CPAS; break;
    default: log(formatAt("Set next window: Window Code Error... (code is = %@)", code)); break;
    }
    if (next != 0) windowCode_ = next;
}

void QVWindowController::displayNextWindow() {
    setNextWinCode(info_.modelType());
    displayWindow();
}

void QVWindowController::displayBackWindow() {
    if (history_.size() < 2) return;
    history_.pop_back();
    windowCode_ = history_.back();
    history_.pop_back();
    displayWindow();
}

void QVWindowController::displayModalWindow(int code) {
    modal_ = code;
    view_.beginModal(code);
}

void QVWindowController::endModal() {
    if (modal_ == 0) return;
    modal_ = 0;
    view_.endModal();
    flushHeld();
}

void QVWindowController::displayCancelWindow() {
    displayModalWindow(info_.startFromInstaller() ? kWinWA4001 : kWinWA4000);
}

void QVWindowController::showWindow() { view_.showMainWindow(); }
void QVWindowController::orderOutWindow() { view_.orderOutMainWindow(); }
void QVWindowController::closeWindow() { view_.closeMainWindow(); }

void QVWindowController::nextbutton() {
    if (!blocked()) center_.post(kPushNextButton);
}
void QVWindowController::finishbutton() {
    if (!blocked()) center_.post(kPushFinishButton);
}
void QVWindowController::backbutton() {
    if (!blocked()) center_.post(kPushBackButton);
}
void QVWindowController::launchHelp() {
    if (!blocked()) center_.post(kPushHelpButton);
}
void QVWindowController::cancelButton() {
    if (!blocked()) center_.post(kPushCancelButton);
}

void QVWindowController::resumeButton() {
    if (modal_ != kWinWA4000 && modal_ != kWinWA4001) return;
    center_.post(kPushResumeButton);
    endModal();
}

void QVWindowController::exitButton() {
    if (modal_ != kWinWA4000 && modal_ != kWinWA4001) return;
    if (exitHandler_) exitHandler_();
}

void QVWindowController::infoButton() {
    if (blocked()) return;
    if (windowCode_ != kWinWA300) {
        log("displayInfoWindow Error! : Invalid window code");
        return;
    }
    displayModalWindow(kWinWA310);
}

void QVWindowController::infoWinOKButton() {
    if (modal_ == kWinWA310) endModal();
}

void QVWindowController::selectRow(int code, int row) {
    const PageSpec* spec = pageSpec(code);
    if (spec == nullptr || row < 0 || row >= static_cast<int>(spec->rows.size())) return;
    rows_[code] = row;
    if (code == windowCode_) refreshButtons();
}

void QVWindowController::checkconfirm(int code, bool ticked) {
    const PageSpec* spec = pageSpec(code);
    if (spec == nullptr || spec->boxKey == nullptr) return;
    boxes_[code] = ticked;
    if (code == windowCode_) refreshButtons();
}

void QVWindowController::deliver(NoticeKind kind, std::function<void()> notice) {
    const bool hold = kind == NoticeKind::Device ? blocked() : modal_ != 0;
    if (hold || (flushing_ && !held_.empty())) {
        held_.emplace_back(kind, std::move(notice));
        return;
    }
    notice();
}

void QVWindowController::flushHeld() {
    if (flushing_) return;
    flushing_ = true;
    // In arrival order; a notice that raises a dialog or the sheet again
    // leaves the rest waiting for its end.
    while (!held_.empty()) {
        auto& [kind, notice] = held_.front();
        const bool hold = kind == NoticeKind::Device ? blocked() : modal_ != 0;
        if (hold) break;
        auto run = std::move(notice);
        held_.pop_front();
        run();
    }
    flushing_ = false;
}

void QVWindowController::connectionCheckByNotificationConnectMachineEnd(bool found) {
    if (found) {
        isConnectComplete_ = true;
        view_.closeHelpWindow();
        sheetUp_ = true;
        view_.beginProgressSheet();
        return;
    }
    isConnectComplete_ = false;
    center_.post(kPushNextButton);
}

void QVWindowController::connectionCheckByNotificationWifiSettingsEnd(bool written) {
    isSettingComplete_ = written;
    if (sheetUp_) {
        sheetUp_ = false;
        view_.endProgressSheet();
        flushHeld();
    }
    center_.post(kPushNextButton);
}

void QVWindowController::startWindowMessageDebug() {
    stepper_ = true;
    setDefaultWindow();
    windowCode_ = kWinWA310;
    displayWindow();
    view_.showStepper(formatAt("WinName = %@", getWindowName(windowCode_)));
}

void QVWindowController::debugNextButton() {
    windowCode_ = std::min<int>(windowCode_ + 1, kLastCode);
    view_.setFinishBelowNext(windowCode_ == kWinBASE);
    displayWindow();
    view_.setStepperLabel(formatAt("WinName = %@", getWindowName(windowCode_)));
}

void QVWindowController::debugBackButton() {
    windowCode_ = std::max<int>(windowCode_ - 1, kWinWA310);
    view_.setFinishBelowNext(windowCode_ == kWinBASE);
    displayWindow();
    view_.setStepperLabel(formatAt("WinName = %@", getWindowName(windowCode_)));
}

}  // namespace qv::airwizard
