#include "QVPrintQualityPDE.h"

#include "LaserStrings.h"

#include "qv/Format.h"
#include "qv/UserDefaults.h"
#include "qv/printsettings/PrintSettingsKeys.h"

#include <algorithm>
#include <system_error>

namespace qv::laser {
namespace {

const std::string kPrefix = printsettings::kPrefix;

std::string Str(const char* s) { return s != nullptr ? s : ""; }

}  // namespace

QVPrintQualityPDE::QVPrintQualityPDE(std::shared_ptr<pde::PDEPluginCallback> callback,
                                     std::shared_ptr<const Bundle> bundle, Services services)
    : pdePluginCallbackObject_(std::move(callback)), pluginBundle_(std::move(bundle)), services_(std::move(services)) {
    if (pluginBundle_ && pluginBundle_->infoDictionary().isDict()) {
        thePDEName_ = pluginBundle_->infoDictionary().getString("CFBundleName");
    }
}

QVPrintQualityPDE::~QVPrintQualityPDE() { removeNotificationObserver(); }

bool QVPrintQualityPDE::initWithCallback() {
    if (!pdePluginCallbackObject_ ||
        !pdePluginCallbackObject_->respondsTo(pde::HostOperation::WillChangePPDOptionKeyValue)) {
        return false;
    }
    ppd_ = pdePluginCallbackObject_->ppdFile();
    if (ppd_ == nullptr) return false;
    chechModelName();
    restoreValuesAndReturnError();
    checkConstraints();
    return true;
}

void QVPrintQualityPDE::setControls(const Controls* controls) {
    if (controls == nullptr) {
        if (view_ && view_->window) {
            view_->window->onNextTrackingAreaUpdate(nullptr);
            view_->window->onKeyWindowWillClose(nullptr);
        }
        view_.reset();
        effectContent_.reset();
        return;
    }
    view_ = *controls;
    if (!effectContent_) effectContent_.emplace();
}

const Value* QVPrintQualityPDE::effect(const std::string& key) const {
    if (!effectContent_) return nullptr;
    auto it = effectContent_->find(key);
    return it == effectContent_->end() ? nullptr : &it->second;
}

void QVPrintQualityPDE::setEffect(const std::string& key, Value value) {
    if (!effectContent_) return;
    effectContent_->insert_or_assign(key, std::move(value));
    if (onEffectChanged) onEffectChanged(key);
}

pde::PrintSettings* QVPrintQualityPDE::settings() const {
    if (!pdePluginCallbackObject_->respondsTo(pde::HostOperation::PrintSettings)) return nullptr;
    return pdePluginCallbackObject_->printSettings();
}

std::string QVPrintQualityPDE::storedValue(const std::string& key) const {
    auto it = outputBin_.find(key);
    if (it == outputBin_.end()) return {};
    return it->second.isString() ? it->second.asString()
           : it->second.isInt()  ? std::to_string(it->second.asInt())
                                 : std::string();
}

bool QVPrintQualityPDE::hasKey(const std::string& key) const {
    return std::find(PPDKeys_.begin(), PPDKeys_.end(), key) != PPDKeys_.end();
}

bool QVPrintQualityPDE::markThroughHost(const std::string& key, const std::string& value) {
    return pdePluginCallbackObject_->willChangePPDOptionKeyValue(key, value);
}

std::string QVPrintQualityPDE::text(const std::string& key) const {
    return pluginBundle_ ? pluginBundle_->localizedString(key, key) : key;
}

std::string QVPrintQualityPDE::checkBoxValue(const std::string& key, bool on) {
    if (key == "MirrorPrint") return on ? "True" : "False";
    return on ? "ON" : "OFF";
}

void QVPrintQualityPDE::observe(std::string name, NotificationCenter::Observer observer) {
    observations_.push_back(NotificationCenter::defaultCenter().addObserver(std::move(name), std::move(observer)));
}

void QVPrintQualityPDE::removeNotificationObserver() {
    for (NotificationCenter::Token t : observations_) NotificationCenter::defaultCenter().removeObserver(t);
    observations_.clear();
    if (view_ && view_->window) {
        view_->window->onNextTrackingAreaUpdate(nullptr);
        view_->window->onKeyWindowWillClose(nullptr);
    }
}

// ---- panel operations

std::string QVPrintQualityPDE::panelKind() const { return formatAt("com.ZLT.print.pde.Cocoa%@", thePDEName_); }

std::string QVPrintQualityPDE::panelName() { return thePDEName_; }

std::vector<std::string> QVPrintQualityPDE::supportedPPDOptionKeys() { return PPDKeys_; }

void QVPrintQualityPDE::PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) {
    if (!hasKey(key)) return;
    store(key, choice);
    if (hasView()) updateUIforKey(key);
}

void QVPrintQualityPDE::willShow() {
    setFlag(kFlagShown, true);
    checkColorSync();
    checkFax();
    initializePopup();
}

bool QVPrintQualityPDE::shouldHide() {
    setFlag(kFlagShown, false);
    return true;
}

bool QVPrintQualityPDE::shouldPrint() {
    if (paperName_ == "UnsupportedPaper") {
        if (services_.alerts) {
            std::string message =
                formatAt("%@\n\n%@\n%@\n%@", text("Unsupported Paper MSG1"), text("Unsupported Paper MSG2"),
                         text("Unsupported Paper MSG3"), text("Unsupported Paper MSG4"));
            services_.alerts->standardAlert(text("Unsupported Paper Title"), message, text("OK"));
        }
        return false;
    }
    saveAllValues();
    return true;
}

bool QVPrintQualityPDE::saveValuesAndReturnError() { return true; }

void QVPrintQualityPDE::storeMarkedOrDefaultChoices() {
    for (const std::string& key : PPDKeys_) {
        ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, key.c_str());
        if (marked != nullptr) {
            store(key, Str(marked->choice));
            continue;
        }
        ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
        if (option != nullptr && option->defchoice[0] != '\0') store(key, Str(option->defchoice));
    }
}

bool QVPrintQualityPDE::restoreValuesAndReturnError() {
    checkFax();
    setDefaults();
    storeMarkedOrDefaultChoices();
    checkColorSync();
    restoreOptionState();
    checkConstraints();
    if (popupInited_) updateUI();
    saveAllValues();
    return true;
}

Value QVPrintQualityPDE::summaryInfo() {
    restoreValuesAndReturnError();
    Value summary = Value::dict();
    Value::Array order;
    for (const std::string& key : availablePPDOptionKeys()) {
        ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
        if (option == nullptr) continue;
        std::string value = storedValue(key);
        std::string shown;
        if (value == "ON" || value == "OFF") {
            shown = text(value);
        } else if (value == "True" || value == "False") {
            shown = text(value == "True" ? "ON" : "OFF");
        } else {
            ppd_choice_t* choice = ppdFindChoice(option, value.c_str());
            if (choice == nullptr) continue;
            shown = Str(choice->text);
        }
        std::string name = Str(option->text);
        summary.set(name, shown);
        order.push_back(name);
    }
    summary.set("Summary Display Order", Value(std::move(order)));
    return summary;
}

bool QVPrintQualityPDE::shouldShowHelp() {
    std::string book = helpBook();
    if (flag(kFlagHelp) && !helpAnchor().empty() && !book.empty()) {
        if (services_.openHelp) services_.openHelp(helpBookPath_, book, helpAnchor());
        return false;
    }
    return true;
}

void QVPrintQualityPDE::showHelpFile() { shouldShowHelp(); }

// ---- key list and controls

void QVPrintQualityPDE::setPPDKeys(const Value& keys) {
    if (!keys.isArray()) return;
    PPDKeys_.clear();
    hasKeyList_ = true;
    for (const Value& k : keys.asArray()) {
        if (!k.isString()) continue;
        std::string key = k.asString();
        if (ppdFindOption(ppd_, key.c_str()) != nullptr) PPDKeys_.push_back(key);
    }
}

void QVPrintQualityPDE::initializePopup() {
    if (!hasView()) return;
    if (view_->window) view_->window->onKeyWindowWillClose([this] { removeNotificationObserver(); });
    for (const std::string& key : PPDKeys_) {
        Control* control = determineUI(key);
        if (control == nullptr) continue;
        control->setHidden(false);
        ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
        if (option == nullptr) continue;
        LabelControl* label = determineLabel(key);
        auto title = [&] {
            if (label == nullptr) return;
            label->setText(label->isBox() ? Str(option->text) : Str(option->text) + ": ");
        };
        if (auto* matrix = dynamic_cast<MatrixControl*>(control)) {
            while (matrix->rowCount() > option->num_choices) matrix->removeLastRow();
            while (matrix->rowCount() < option->num_choices) matrix->addRow();
            for (int i = 0; i < option->num_choices; ++i) {
                matrix->setRow(i, Str(option->choices[i].text), Str(option->choices[i].choice));
            }
            title();
        } else if (auto* popup = dynamic_cast<PopUpControl*>(control)) {
            popup->removeAllItems();
            if (label != nullptr) label->setHidden(false);
            title();
            for (int i = 0; i < option->num_choices; ++i) {
                std::string choiceText = Str(option->choices[i].text), keyword = Str(option->choices[i].choice);
                if (choiceText.starts_with("Hagaki") || keyword == "PlainDuplex") continue;
                std::optional<std::filesystem::path> image;
                // The keyword names a file only when it cannot leave the resources.
                if (popup->tag() == 10 && pluginBundle_ && isPlainName(keyword)) {
                    image = pluginBundle_->pathForResource(keyword, "tiff");
                }
                popup->addItem(choiceText, keyword, image);
                if (popup->tag() == 5) setEffect(keyword, choiceText);
            }
        } else if (auto* check = dynamic_cast<CheckBoxControl*>(control)) {
            check->setTitle(Str(option->text));
            if (key == "QVBiDir") check->setEnabled(!flag(kFlagNoTonerSave));
        }
    }
    setEffect(optionName(), false);
    setFlag(kFlagHelp, registerHelp());
    popupInited_ = true;
}

void QVPrintQualityPDE::requestNewOutputBin(Control* sender) {
    std::string key = determineKey(sender);
    std::optional<std::string> value;
    if (auto* matrix = dynamic_cast<MatrixControl*>(sender)) {
        value = matrix->selectedObject();
    } else if (auto* popup = dynamic_cast<PopUpControl*>(sender)) {
        value = popup->selectedObject();
    } else if (auto* check = dynamic_cast<CheckBoxControl*>(sender)) {
        value = checkBoxValue(key, check->state() == CheckBoxControl::State::On);
    }
    if (!value) {
        saveAllValues();
        return;
    }
    if (markThroughHost(key, *value)) {
        store(key, *value);
        updateUIforKey(key);
    } else {
        revertUI(sender, key);
    }
    saveAllValues();
}

void QVPrintQualityPDE::revertUI(Control* control, const std::string& key) {
    std::string value = storedValue(key);
    if (auto* matrix = dynamic_cast<MatrixControl*>(control)) {
        matrix->selectObject(value);
    } else if (auto* popup = dynamic_cast<PopUpControl*>(control)) {
        popup->selectObject(key == "QVMediaType" && value == "PlainDuplex" ? "Plain" : value);
    } else if (auto* check = dynamic_cast<CheckBoxControl*>(control)) {
        check->setOn(value == "ON" || value == "True");
    }
}

void QVPrintQualityPDE::updateUI() {
    for (const std::string& key : std::vector<std::string>(PPDKeys_)) updateUIforKey(key);
    checkUIConstraints();
}

void QVPrintQualityPDE::updateUIforKey(const std::string& key) {
    if (!hasView()) return;
    Control* control = determineUI(key);
    if (control == nullptr) return;
    auto* popup = dynamic_cast<PopUpControl*>(control);
    if (popup == nullptr) {
        revertUI(control, key);
        return;
    }
    std::string value = storedValue(key);
    if (popup->selectObject(value)) return;
    if (key != "QVMediaType") return;
    std::string item = value == "HagakiUra" ? "Glossy" : "Plain";
    if (!popup->selectObject(item)) return;
    if (value != "PlainDuplex") setAndMarkValue(item, key);
}

bool QVPrintQualityPDE::setAndMarkValue(const std::string& value, const std::string& key) {
    if (key.empty()) return false;
    auto it = outputBin_.find(key);
    if (it != outputBin_.end() && it->second.isString() && it->second.asString() == value) return false;
    bool marked = markThroughHost(key, value);
    if (marked) store(key, value);
    return marked;
}

void QVPrintQualityPDE::getUIValues() {
    checkUIConstraints();
    if (!hasView()) return;
    for (const std::string& key : std::vector<std::string>(PPDKeys_)) {
        Control* control = determineUI(key);
        if (control == nullptr) continue;
        if (auto* matrix = dynamic_cast<MatrixControl*>(control)) {
            if (auto v = matrix->selectedObject()) setAndMarkValue(*v, key);
        } else if (auto* popup = dynamic_cast<PopUpControl*>(control)) {
            if (auto v = popup->selectedObject()) setAndMarkValue(*v, key);
        } else if (auto* check = dynamic_cast<CheckBoxControl*>(control)) {
            bool on = check->state() == CheckBoxControl::State::On;
            setAndMarkValue(checkBoxValue(key, on), key);
            // A disabled option is off, except slow drying and while faxing,
            // where the controls are only greyed.
            if (!check->isEnabled() && key != "QVSlowDrying" && !flag(kFlagFax)) {
                setAndMarkValue(checkBoxValue(key, false), key);
            }
            if (key == "QVDensityAdjustment") setAndMarkValue(on ? "Default" : "Custom", "QVDensityAdjustment");
        }
    }
}

void QVPrintQualityPDE::saveAllValues() {
    if (!popupInited_) return;
    getUIValues();
    saveOptionState();
}

void QVPrintQualityPDE::checkUIConstraints() {
    if (!hasView()) return;
    std::vector<Control*> controls;
    std::vector<LabelControl*> labels;
    for (const std::string& key : PPDKeys_) {
        if (Control* c = determineUI(key)) controls.push_back(c);
        if (key == "QVDensityAdjustment") {
            if (Control* c = determineUI("QVDensityCheckBox")) controls.push_back(c);
        }
        if (LabelControl* l = determineLabel(key); l != nullptr && !l->isBox()) labels.push_back(l);
    }
    bool fax = flag(kFlagFax);
    setEffect("QVOutput", !fax);
    for (Control* c : controls) c->setEnabled(!fax);
    for (LabelControl* l : labels) l->setTextEnabled(!fax);
}

std::vector<std::string> QVPrintQualityPDE::availablePPDOptionKeys() { return supportedPPDOptionKeys(); }

// ---- disclosure state

std::string QVPrintQualityPDE::optionName() const {
    return thePDEName_.ends_with("ColorSetting") ? "advancedcolorItem" : "advancedItem";
}

void QVPrintQualityPDE::saveOptionState() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    const Value* open = effect(optionName());
    s->setValue(kPrefix + optionName(), Value(open != nullptr && open->asBool()));
}

void QVPrintQualityPDE::restoreOptionState() {
    if (!effectContent_) return;
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    const Value* stored = s->value(kPrefix + optionName());
    bool wanted = stored != nullptr && (stored->isBool() ? stored->asBool() : integerValue(*stored) != 0);
    const Value* shown = effect(optionName());
    bool open = shown != nullptr && shown->asBool();
    if (wanted == open) return;
    setEffect(optionName(), wanted);
    toggleShowOption(view_->optionButton);
}

// ---- checks

void QVPrintQualityPDE::checkColorSync() {
    if (ppdFindAttr(ppd_, "APSupportsCustomColorMatching", nullptr) == nullptr) {
        setFlag(kFlagColorMatching, false);
        return;
    }
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    const Value* mode = s->value("AP_ColorMatchingMode");
    setFlag(kFlagColorMatching, !(mode != nullptr && mode->asString() == "AP_ApplicationColorMatching"));
}

void QVPrintQualityPDE::checkFax() {
    ppd_choice_t* output = ppdFindMarkedChoice(ppd_, "QVOutput");
    setFlag(kFlagFax, output != nullptr && Str(output->choice) == "FAX");
}

// ---- size and position

void QVPrintQualityPDE::setViewFrameSize(double width, double height) {
    if (!pdePluginCallbackObject_->respondsTo(pde::HostOperation::PanelViewDidResize)) return;
    if (!hasView() || view_->window == nullptr) return;
    PanelWindow* window = view_->window;
    window->setViewSize(width, height);
    double noted = 0;
    if (flag(kFlagShown)) {
        if (auto w = window->keyWindowWidth()) {
            noted = *w;
            // Only a window too wide for the dialog is narrowed, and then
            // to a little less than that limit.
            if (noted > 800) window->setKeyWindowWidth(792);
        }
    }
    if (noted > 800) {
        pdePluginCallbackObject_->panelViewDidResize();
    } else {
        window->onNextTrackingAreaUpdate([this] { dialogDidExpand(); });
    }
}

void QVPrintQualityPDE::dialogDidExpand() {
    if (hasView() && view_->window) view_->window->onNextTrackingAreaUpdate(nullptr);
    pdePluginCallbackObject_->panelViewDidResize();
}

void QVPrintQualityPDE::adjustUIPosition(double amount, const std::vector<Control*>& parts) {
    for (Control* part : parts) {
        if (part != nullptr) part->moveUp(amount);
    }
}

// ---- help

bool QVPrintQualityPDE::registerHelp() {
    if (!pluginBundle_) return false;
    std::filesystem::path book =
        pluginBundle_->bundlePath().parent_path().parent_path() / "Help" / (thePDEName_ + ".help");
    std::error_code ec;
    if (!std::filesystem::exists(book, ec)) return false;
    helpBookPath_ = book;
    return services_.registerHelpBook ? services_.registerHelpBook(book) : true;
}

std::string QVPrintQualityPDE::helpBook() const {
    return pluginBundle_ ? pluginBundle_->objectForInfoKey("CFBundleHelpBookName").asString() : std::string();
}

// ---- alert suppression

bool QVPrintQualityPDE::shouldShowAlert(const std::string& key) const {
    std::string identifier = pluginBundle_ ? pluginBundle_->identifier() : "";
    if (identifier.empty()) return true;
    UserDefaults defaults(identifier);
    Value domain = defaults.persistentDomain(identifier);
    const Value* stored = domain.find(key);
    if (stored == nullptr) return true;
    return stored->isBool() ? stored->asBool() : integerValue(*stored) != 0;
}

bool QVPrintQualityPDE::shouldShowAlertForPagesize(const std::string& key) const { return shouldShowAlert(key); }

void QVPrintQualityPDE::alertDidEnd(bool suppressed, const std::string& key) {
    std::string identifier = pluginBundle_ ? pluginBundle_->identifier() : "";
    if (identifier.empty()) return;
    UserDefaults defaults(identifier);
    Value domain = defaults.persistentDomain(identifier);
    if (!domain.isDict()) domain = Value::dict();
    domain.set(key, Value(!suppressed));
    defaults.setPersistentDomain(identifier, domain);
}

void QVPrintQualityPDE::changeImage(const std::string& name, ImageControl* view) {
    if (view == nullptr || view->imageName() == name) return;
    std::optional<std::filesystem::path> path;
    if (pluginBundle_ && isPlainName(name)) {
        path = pluginBundle_->pathForResource(name, "tiff");
        if (!path) path = pluginBundle_->pathForResource(name, "pdf");
    }
    if (path) {
        view->setImage(path, name);
        view->setHidden(false);
    } else {
        view->setImage(std::nullopt, "None");
        view->setHidden(true);
    }
}

// ---- hooks

std::string QVPrintQualityPDE::determineKey(const Control*) { return {}; }
Control* QVPrintQualityPDE::determineUI(const std::string&) { return nullptr; }
LabelControl* QVPrintQualityPDE::determineLabel(const std::string&) { return nullptr; }

}  // namespace qv::laser
