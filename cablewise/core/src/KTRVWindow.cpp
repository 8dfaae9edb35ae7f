#include "qv/cablewise/KTRVWindow.h"

#include "qv/cablewise/KTRVCommandLine.h"
#include "qv/cablewise/KTRVPCSetting.h"
#include "qv/cablewise/KTRVSetupMachine.h"
#include "qv/cablewise/KTRVStrings.h"

#include <algorithm>
#include <array>
#include <utility>

namespace qv::cablewise {

std::unique_ptr<KTRVSubview> KTRVMakePage(KTRVWindow& window, const std::string& code);

namespace {

std::string T(std::string_view key) { return KTRVText(key); }

std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

}  // namespace

const std::vector<std::string>& KTRVPageCodes() {
    static const std::vector<std::string> codes{"KTRV101", "KTRV202", "KTRV301", "KTRV302", "KTRV303", "KTRV304",
                                                "KTRV305", "KTRV306", "KTRV401", "KTRV402", "KTRV403"};
    return codes;
}

// ------------------------------------------------------------ dialogs

KTRVDialog KTRVCancelDialog() {
    KTRVDialog d;
    d.code = 9901;
    d.title = T("WS01000010");
    d.heading = T("WS98070010");
    d.text = T("WS98070020") + "\n" + T("WS98070050") + "\n\n" + T("WS98070030") + "\n" + T("WS98070040");
    d.buttons = {T("WS99010090"), T("WS99010030")};
    return d;
}

KTRVDialog KTRVUnsecuredDialog(const std::string& ssid) {
    KTRVDialog d;
    d.code = 9902;
    d.title = T("WS01000010");
    d.heading = T("WS05060010");
    d.label = T("WS05060040") + " " + ssid;
    d.text = T("WS05060020") + "\n\n" + T("WS05060030");
    d.buttons = {T("WS99010010"), T("WS99010020")};
    return d;
}

KTRVDialog KTRVUSBConnectionErrorDialog() {
    KTRVDialog d;
    d.code = 9903;
    d.title = T("WS01000010");
    d.heading = T("WS98160010");
    d.text = T("WS98160020") + "\n\n\n" + T("WS98160030");
    d.buttons = {T("WS99010010")};
    return d;
}

KTRVDialog KTRVInvalidKeyDialog(int errorCode) {
    KTRVDialog d;
    d.code = 9904;
    d.title = T("WS01000010");
    switch (errorCode) {
    case 0:
        d.heading = T("WS98050010");
        d.subtitle = T("WS98050020");
        d.text = T("WS98050030") + "\n" + T("WS98050060") + "\n\n" + T("WS98050040") + "\n" + T("WS98050050");
        break;
    case 1:
        d.heading = T("WS98060010");
        d.subtitle = T("WS98060020");
        d.text = T("WS98060030") + "\n" + T("WS98060040") + "\n\n" + T("WS98060050") + "\n" + T("WS98060060");
        break;
    case 2:
        d.heading = T("WS98100010");
        d.text = T("WS98100020");
        break;
    case 3:
        d.heading = T("WS98150010");
        d.text = T("WS98150020") + "\n\n\n" + T("WS98150030");
        break;
    default: break;
    }
    d.buttons = {T("WS99010010")};
    return d;
}

KTRVDialog KTRVProgressDialog(const std::string& windowCode) {
    KTRVDialog d;
    d.code = 9905;
    d.title = T("WS01000010");
    if (windowCode == "KTRV301") d.text = T("WS05030010");
    if (windowCode == "KTRV401" || windowCode == "KTRV202") d.text = T("WS08010010");
    return d;
}

// ------------------------------------------------------------ helpers

std::string KTRVHelpLanguage(const std::vector<std::string>& preferred) {
    static const std::array<std::pair<const char*, const char*>, 17> table{{
        {"da", "dan"},
        {"de", "ger"},
        {"en", "eng"},
        {"es", "spa"},
        {"fi", "fin"},
        {"fr", "fre"},
        {"it", "ita"},
        {"ja", "jpn"},
        {"ko", "kor"},
        {"nb", "nor"},
        {"nl", "dut"},
        {"pt", "ptb"},
        {"pt-PT", "por"},
        {"ru", "rus"},
        {"sv", "swe"},
        {"zh-Hans", "chn"},
        {"zh-Hant", "cht"},
    }};
    if (preferred.empty()) return "eng";
    auto dashed = [](std::string s) {
        std::replace(s.begin(), s.end(), '_', '-');
        return s;
    };
    auto languageOf = [](const std::string& s) { return s.substr(0, s.find_first_of("_-")); };
    // The first language and the forms of it that follow it in the list
    // (the same language without its region).
    std::vector<std::string> candidates{dashed(preferred[0])};
    const std::string language = languageOf(preferred[0]);
    for (std::size_t i = 1; i < preferred.size() && languageOf(preferred[i]) == language; ++i)
        candidates.push_back(dashed(preferred[i]));
    candidates.push_back(language);
    for (const auto& c : candidates)
        for (const auto& [name, folder] : table)
            if (c == name) return folder;
    return "eng";
}

bool KTRVInputFormatter::isPartialStringValid(const std::string& previous, const std::string& proposed) const {
    if (codePoints(proposed) > maxLength) return false;
    if (formatterType == kUTF8Bytes) return proposed.size() <= maxLength;
    if (formatterType == kDigits)
        return std::all_of(proposed.begin(), proposed.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (formatterType != kASCII) return false;
    // The inserted characters lie between the common beginning and the
    // common end of the two texts; a deletion inserts none.
    std::size_t p = 0;
    while (p < previous.size() && p < proposed.size() && previous[p] == proposed[p]) ++p;
    while (p > 0 && (static_cast<unsigned char>(proposed[p]) & 0xC0) == 0x80) --p;
    std::size_t s = 0;
    while (s < previous.size() - p && s < proposed.size() - p &&
           previous[previous.size() - 1 - s] == proposed[proposed.size() - 1 - s])
        ++s;
    for (std::size_t i = p; i < proposed.size() - s; ++i)
        if (static_cast<unsigned char>(proposed[i]) >= 0x80) return false;
    return true;
}

// ------------------------------------------------------------ subview

KTRVSubview::KTRVSubview(KTRVWindow& window, std::string code, std::string titleKey, std::string help, bool helpAndBack)
    : windowCode(std::move(code)),
      title(std::move(titleKey)),
      helpFile(std::move(help)),
      needHelpButtonFlg(helpAndBack),
      needBackButtonFlg(helpAndBack),
      window_(window) {}

void KTRVSubview::updateMainWindow() {
    KTRVWindow& w = window_;
    w.mMainWindowTitle = T(title);
    w.help = {needHelpButtonFlg, enableHelpButtonFlg, w.help.title};
    w.back = {needBackButtonFlg, enableBackButtonFlg, w.back.title};
    w.next = {needNextButtonFlg, enableNextButtonFlg, w.next.title};
    w.cancel = {needCancelButtonFlg, enableCancelButtonFlg, w.cancel.title};
}

const KTRVInputFormatter* KTRVSubview::formatterOf(const std::string& field) const {
    auto it = formatters.find(field);
    return it == formatters.end() ? nullptr : &it->second;
}

KTRVSettingInfo& KTRVSubview::info() { return window_.settingInfo(); }
bool KTRVSubview::debug() const { return window_.config().debug; }
bool KTRVSubview::kite() const { return window_.config().kite; }

void KTRVSubview::setNextEnabled(bool enabled) {
    enableNextButtonFlg = enabled;
    if (window_.mNowCode() == windowCode) updateMainWindow();
}

void KTRVSubview::setLabel(const std::string& label, bool black) { controls[label].enabled = black; }
void KTRVSubview::focus(const std::string& name) { window_.firstResponder = name; }
void KTRVSubview::focusNext() { window_.firstResponder = "next"; }

// ------------------------------------------------------------ window

KTRVWindow::KTRVWindow(KTRVConfig config, KTRVView& view) : config_(std::move(config)), view_(view) {
    next.title = T("WS99010050");
    back.title = T("WS99010040");
    cancel.title = T("WS99010020");
    help.title = T("WS99010060");
    for (const auto& code : KTRVPageCodes()) mWizardSubviews[code] = KTRVMakePage(*this, code);
}

KTRVWindow::~KTRVWindow() = default;

KTRVSubview* KTRVWindow::page(const std::string& code) {
    auto it = mWizardSubviews.find(code);
    return it == mWizardSubviews.end() ? nullptr : it->second.get();
}

void KTRVWindow::showFirstPage() {
    decorateWindowWithWinCode(config_.welcome || config_.debug ? "KTRV101" : "KTRV301");
}

void KTRVWindow::decorateWindowWithWinCode(const std::string& code) {
    KTRVSubview* p = page(code);
    if (!p || ended()) return;
    mNowCode_ = code;
    mWinCodeHistory.push_back(code);
    const std::size_t n = mWinCodeHistory.size();
    if (code == "KTRV401" && n >= 2 && mWinCodeHistory[n - 2] == "KTRV402")
        mWinCodeHistory.erase(mWinCodeHistory.end() - 2, mWinCodeHistory.end());
    view_.showPage(code);
    p->onShiftIn();
    if (ended() || mNowCode_ != code) return;
    p->updateMainWindow();
}

void KTRVWindow::decorateNextWindow() {
    if (ended() || mWinCodeHistory.empty() || !next.shown || !next.enabled) return;
    KTRVSubview* p = page(mWinCodeHistory.back());
    if (!p || !p->readyToNextWindow() || ended()) return;
    p->onShiftOut();
    const std::string to = p->nextWinCode();
    if (!to.empty()) decorateWindowWithWinCode(to);
}

void KTRVWindow::decoratePreWindow() {
    if (ended() || mWinCodeHistory.empty() || !back.shown || !back.enabled) return;
    const std::size_t n = mWinCodeHistory.size();
    if (mNowCode_ == "KTRV301" && !config_.debug) {
        const bool leave = n < 2 || (n == 2 && mWinCodeHistory[0] != "KTRV101") ||
                           mWinCodeHistory[n - 2] == "KTRV202" || mWinCodeHistory[n - 2] == "KTRV403";
        if (leave) {
            endTool(kKTRVExitBack, true);
            return;
        }
    }
    if (n < 2) return;
    mWinCodeHistory.pop_back();
    mNowCode_ = mWinCodeHistory.back();
    KTRVSubview* p = page(mNowCode_);
    p->updateMainWindow();
    firstResponder.clear();
    view_.showPage(mNowCode_);
}

void KTRVWindow::showHelp() {
    if (KTRVSubview* p = currentPage()) showHelpWithFileName(p->getHelpFile());
}

void KTRVWindow::showHelpWithFileName(const std::string& fileName) {
    if (fileName.empty() || config_.helpRoot.empty()) return;
    std::string name = fileName;
    while (!name.empty() && name.front() == '/') name.erase(name.begin());
    const auto file = config_.helpRoot / KTRVHelpLanguage(config_.preferredLanguages) / name;
    std::error_code ec;
    // A missing help file opens nothing, without a message.
    if (!std::filesystem::is_regular_file(file, ec)) return;
    view_.openHelp(file);
}

void KTRVWindow::cancelSetting() {
    if (ended()) return;
    if (view_.runDialog(KTRVCancelDialog()) == 1) endTool(kKTRVExitCancelled, true);
}

void KTRVWindow::showWirelessNetworkResultAtWindow(KTRVSubview& p, const std::optional<Value>& result) {
    if (!ended()) p.showResultAtSubview(result);
}

void KTRVWindow::getAndShowWirelessNetworkScanData(KTRVSubview& p) {
    std::optional<Value> result;
    KTRVMachinePort* machine = machine_;
    view_.runWithProgress(KTRVProgressDialog(p.windowCode), [machine, &result] {
        std::int32_t startStatus = -1;
        if (machine) result = machine->scan(startStatus);
    });
    showWirelessNetworkResultAtWindow(p, result);
}

void KTRVWindow::setupAndShowWirelessNetworkSetting(KTRVSubview& p) {
    std::int32_t result = -1;
    KTRVMachinePort* machine = machine_;
    KTRVSettingInfo& info = settingInfo_;
    view_.runWithProgress(KTRVProgressDialog(p.windowCode), [machine, &info, &result] {
        if (machine) result = machine->setting(info);
    });
    showWirelessNetworkResultAtWindow(p, Value(static_cast<std::int64_t>(result)));
}

bool KTRVWindow::fieldEdited(const std::string& field, const std::string& text) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return false;
    KTRVControl& c = p->control(field);
    if (!c.enabled || !c.visible) return false;
    if (const KTRVInputFormatter* f = p->formatterOf(field); f && !f->isPartialStringValid(c.text, text)) return false;
    c.text = text;
    p->textChanged(field);
    return true;
}

void KTRVWindow::menuChosen(const std::string& menu, int index) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return;
    KTRVControl& c = p->control(menu);
    if (!c.enabled || index < 0 || std::size_t(index) >= c.items.size()) return;
    c.selected = index;
    p->menuChosen(menu);
}

void KTRVWindow::boxChecked(const std::string& box, bool on) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return;
    p->control(box).checked = on;
    p->boxChecked(box);
}

void KTRVWindow::choiceChosen(const std::string& choice, int index) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return;
    KTRVControl& c = p->control(choice);
    if (index < 0 || std::size_t(index) >= c.items.size()) return;
    c.selected = index;
    p->choiceChosen(choice);
}

void KTRVWindow::rowSelected(const std::string& table, int row) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return;
    KTRVControl& c = p->control(table);
    // No selection is passed over.
    if (row < 0 || std::size_t(row) >= c.rows.size()) return;
    c.selected = row;
    p->rowSelected(table);
}

void KTRVWindow::buttonClicked(const std::string& button) {
    KTRVSubview* p = currentPage();
    if (!p || ended()) return;
    const KTRVControl& c = p->control(button);
    if (!c.enabled || !c.visible) return;
    p->buttonClicked(button);
}

std::optional<Value> KTRVControllerMachine::scan(std::int32_t& startStatus) {
    return c_.getWirelessNetworkScanDataArray(startStatus);
}

std::int32_t KTRVControllerMachine::setting(KTRVSettingInfo& info) {
    return static_cast<std::int32_t>(c_.setAndGetStatusWirelessNetworkSetting(info).asInt(-1));
}

void KTRVWindow::windowClosed() {
    if (!ended()) endTool(kKTRVExitOther, true);
}

void KTRVWindow::endTool(int status, bool deleteFile) {
    if (ended()) return;
    exitStatus_ = status;
    if (deleteFile) removePCSetting(config_.settingsFolder);
    view_.terminate(status);
}

}  // namespace qv::cablewise
