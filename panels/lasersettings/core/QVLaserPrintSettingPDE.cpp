#include "QVLaserPrintSettingPDE.h"

#include "LaserStrings.h"

#include "qv/Format.h"
#include "qv/Locale.h"
#include "qv/printsettings/PrintSettingsKeys.h"

#include <algorithm>
#include <cctype>

namespace qv::laser {
namespace {

const std::string kSleepSetting = printsettings::kSleep;
const std::string kSleepModeSetting = printsettings::kSleepMode;
const std::string kDensitySetting = printsettings::kDensityMode;
const std::string kHumiditySetting = printsettings::kHumidityLevel;
// The standard tray option, spelt as the PPD and the filter spell it.
constexpr char kMailboxKey[] = "QVAvoidMailBoxFull";

std::string Str(const char* s) { return s != nullptr ? s : ""; }

std::string SettingString(const pde::PrintSettings& s, const std::string& key, bool* present) {
    const Value* v = s.value(key);
    *present = v != nullptr;
    if (v == nullptr) return {};
    return v->isString() ? v->asString() : std::to_string(integerValue(*v));
}

// The digits of typed text: ASCII and full-width ones, in order.
std::string TypedDigits(const std::string& text) {
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') {
            digits.push_back(static_cast<char>(c));
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC) {
            unsigned char d = static_cast<unsigned char>(text[i + 2]);
            if (d >= 0x90 && d <= 0x99) {
                digits.push_back(static_cast<char>('0' + (d - 0x90)));
                i += 2;
            }
        }
    }
    return digits;
}

}  // namespace

std::unique_ptr<QVLaserPrintSettingPDE> QVLaserPrintSettingPDE::initWithCallback(
    std::shared_ptr<pde::PDEPluginCallback> callback, std::shared_ptr<const Bundle> bundle, Services services) {
    auto panel = std::make_unique<QVLaserPrintSettingPDE>(Private{}, std::move(callback), std::move(bundle),
                                                          std::move(services));
    if (!panel->QVPrintQualityPDE::initWithCallback()) return nullptr;
    panel->paperName_.clear();
    panel->checkLang();
    panel->setDefaults();
    QVLaserPrintSettingPDE* self = panel.get();
    panel->observe(kPaperDidChangeNotification, [self](const Notification& n) { self->checkPageSizeChange(n); });
    panel->readPageSetup();
    return panel;
}

QVLaserPrintSettingPDE::QVLaserPrintSettingPDE(Private, std::shared_ptr<pde::PDEPluginCallback> callback,
                                               std::shared_ptr<const Bundle> bundle, Services services)
    : QVPrintQualityPDE(std::move(callback), std::move(bundle), std::move(services)) {}

std::string QVLaserPrintSettingPDE::panelName() { return text("Print Setting"); }

std::vector<std::string> QVLaserPrintSettingPDE::supportedPPDOptionKeys() {
    std::vector<std::string> keys = QVPrintQualityPDE::supportedPPDOptionKeys();
    if (!PPDSleepTimeKey_.empty()) keys.push_back(kSleepKey);
    return keys;
}

std::vector<std::string> QVLaserPrintSettingPDE::availablePPDOptionKeys() {
    return QVPrintQualityPDE::availablePPDOptionKeys();
}

void QVLaserPrintSettingPDE::willShow() {
    QVPrintQualityPDE::willShow();
    updateUI();
}

void QVLaserPrintSettingPDE::initializePopup() {
    // Filled once; later showings only update the controls.
    if (popupInited_ || !hasView()) return;
    QVPrintQualityPDE::initializePopup();
    const Controls& v = view();
    if (auto inhibited = inhibitedMediaType(); inhibited && v.mediaTypePopup) v.mediaTypePopup->removeItem(*inhibited);
    initializeAdvOption({v.optionLabel, v.optionButton, v.advancedTabView, v.advancedTableView});
    layOut();
    restoreOptionState();
}

void QVLaserPrintSettingPDE::layOut() {
    const Controls& v = view();
    bool source = ppdFindOption(ppd_, "QVInputSlot") != nullptr;
    bool tray = ppdFindOption(ppd_, "QVOutputBin") != nullptr;
    double height = 160, up = 0;
    if (source && !tray) {
        height = 110;
        up = 45;
    } else if (!source && tray) {
        height = 130;
        up = 25;
        adjustUIPosition(25, {v.outputTrayLabel, v.outputTrayPopup, v.standardTrayButton});
    } else if (!source && !tray) {
        height = 95;
        up = 80;
    }
    if (tray && v.standardTrayButton) v.standardTrayButton->setHidden(false);
    adjustUIPosition(up, {v.optionLabel, v.optionButton, v.advancedTabView, v.advancedTableView});
    // Set directly: the dialog lays itself out when it shows the panel.
    if (v.window) v.window->setViewSize(v.window->viewWidth(), height);
}

double QVLaserPrintSettingPDE::disclosureAmount() const {
    bool either = ppdFindOption(ppd_, "QVInputSlot") != nullptr || ppdFindOption(ppd_, "QVOutputBin") != nullptr;
    return either ? 148 : 130;
}

void QVLaserPrintSettingPDE::toggleShowOption(CheckBoxControl* button) {
    // Before the first fill the layout is not set yet; the fill restores
    // the open state itself.
    if (!popupInited_ || !hasView() || view().window == nullptr) return;
    // The button is bound to the effect entry; that entry is the truth.
    const Value* open = effect(optionName());
    bool on = open != nullptr ? open->asBool() : button != nullptr && button->state() == CheckBoxControl::State::On;
    PanelWindow* w = view().window;
    setViewFrameSize(w->viewWidth(), w->viewHeight() + (on ? disclosureAmount() : -disclosureAmount()));
}

void QVLaserPrintSettingPDE::addAdvOption(const std::string& label, const std::string& key) {
    advancedRows_.emplace_back(label, key);
    if (hasView() && view().arrayController) view().arrayController->addObject(label, key);
}

void QVLaserPrintSettingPDE::initializeAdvOption(const std::vector<Control*>& parts) {
    const Controls& v = view();
    advancedRows_.clear();
    if (v.arrayController) v.arrayController->setSelectsInsertedObjects(false);
    auto optionText = [&](const char* key) {
        ppd_option_t* o = ppdFindOption(ppd_, key);
        return o != nullptr ? Str(o->text) : std::string(key);
    };
    for (const char* key : {"TonerSaveMode", "QVHalfTonePattern"}) {
        if (hasKey(key)) addAdvOption(optionText(key), key);
    }

    setEffect("ImproveOutput", false);
    for (const char* key : {"QVImproveOutput", "QVReduceGhost", "QVFixIntensity"}) {
        if (!hasKey(key)) continue;
        addAdvOption(text("ImproveOutput"), "ImproveOutput");
        setEffect("ImproveOutput", true);
        // The older options are check boxes under one label of the group's own.
        if (std::string(key) != "QVImproveOutput" && v.improveLabel) {
            v.improveLabel->setText(text("ImproveOutput") + ":");
            v.improveLabel->moveUp(-14);
        }
        break;
    }

    if (hasKey("QVDensityAdjustment")) {
        if (ppd_option_t* o = ppdFindOption(ppd_, "QVDensityAdjustment")) {
            addAdvOption(Str(o->text), "QVDensityAdjustment");
            if (v.densityLabel) v.densityLabel->setText(v.densityLabel->isBox() ? Str(o->text) : Str(o->text) + ": ");
            ppd_choice_t* def = ppdFindChoice(o, "Default");
            if (v.densityCheckBox && def != nullptr) v.densityCheckBox->setTitle(Str(def->text));
        }
        setEffect(densityParamKey(), storedInteger(densityParamKey()));
        if (v.densitySlider)
            v.densitySlider->setRange(kDensityMin_, kDensityMax_, int(kDensityMax_ - kDensityMin_ + 1));
        bool atDefault = flag(kFlagDensityDefault);
        if (v.densityCheckBox) v.densityCheckBox->setOn(atDefault);
        if (v.densitySlider) v.densitySlider->setEnabled(!atDefault);
        if (v.densityField) v.densityField->setTextEnabled(!atDefault);
    }

    if (!PPDSleepTimeKey_.empty()) {
        addAdvOption(optionText("QVSleepTime"), "QVSleepTime");
        ppd_coption_t* custom = ppdFindCustomOption(ppd_, "QVSleepTime");
        ppd_cparam_t* time = custom != nullptr ? ppdFindCustomParam(custom, "Time") : nullptr;
        if (v.sleepTimeSuffixLabel && time != nullptr) v.sleepTimeSuffixLabel->setText(Str(time->text));
        if (v.sleepTimeStepper) v.sleepTimeStepper->setRange(kSleepTimeMin_, kSleepTimeMax_);
    }

    setEffect("QVQuietMode", false);
    if (hasKey("QVQuietMode")) {
        addAdvOption(text("QVQuietMode"), "QVQuietMode");
        setEffect("QVQuietMode", true);
    }
    setEffect("OtherOption", false);
    if (hasKey("QVSkipBlank")) {
        addAdvOption(text("OtherOption"), "OtherOption");
        setEffect("OtherOption", true);
    }

    bool humidity = hasKey("QVImproveHumidity");
    if (humidity) {
        std::string title = optionText("QVImproveHumidity");
        addAdvOption(title, "QVImproveHumidity");
        if (v.humidityTitle) v.humidityTitle->setText(title);
        setEffect(humidityParamKey(), storedInteger(humidityParamKey()));
        if (v.humiditySlider) {
            v.humiditySlider->setRange(kHumidityMin_, kHumidityMax_, int(kHumidityMax_ - kHumidityMin_ + 1));
        }
    }
    for (Control* c : std::initializer_list<Control*>{v.humiditySlider, v.humidityField, v.humidityTitle, v.humidityLow,
                                                      v.humidityMiddle, v.humidityHigh}) {
        if (c) c->setHidden(!humidity);
    }

    if (v.arrayController == nullptr) {
        for (Control* part : parts) {
            if (part) part->setHidden(true);
        }
        return;
    }
    if (!advancedRows_.empty()) v.arrayController->setSelectionIndex(0);
    if (v.optionLabel) v.optionLabel->setText(text("advancedItem"));
    for (Control* part : parts) {
        auto* table = dynamic_cast<TableControl*>(part);
        if (table == nullptr) continue;
        double widest = 0;
        for (const auto& row : advancedRows_) widest = std::max(widest, table->textWidth(row.first));
        if (widest > table->tableWidth()) {
            table->setLastColumnWidth(widest + 12);
        } else {
            table->setAutohidesScrollers(true);
        }
    }
}

// ---- the paper

bool QVLaserPrintSettingPDE::readPageSetup() {
    pde::PrintSettings* s = settings();
    const pde::PageFormat* format = pdePluginCallbackObject_->respondsTo(pde::HostOperation::PageFormat)
                                        ? pdePluginCallbackObject_->pageFormat()
                                        : nullptr;
    std::string name;
    const Value* mapped = s != nullptr ? s->value(kPaperMappingSetting) : nullptr;
    if (mapped != nullptr && mapped->isString()) {
        name = mapped->asString();
    } else {
        if (!hasKeyList_ && !observesMenus_) {
            observesMenus_ = true;
            observe(kMenuDidSendActionNotification, [this](const Notification& n) { checkPageSizeChange(n); });
        }
        if (s == nullptr) {
            removeNotificationObserver();
            return false;
        }
        if (format == nullptr || format->paperName.empty()) return false;
        name = format->paperName;
    }
    // Only a PPD with custom sizes has limits to hold a Letter paper to;
    // without them every Letter page would be refused.
    if (name == "Letter" && format != nullptr && ppd_->variable_sizes) {
        if (format->width > ppd_->custom_max[0] || format->length > ppd_->custom_max[1] ||
            format->width < ppd_->custom_min[0] || format->length < ppd_->custom_min[1]) {
            name = "UnsupportedPaper";
        }
    }
    if (paperName_ == name) return false;
    bool first = paperName_.empty();
    paperName_ = name;
    if (first) {
        std::string media = storedValue("QVMediaType");
        if (!media.empty() && media != "Plain") return false;
    }
    setFlag(kFlagEnvelopePaper, name.starts_with("Env"));
    // A queue without media types keeps none: the host would accept any
    // value for a key the PPD lacks, and a stored "Env" would then ask for
    // the back cover on every envelope.
    if (hasKey("QVMediaType")) {
        std::string media = defaultMediaType();
        if (markThroughHost("QVMediaType", media)) store("QVMediaType", media);
    }
    return true;
}

void QVLaserPrintSettingPDE::checkPageSizeChange(const Notification& notification) {
    try {
        if (notification.name == kMenuDidSendActionNotification) {
            const auto* titles = std::any_cast<std::vector<std::string>>(&notification.object);
            if (titles == nullptr || !pluginBundle_ || notification.userInfo.empty()) return;
            if (std::find(titles->begin(), titles->end(), text("A4")) == titles->end()) return;
        }
        if (!readPageSetup()) return;
        checkConstraints();
        if (popupInited_) {
            checkUIConstraints();
            updateUI();
        }
        showEnvelopeAlert();
    } catch (...) {
        removeNotificationObserver();
    }
}

// ---- alerts

std::optional<std::filesystem::path> QVLaserPrintSettingPDE::alertImage(const std::string& name) const {
    if (!pluginBundle_) return std::nullopt;
    // TIFF as the resources ship it; PNG where the image reader has no TIFF.
    if (auto tiff = pluginBundle_->pathForResource(name, "tiff")) return tiff;
    return pluginBundle_->pathForResource(name, "png");
}

void QVLaserPrintSettingPDE::showEnvelopeAlert() {
    if (isKindOfJPEnvelope(paperName_) && shouldShowAlertForPagesize("PageSize")) {
        showAlertWhenSelectPagesizeKey("PageSize", "PageSize");
    }
    if (isKindOfEnvelope(paperName_) && shouldShowAlert("FrontPaper_QVMediaType")) {
        showAlertWhenSelectMediaKey("PageSize", "FrontPaper_QVMediaType");
    }
}

void QVLaserPrintSettingPDE::alertOnMediaSelection() {
    static const char* const kFrontMedia[] = {"Glossy", "Env", "EnvThick", "EnvThin", "Label"};
    std::string media = storedValue("QVMediaType");
    if (ppd_->model_number < 5 ||
        std::find(std::begin(kFrontMedia), std::end(kFrontMedia), media) == std::end(kFrontMedia)) {
        return;
    }
    if (isKindOfJPEnvelope(paperName_)) {
        if (shouldShowAlertForPagesize("PageSize")) showAlertWhenSelectPagesizeKey("QVMediaType", "PageSize");
    } else if (shouldShowAlert("FrontPaper_QVMediaType")) {
        showAlertWhenSelectMediaKey("QVMediaType", "FrontPaper_QVMediaType");
    }
}

void QVLaserPrintSettingPDE::showAlertWhenSelectMediaKey(const std::string& choiceKey, const std::string& alertKey) {
    showPaperAlert(choiceKey, alertKey, "front_paper2");
}

void QVLaserPrintSettingPDE::showAlertWhenSelectPagesizeKey(const std::string& choiceKey, const std::string& alertKey) {
    showPaperAlert(choiceKey, alertKey, "front_paper");
}

void QVLaserPrintSettingPDE::showPaperAlert(const std::string& choiceKey, const std::string& alertKey,
                                            const char* image) {
    if (services_.alerts == nullptr) return;
    Alerts::Request r;
    ppd_option_t* option = ppdFindOption(ppd_, choiceKey.c_str());
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, choiceKey.c_str());
    // Without a marked choice the option's own text says what the alert is about.
    r.message = marked != nullptr ? Str(marked->text) : option != nullptr ? Str(option->text) : choiceKey;
    r.informativeText = formatAt("%@\n\n - %@\n - %@", text("STR_MES_TRAY_RECOMMEND_INSTRUCTIONS"),
                                 text("STR_MES_TRAY_SELECT_MP"), text("STR_MES_TRAY_USEMP"));
    r.buttons = {text("OK")};
    r.showsSuppressionButton = true;
    r.imageName = image;
    r.image = alertImage(image);
    Alerts::Answer a = services_.alerts->runAlert(r);
    alertDidEnd(a.suppressed, alertKey);
}

bool QVLaserPrintSettingPDE::shouldPrint() {
    if (!QVPrintQualityPDE::shouldPrint()) return false;
    std::string media = storedValue("QVMediaType");
    if (ppd_->model_number >= 6 && (media.starts_with("Env") || media == "Label" || media == "PostCard")) {
        return generateAlertForMediaType();
    }
    return true;
}

bool QVLaserPrintSettingPDE::generateAlertForMediaType() {
    static const char* const kCoverMedia[] = {"Label", "Env", "EnvThin", "EnvThick", "PostCard"};
    std::string media = storedValue("QVMediaType");
    if (std::find(std::begin(kCoverMedia), std::end(kCoverMedia), media) == std::end(kCoverMedia)) return true;
    if (services_.alerts == nullptr) return true;
    Alerts::Request r;
    r.message = text("DLG_TITLE_BACKCOVER");
    r.informativeText = formatAt("%@%@%@%@", text("STR_MES_BACKCOVER_RECOMMEND_INSTRUCTIONS"), "\n - ",
                                 text("STR_MES_BACKCOVER_OPEN"), "\n");
    r.buttons = {text("OK"), text("Cancel")};
    r.imageName = "Backcover_label";
    r.image = alertImage("Backcover_label");
    return services_.alerts->runAlert(r).button == 0;
}

int QVLaserPrintSettingPDE::showDialog(ModalWindow* window) {
    if (window == nullptr) return 0;
    modalWindow_ = window;
    int code = window->runModal();
    window->orderOut();
    modalWindow_ = nullptr;
    return code;
}

void QVLaserPrintSettingPDE::dialogOkDidClick() {
    if (modalWindow_) modalWindow_->stopModal(1);
}

void QVLaserPrintSettingPDE::customRange(const char* option, const char* param, std::int64_t* minimum,
                                         std::int64_t* maximum) const {
    ppd_coption_t* custom = ppdFindCustomOption(ppd_, option);
    ppd_cparam_t* p = custom != nullptr ? ppdFindCustomParam(custom, param) : nullptr;
    if (p == nullptr || p->type != PPD_CUSTOM_INT) return;
    *minimum = p->minimum.custom_int;
    *maximum = p->maximum.custom_int;
}

void QVLaserPrintSettingPDE::setPPDKeys(const Value& keys) {
    QVPrintQualityPDE::setPPDKeys(keys);
    if (PPDSleepTimeKey_.empty()) {
        int model = ppd_->model_number;
        kSleepTimeDefault_ = model >= 10 ? 1 : model >= 7 ? 3 : 5;
        kSleepTimeMin_ = 1;
        kSleepTimeMax_ = 99;
        ppd_coption_t* custom = ppdFindCustomOption(ppd_, "QVSleepTime");
        ppd_cparam_t* time = custom != nullptr ? ppdFindCustomParam(custom, "Time") : nullptr;
        if (time != nullptr) {
            PPDSleepTimeKey_ = kSleepKey;
            if (time->type == PPD_CUSTOM_INT) {
                kSleepTimeMin_ = time->minimum.custom_int;
                kSleepTimeMax_ = time->maximum.custom_int;
            }
            store(PPDSleepTimeKey_, std::to_string(kSleepTimeDefault_));
        }
    }
    PPDResolutionKey_ = hasKey("QVResolution") ? "QVResolution" : "Resolution";
}

void QVLaserPrintSettingPDE::setDefaults() {
    for (const std::string& key : std::vector<std::string>(PPDKeys_)) {
        ppd_option_t* option = ppdFindOption(ppd_, key.c_str());
        if (option == nullptr) continue;
        std::string D = Str(option->defchoice), V = storedValue(key);
        bool needDefault = false;
        if (V != D) {
            ppd_choice_t* def = ppdFindChoice(option, D.c_str());
            if (def != nullptr && def->marked) {
                if (key == "QVMediaType") {
                    paperName_ = "Custom";
                } else if (key == "QVDensityAdjustment") {
                    kDensityMin_ = -6;
                    kDensityMax_ = 6;
                    customRange("QVDensityAdjustment", "Density", &kDensityMin_, &kDensityMax_);
                    store(densityParamKey(), std::string("0"));
                    setEffect(densityParamKey(), 0);
                } else if (key == "QVImproveHumidity") {
                    kHumidityMin_ = -2;
                    kHumidityMax_ = 2;
                    customRange("QVImproveHumidity", "Humidity", &kHumidityMin_, &kHumidityMax_);
                    store(humidityParamKey(), std::string("0"));
                    setEffect(humidityParamKey(), 0);
                }
            } else {
                if (key == "QVDensityAdjustment") {
                    kDensityMin_ = -6;
                    kDensityMax_ = 6;
                    store(densityParamKey(), std::string("0"));
                    setEffect(densityParamKey(), 0);
                }
                needDefault = ppdFindMarkedChoice(ppd_, key.c_str()) == nullptr;
            }
        }
        std::string candidate = D;
        bool askFor = false;
        if (key == "QVMediaType") {
            candidate = defaultMediaType();
            ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, key.c_str());
            auto inhibited = inhibitedMediaType();
            askFor = marked != nullptr && inhibited && Str(marked->choice) == *inhibited;
        }
        if ((askFor || needDefault) && markThroughHost(key, candidate)) store(key, candidate);
    }
}

void QVLaserPrintSettingPDE::migrateImproveOutput() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    auto is = [&](const char* key, const char* value) {
        const Value* v = s->value(key);
        return v != nullptr && v->isString() && v->asString() == value;
    };
    if (hasKey("QVImproveOutput")) {
        if (is("QVFixIntensity", "ON")) store("QVImproveOutput", std::string("QVFixIntensity"));
        if (is("QVLessPaperCurl", "ON")) store("QVImproveOutput", std::string("QVLessPaperCurl"));
        return;
    }
    if (is("QVImproveOutput", "OFF")) {
        store("QVFixIntensity", std::string("OFF"));
        store("QVLessPaperCurl", std::string("OFF"));
    } else if (is("QVImproveOutput", "QVFixIntensity")) {
        store("QVFixIntensity", std::string("ON"));
        store("QVLessPaperCurl", std::string("OFF"));
    } else if (is("QVImproveOutput", "QVLessPaperCurl")) {
        store("QVFixIntensity", std::string("OFF"));
        store("QVLessPaperCurl", std::string("ON"));
    }
}

bool QVLaserPrintSettingPDE::restoreValuesAndReturnError() {
    if (!hasKeyList_ && pluginBundle_) setPPDKeys(pluginBundle_->objectForInfoKey("PMPPDKeysSupported"));
    checkFax();
    checkLang();
    setDefaults();
    // A restore that reset the media type asks for the paper anew.
    if (paperName_ == "Custom") readPageSetup();
    storeMarkedOrDefaultChoices();
    migrateImproveOutput();
    restoreOptionState();
    checkConstraints();
    if (hasKey("QVDensityAdjustment")) restoreDensityValue();
    if (hasKey("QVImproveHumidity")) restoreHumidityValue();
    if (!PPDSleepTimeKey_.empty()) {
        restoreSleepTimeValue();
        // The restored mode decides whether the minutes are set by hand;
        // deciding before it would write a saved "Custom" back as "Default".
        canSetManualSleep();
    }
    if (popupInited_) updateUI();
    saveAllValues();
    return true;
}

bool QVLaserPrintSettingPDE::saveValuesAndReturnError() {
    QVPrintQualityPDE::saveValuesAndReturnError();
    saveAllValues();
    return true;
}

void QVLaserPrintSettingPDE::saveAllValues() {
    QVPrintQualityPDE::saveAllValues();
    if (hasKey("QVDensityAdjustment")) saveDensityValue();
    if (hasKey("QVImproveHumidity")) saveHumidityValue();
    if (flag(kFlagNoTonerSave)) markThroughHost("TonerSaveMode", "OFF");
    if (flag(kFlagNoStandardTray)) markThroughHost(kMailboxKey, "OFF");
    if (!PPDSleepTimeKey_.empty()) saveSleepTimeValue();
}

void QVLaserPrintSettingPDE::getUIValues() {
    QVPrintQualityPDE::getUIValues();
    if (PPDSleepTimeKey_.empty() || !hasView() || view().sleepTimeField == nullptr) return;
    Value typed(view().sleepTimeField->text());
    std::int64_t minutes = clampInto(integerValue(typed), kSleepTimeMin_, kSleepTimeMax_);
    store(PPDSleepTimeKey_, std::to_string(minutes));
    view().sleepTimeField->setText(std::to_string(minutes));
    if (view().sleepTimeStepper) view().sleepTimeStepper->setValue(minutes);
}

void QVLaserPrintSettingPDE::requestNewOutputBin(Control* sender) {
    if (hasView() && sender != nullptr) {
        const Controls& v = view();
        if (sender == v.sleepTimeStepper && !PPDSleepTimeKey_.empty()) {
            std::int64_t minutes = clampInto(v.sleepTimeStepper->value(), kSleepTimeMin_, kSleepTimeMax_);
            v.sleepTimeStepper->setValue(minutes);
            if (v.sleepTimeField) {
                v.sleepTimeField->setText(std::to_string(minutes));
                store(PPDSleepTimeKey_, v.sleepTimeField->text());
            }
        } else if (sender == v.densityCheckBox) {
            auto state = v.densityCheckBox->state();
            if (state == CheckBoxControl::State::On) store("QVDensityAdjustment", std::string("Default"));
            if (state == CheckBoxControl::State::Off) store("QVDensityAdjustment", std::string("Custom"));
        }
    }
    checkConstraints();
    QVPrintQualityPDE::requestNewOutputBin(sender);
    std::string key = determineKey(sender);
    if (key == "QVMediaType") {
        alertOnMediaSelection();
    } else if (key == "QVInputSlot") {
        checkStateWithPaperFeed();
    } else if (key == "QVSleepTime") {
        canSetManualSleep();
    } else if (key == "QVDensityAdjustment") {
        saveDensityValue();
    } else if (key == "QVDensityCheckBox") {
        canSetManualDensity();
        saveDensityValue();
    }
}

void QVLaserPrintSettingPDE::revertUI(Control* control, const std::string& key) {
    // The density check box keeps the state the user gave it: that state,
    // not the host's answer for a key it does not know, decides the mode.
    if (key == "QVDensityCheckBox") return;
    QVPrintQualityPDE::revertUI(control, key);
    if (key == "QVMonoColor") canSelectColorMode();
}

void QVLaserPrintSettingPDE::updateUIforKey(const std::string& key) {
    QVPrintQualityPDE::updateUIforKey(key);
    std::string value = storedValue(key);
    if (key == "QVInputSlot") {
        checkStateWithPaperFeed();
    } else if (key == "QVMonoColor") {
        canSelectColorMode();
    } else if (key == "TonerSaveMode") {
        std::string upper = value;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper == "ON" && hasView() && view().tonerSaveButton) view().tonerSaveButton->setOn(true);
    } else if (key == "QVOutputBin") {
        setFlag(kFlagNoStandardTray, !allowUseStandardFullOutputTray(value));
    } else if (key == PPDResolutionKey_) {
        setFlag(kFlagNoTonerSave, !allowTonerSaveResolution(value));
        setFlag(kFlagNoDensity, !allowDensityAdjustResolution(value));
    } else if (key == "QVSleepTime") {
        canSetManualSleep();
        updateSleepTimeUI();
    }
}

void QVLaserPrintSettingPDE::checkConstraints() {
    std::string density = storedValue("QVDensityAdjustment");
    if (density == "Default") setFlag(kFlagDensityDefault, true);
    if (density == "Custom") setFlag(kFlagDensityDefault, false);
    canSetManualSleep();
}

void QVLaserPrintSettingPDE::checkUIConstraints() {
    QVPrintQualityPDE::checkUIConstraints();
    if (!hasView()) return;
    const Controls& v = view();
    auto enable = [](Control* c, bool on) {
        if (c) c->setEnabled(on);
    };
    auto colour = [](LabelControl* l, bool on) {
        if (l) {
            l->setEnabled(on);
            l->setTextEnabled(on);
        }
    };
    bool sleep = !PPDSleepTimeKey_.empty();
    if (flag(kFlagFax)) {
        if (!sleep) return;
        enable(v.sleepTimeMatrix, false);
        enable(v.sleepTimeField, false);
        enable(v.sleepTimeStepper, false);
        colour(v.sleepTimePrefixLabel, false);
        colour(v.sleepTimeSuffixLabel, false);
        return;
    }
    if (sleep) {
        bool manual = flag(kFlagManualSleep);
        enable(v.sleepTimeMatrix, true);
        colour(v.sleepTimePrefixLabel, true);
        colour(v.sleepTimeSuffixLabel, manual);
        enable(v.sleepTimeField, manual);
        enable(v.sleepTimeStepper, manual);
    }
    if (flag(kFlagNoTonerSave)) enable(v.tonerSaveButton, false);
    if (flag(kFlagNoStandardTray)) enable(v.standardTrayButton, false);
    bool atDefault = flag(kFlagDensityDefault);
    if (!flag(kFlagNoDensity)) {
        enable(v.densityCheckBox, true);
        if (v.densityCheckBox) v.densityCheckBox->setOn(atDefault);
        enable(v.densitySlider, !atDefault);
        if (v.densityField) v.densityField->setTextEnabled(!atDefault);
    } else {
        enable(v.densitySlider, false);
        enable(v.densityCheckBox, false);
        if (v.densityField) v.densityField->setTextEnabled(false);
    }
}

// ---- media rules

void QVLaserPrintSettingPDE::checkLang() {
    setFlag(kFlagPostcardMedia, false);
    std::optional<std::string> lang;
    if (pluginBundle_) {
        lang = Locale::matchLocalization(pluginBundle_->localizations(), Locale::preferredLanguages(),
                                         pluginBundle_->developmentRegion());
    }
    if (lang && (*lang == "Japanese" || *lang == "ja")) {
        setFlag(kFlagJapaneseMedia, true);
        ppd_option_t* media = ppdFindOption(ppd_, "QVMediaType");
        if (media != nullptr && ppdFindChoice(media, "PostCard") != nullptr) setFlag(kFlagPostcardMedia, true);
    } else if (lang && *lang == "zh_CN") {
        setFlag(kFlagJapaneseMedia, ppd_->model_number <= 3);
    } else {
        setFlag(kFlagJapaneseMedia, false);
    }
}

std::optional<std::string> QVLaserPrintSettingPDE::inhibitedMediaType() const {
    if (flag(kFlagJapaneseMedia) && hasKey("QVImproveOutput")) return "BOND";
    if (flag(kFlagPostcardMedia)) return std::nullopt;
    return "PostCard";
}

std::string QVLaserPrintSettingPDE::defaultMediaType() const {
    if (flag(kFlagEnvelopePaper)) return "Env";
    if (paperName_ == "Postcard") return flag(kFlagPostcardMedia) ? "PostCard" : "Thick";
    return flag(kFlagJapaneseMedia) ? "Thin" : "Plain";
}

void QVLaserPrintSettingPDE::canSelectColorMode() {
    setFlag(kFlagMonochrome, storedValue("QVMonoColor") != "Color");
    NotificationCenter::defaultCenter().post(kLaserNotification, this,
                                             {{"QVMonoColor", std::any(flag(kFlagMonochrome))}});
}

// ---- sleep

std::int64_t QVLaserPrintSettingPDE::storedInteger(const std::string& key) const {
    auto it = outputBin_.find(key);
    return it == outputBin_.end() ? 0 : integerValue(it->second);
}

void QVLaserPrintSettingPDE::canSetManualSleep() {
    std::string mode = storedValue("QVSleepTime");
    setFlag(kFlagManualSleep, mode.starts_with("Custom") || mode == "True");
}

void QVLaserPrintSettingPDE::updateSleepTimeUI() {
    if (PPDSleepTimeKey_.empty() || !hasView()) return;
    std::int64_t minutes = clampInto(storedInteger(PPDSleepTimeKey_), kSleepTimeMin_, kSleepTimeMax_);
    if (view().sleepTimeField) view().sleepTimeField->setText(std::to_string(minutes));
    if (view().sleepTimeStepper) {
        view().sleepTimeStepper->setRange(kSleepTimeMin_, kSleepTimeMax_);
        view().sleepTimeStepper->setValue(minutes);
    }
}

void QVLaserPrintSettingPDE::controlTextDidChange() {
    if (PPDSleepTimeKey_.empty() || !hasView() || view().sleepTimeField == nullptr) return;
    TextFieldControl* field = view().sleepTimeField;
    std::optional<std::int64_t> typed = parseInteger(TypedDigits(field->text()));
    if (typed && *typed >= kSleepTimeMin_ && *typed <= kSleepTimeMax_) {
        field->setText(std::to_string(*typed));
        store(PPDSleepTimeKey_, std::to_string(*typed));
    } else {
        field->setText(storedValue(PPDSleepTimeKey_));
    }
    if (view().sleepTimeStepper) view().sleepTimeStepper->setValue(integerValue(Value(field->text())));
}

bool QVLaserPrintSettingPDE::textShouldEndEditing(const std::string& text) const {
    std::optional<std::int64_t> v = parseInteger(text);
    return v && *v >= kSleepTimeMin_ && *v <= kSleepTimeMax_;
}

void QVLaserPrintSettingPDE::saveSleepTimeValue() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    std::int64_t minutes = clampInto(storedInteger(PPDSleepTimeKey_), kSleepTimeMin_, kSleepTimeMax_);
    s->setValue(kSleepSetting, std::to_string(minutes));
    if (flag(kFlagManualSleep)) {
        s->setValue(kSleepModeSetting, std::string("Custom"));
    } else {
        s->setValue(kSleepModeSetting, std::string("Default"));
        s->setValue(kSleepSetting, std::string("Default"));
    }
}

void QVLaserPrintSettingPDE::restoreSleepTimeValue() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    bool present = false;
    std::string minutes = SettingString(*s, kSleepSetting, &present);
    std::int64_t value = !present || minutes == "Default"
                             ? kSleepTimeDefault_
                             : clampInto(integerValue(Value(minutes)), kSleepTimeMin_, kSleepTimeMax_);
    store(PPDSleepTimeKey_, std::to_string(value));
    std::string mode = SettingString(*s, kSleepModeSetting, &present);
    if (!present) mode = "Default";
    // The PPD must hold the restored mode too, or the filter never sees it;
    // a mode the host refuses gives way to the PPD's choice.
    ppd_choice_t* marked = ppdFindMarkedChoice(ppd_, "QVSleepTime");
    if (marked != nullptr && Str(marked->choice) != mode && !markThroughHost("QVSleepTime", mode)) {
        mode = Str(marked->choice);
    }
    store("QVSleepTime", mode);
}

// ---- density and humidity

void QVLaserPrintSettingPDE::canSetManualDensity() {
    if (!hasView() || view().densityCheckBox == nullptr) return;
    bool on = view().densityCheckBox->state() == CheckBoxControl::State::On;
    store("QVDensityAdjustment", std::string(on ? "Default" : "Custom"));
    setFlag(kFlagDensityDefault, on);
}

void QVLaserPrintSettingPDE::saveDensityValue() {
    if (const Value* slider = effect(densityParamKey())) store(densityParamKey(), *slider);
    std::int64_t density = clampInto(storedInteger(densityParamKey()), kDensityMin_, kDensityMax_);
    store(densityParamKey(), std::to_string(density));
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    std::string mode;
    if (flag(kFlagDensityDefault)) {
        mode = "Default";
        s->setValue(kDensitySetting, Value());
    } else {
        mode = "Custom";
        s->setValue(kDensitySetting, std::to_string(density));
    }
    store("QVDensityAdjustment", mode);
    markThroughHost("QVDensityAdjustment", mode);
}

void QVLaserPrintSettingPDE::restoreDensityValue() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    const Value* entry = s->value(kDensitySetting);
    std::int64_t density = entry != nullptr ? clampInto(integerValue(*entry), kDensityMin_, kDensityMax_) : 0;
    setFlag(kFlagDensityDefault, storedValue("QVDensityAdjustment") == "Default");
    store(densityParamKey(), std::to_string(density));
    setEffect(densityParamKey(), density);
}

void QVLaserPrintSettingPDE::saveHumidityValue() {
    if (const Value* slider = effect(humidityParamKey())) store(humidityParamKey(), *slider);
    std::int64_t level = clampInto(storedInteger(humidityParamKey()), kHumidityMin_, kHumidityMax_);
    store(humidityParamKey(), std::to_string(level));
    if (pde::PrintSettings* s = settings()) s->setValue(kHumiditySetting, std::to_string(level));
}

void QVLaserPrintSettingPDE::restoreHumidityValue() {
    pde::PrintSettings* s = settings();
    if (s == nullptr) return;
    const Value* entry = s->value(kHumiditySetting);
    std::int64_t level = entry != nullptr ? clampInto(integerValue(*entry), kHumidityMin_, kHumidityMax_) : 0;
    store(humidityParamKey(), std::to_string(level));
    setEffect(humidityParamKey(), level);
}

// ---- summary

Value QVLaserPrintSettingPDE::summaryInfo() {
    Value engine = QVPrintQualityPDE::summaryInfo();
    Value summary = Value::dict();
    Value::Array order;
    auto add = [&](const std::string& name, const std::string& value) {
        if (!summary.contains(name)) order.push_back(name);
        summary.set(name, value);
    };
    add(text("Model"), Str(ppd_->shortnickname));
    for (const Value& name : engine.getArray("Summary Display Order")) {
        add(name.asString(), engine.getString(name.asString()));
    }
    ppd_coption_t* sleepOption = ppdFindCustomOption(ppd_, "QVSleepTime");
    ppd_cparam_t* time = sleepOption != nullptr ? ppdFindCustomParam(sleepOption, "Time") : nullptr;
    if (flag(kFlagManualSleep) && time != nullptr && !PPDSleepTimeKey_.empty()) {
        add(Str(time->text), storedValue(PPDSleepTimeKey_));
    }
    ppd_option_t* density = ppdFindOption(ppd_, "QVDensityAdjustment");
    if (hasKey("QVDensityAdjustment") && density != nullptr && outputBin_.contains(densityParamKey())) {
        std::string shown = storedValue(densityParamKey());
        if (storedValue("QVDensityAdjustment") == "Default") {
            ppd_choice_t* def = ppdFindChoice(density, density->defchoice);
            shown = def != nullptr ? Str(def->text) : std::string();
        }
        add(Str(density->text), shown);
    }
    ppd_option_t* humidity = ppdFindOption(ppd_, "QVImproveHumidity");
    if (hasKey("QVImproveHumidity") && humidity != nullptr && outputBin_.contains(humidityParamKey())) {
        add(Str(humidity->text), storedValue(humidityParamKey()));
    }
    summary.set("Summary Display Order", Value(std::move(order)));
    return summary;
}

// ---- other facilities

bool QVLaserPrintSettingPDE::isSimplexMode() const {
    ppd_option_t* duplex = ppdFindOption(ppd_, "Duplex");
    if (duplex == nullptr) return true;
    ppd_choice_t* def = ppdFindChoice(duplex, duplex->defchoice);
    return def != nullptr && def->marked;
}

std::string QVLaserPrintSettingPDE::addOnOffSuffix(const CheckBoxControl* checkBox, const std::string& text) {
    bool on = checkBox != nullptr && checkBox->isEnabled() && checkBox->state() == CheckBoxControl::State::On;
    return text + (on ? "_on" : "_off");
}

void QVLaserPrintSettingPDE::changeState(PopUpControl* popup, const std::vector<std::string>& objects, bool enable,
                                         bool toDefault) {
    if (popup == nullptr) return;
    for (const std::string& o : objects) popup->setItemEnabled(o, enable);
    if (!toDefault && popup->isSelectedItemEnabled()) return;
    if (!hasView()) return;
    if (popup == view().mediaTypePopup) popup->selectObject("Plain");
    if (popup == view().paperFeedPopup) popup->selectObject("Tray1");
}

// ---- the key table

Control* QVLaserPrintSettingPDE::determineUI(const std::string& key) {
    if (!hasView()) return nullptr;
    const Controls& v = view();
    if (key == PPDResolutionKey_) return v.resolutionPopup;
    if (key == "TonerSaveMode") return v.tonerSaveButton;
    if (key == "QVHalfTonePattern") return v.halfTonePopup;
    if (key == "QVMediaType") return v.mediaTypePopup;
    if (key == "QVInputSlot") return v.paperFeedPopup;
    if (key == "QVOutputBin") return v.outputTrayPopup;
    if (key == kMailboxKey) return v.standardTrayButton;
    if (key == "QVQuietMode") return v.quietModeMatrix;
    if (key == "QVSkipBlank") return v.skipBlankButton;
    if (key == "QVSleepTime") return v.sleepTimeMatrix;
    if (key == "QVImproveOutput") return v.improveMatrix;
    if (key == "QVLessPaperCurl") return v.reducePaperButton;
    if (key == "QVFixIntensity") return v.improveTonerfixButton;
    if (key == "QVReduceGhost") return v.reduceGhostButton;
    if (key == "QVDensityAdjustment") return v.densitySlider;
    if (key == "QVDensityCheckBox") return v.densityCheckBox;
    if (key == "QVImproveHumidity") return v.humiditySlider;
    return nullptr;
}

std::string QVLaserPrintSettingPDE::determineKey(const Control* control) {
    if (!hasView() || control == nullptr) return {};
    const Controls& v = view();
    // The humidity slider gives no key: its value travels as the level.
    if (control == v.humiditySlider) return {};
    for (const char* key :
         {"TonerSaveMode", "QVHalfTonePattern", "QVMediaType", "QVInputSlot", "QVOutputBin", kMailboxKey, "QVQuietMode",
          "QVSkipBlank", "QVSleepTime", "QVImproveOutput", "QVLessPaperCurl", "QVFixIntensity", "QVReduceGhost",
          "QVDensityAdjustment", "QVDensityCheckBox"}) {
        if (determineUI(key) == control) return key;
    }
    if (control == v.resolutionPopup) return PPDResolutionKey_;
    return {};
}

LabelControl* QVLaserPrintSettingPDE::determineLabel(const std::string& key) {
    if (!hasView()) return nullptr;
    const Controls& v = view();
    if (key == PPDResolutionKey_) return v.resolutionLabel;
    if (key == "QVHalfTonePattern") return v.halfToneLabel;
    if (key == "QVMediaType") return v.mediaTypeLabel;
    if (key == "QVInputSlot") return v.paperFeedLabel;
    if (key == "QVOutputBin") return v.outputTrayLabel;
    if (key == "QVSleepTime") return v.sleepTimePrefixLabel;
    if (key == "QVImproveOutput") return v.improveLabel;
    if (key == "QVDensityAdjustment") return v.densityLabel;
    return nullptr;
}

}  // namespace qv::laser
