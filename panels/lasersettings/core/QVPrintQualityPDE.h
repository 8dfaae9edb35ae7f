#pragma once
// The PPD-driven panel engine: fills the controls of the panel's view from
// the queue's PPD options, has the dialog mark every change, keeps the
// current choice of every option, saves and restores, builds the summary
// and offers help, resizing and alert suppression to its subclass. It works
// on the handles of Controls.h; the Qt view is a thin adapter around it.

#include "Controls.h"

#include "qv/Bundle.h"
#include "qv/NotificationCenter.h"
#include "qv/Value.h"
#include "qv/printdialog/PDE.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::laser {

// Bits of the flag word.
enum : std::int32_t {
    kFlagColorMatching = 0x1,
    kFlagMonochrome = 0x2,
    kFlagManualSleep = 0x8,
    kFlagJapaneseMedia = 0x10,
    kFlagPostcardMedia = 0x20,
    kFlagEnvelopePaper = 0x40,
    kFlagNoTonerSave = 0x80,
    kFlagNoStandardTray = 0x100,
    kFlagFax = 0x200,
    kFlagHelp = 0x800,
    kFlagShown = 0x2000,
    kFlagDensityDefault = 0x10000,
    kFlagNoDensity = 0x20000,
};

// What the panel needs from around it; tests put fakes here.
struct Services {
    Alerts* alerts = nullptr;  // not owned; none: alerts are skipped
    // Registers the help book folder; true when it could.
    std::function<bool(const std::filesystem::path& book)> registerHelpBook;
    std::function<void(const std::filesystem::path& book, const std::string& bookName, const std::string& anchor)>
        openHelp;
};

class QVPrintQualityPDE {
public:
    virtual ~QVPrintQualityPDE();
    QVPrintQualityPDE(const QVPrintQualityPDE&) = delete;
    QVPrintQualityPDE& operator=(const QVPrintQualityPDE&) = delete;

    // The view was loaded (its outlets) or went away (none). Loading makes
    // the effect content.
    void setControls(const Controls* controls);
    bool hasView() const { return view_.has_value(); }

    // Panel operations.
    std::string panelKind() const;
    virtual std::string panelName();
    virtual std::vector<std::string> supportedPPDOptionKeys();
    virtual void PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice);
    virtual void willShow();
    virtual bool shouldHide();
    virtual bool shouldPrint();
    virtual Value summaryInfo();
    virtual bool saveValuesAndReturnError();
    virtual bool restoreValuesAndReturnError();
    bool shouldShowHelp();

    // Engine operations.
    virtual void setPPDKeys(const Value& keys);
    virtual void initializePopup();
    virtual void requestNewOutputBin(Control* sender);
    virtual void revertUI(Control* control, const std::string& key);
    void updateUI();
    virtual void updateUIforKey(const std::string& key);
    bool setAndMarkValue(const std::string& value, const std::string& key);
    virtual void getUIValues();
    virtual void saveAllValues();
    virtual void checkUIConstraints();
    virtual std::vector<std::string> availablePPDOptionKeys();
    std::string optionName() const;
    void restoreOptionState();
    void saveOptionState();
    void checkColorSync();
    void checkFax();
    void setViewFrameSize(double width, double height);
    void dialogDidExpand();
    static void adjustUIPosition(double amount, const std::vector<Control*>& parts);
    bool registerHelp();
    std::string helpAnchor() const { return "QvHelpAnchor"; }
    std::string helpBook() const;
    void showHelpFile();
    bool shouldShowAlert(const std::string& key) const;
    bool shouldShowAlertForPagesize(const std::string& key) const;
    // The alert for `key` ended; `suppressed` is its suppression check box.
    void alertDidEnd(bool suppressed, const std::string& key);
    void changeImage(const std::string& name, ImageControl* view);
    void removeNotificationObserver();

    // Subclass hooks; the engine's do nothing.
    virtual std::string determineKey(const Control* control);
    virtual Control* determineUI(const std::string& key);
    virtual LabelControl* determineLabel(const std::string& key);
    virtual void setDefaults() {}
    virtual void checkConstraints() {}
    virtual void chechModelName() {}
    virtual void toggleShowOption(CheckBoxControl*) {}
    virtual void changeResolutionLetterB() {}

    // Accessors.
    const std::string& thePDEName() const { return thePDEName_; }
    void setThePDEName(std::string name) { thePDEName_ = std::move(name); }
    const std::map<std::string, Value, std::less<>>& outputBin() const { return outputBin_; }
    std::int32_t imageModeFlag() const { return imageModeFlag_; }
    const std::vector<std::string>& PPDKeys() const { return PPDKeys_; }
    bool popupInited() const { return popupInited_; }
    const std::string& paperName() const { return paperName_; }

    // The effect content the interface binds to; none before the view is
    // loaded. The view hears of every change through `onEffectChanged`.
    const Value* effect(const std::string& key) const;
    void setEffect(const std::string& key, Value value);
    std::function<void(const std::string& key)> onEffectChanged;

protected:
    QVPrintQualityPDE(std::shared_ptr<pde::PDEPluginCallback> callback, std::shared_ptr<const Bundle> bundle,
                      Services services);
    // The creation steps that consult the subclass; false: no panel.
    bool initWithCallback();

    const Controls& view() const { return *view_; }
    pde::PrintSettings* settings() const;
    std::string storedValue(const std::string& key) const;
    void store(const std::string& key, Value value) { outputBin_.insert_or_assign(key, std::move(value)); }
    bool hasKey(const std::string& key) const;
    bool markThroughHost(const std::string& key, const std::string& value);
    std::string text(const std::string& key) const;
    void setFlag(std::int32_t bit, bool on) { imageModeFlag_ = on ? (imageModeFlag_ | bit) : (imageModeFlag_ & ~bit); }
    bool flag(std::int32_t bit) const { return (imageModeFlag_ & bit) != 0; }
    static std::string checkBoxValue(const std::string& key, bool on);
    void observe(std::string name, NotificationCenter::Observer observer);
    void storeMarkedOrDefaultChoices();

    std::shared_ptr<pde::PDEPluginCallback> pdePluginCallbackObject_;
    std::string thePDEName_;
    std::map<std::string, Value, std::less<>> outputBin_;
    std::vector<std::string> PPDKeys_;
    bool hasKeyList_ = false;
    std::int32_t imageModeFlag_ = 0;
    std::string paperName_;
    ppd_file_t* ppd_ = nullptr;
    std::shared_ptr<const Bundle> pluginBundle_;
    bool popupInited_ = false;
    std::optional<Value::Dict> effectContent_;
    std::optional<Controls> view_;
    Services services_;
    std::filesystem::path helpBookPath_;
    std::vector<NotificationCenter::Token> observations_;
};

}  // namespace qv::laser
