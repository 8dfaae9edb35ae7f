#pragma once
// The laser printers' "Print Setting" panel: resolution, toner save,
// halftone, media type, paper source, output tray, quiet mode, blank-page
// skip, sleep time, improve output, density and humidity, with the print
// settings the raster filter reads and the constraints between them.

#include "QVPrintQualityPDE.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::laser {

inline constexpr char kLaserNotification[] = "QVLaserPrintSettingNotification";
inline constexpr char kSleepKey[] = "QVSleepTime_Time";
inline constexpr char kPaperDidChangeNotification[] = "PMPrintDestinationPaperDidChangeNotification";
// Sent by a menu after one of its items acted; the object is the titles of
// the menu's items (std::vector<std::string>).
inline constexpr char kMenuDidSendActionNotification[] = "NSMenuDidSendActionNotification";
inline constexpr char kPaperMappingSetting[] = "com.apple.print.PageToPaperMappingMediaName";

class QVLaserPrintSettingPDE : public QVPrintQualityPDE {
    struct Private {};

public:
    // Null when the host cannot mark PPD choices (no panel is offered then).
    static std::unique_ptr<QVLaserPrintSettingPDE> initWithCallback(std::shared_ptr<pde::PDEPluginCallback> callback,
                                                                    std::shared_ptr<const Bundle> bundle,
                                                                    Services services);
    QVLaserPrintSettingPDE(Private, std::shared_ptr<pde::PDEPluginCallback> callback,
                           std::shared_ptr<const Bundle> bundle, Services services);

    // Overrides.
    std::string panelName() override;
    std::vector<std::string> supportedPPDOptionKeys() override;
    std::vector<std::string> availablePPDOptionKeys() override;
    void willShow() override;
    void setPPDKeys(const Value& keys) override;
    void setDefaults() override;
    bool restoreValuesAndReturnError() override;
    bool saveValuesAndReturnError() override;
    void saveAllValues() override;
    void getUIValues() override;
    void initializePopup() override;
    void requestNewOutputBin(Control* sender) override;
    void revertUI(Control* control, const std::string& key) override;
    void updateUIforKey(const std::string& key) override;
    void checkConstraints() override;
    void checkUIConstraints() override;
    Value summaryInfo() override;
    std::string determineKey(const Control* control) override;
    Control* determineUI(const std::string& key) override;
    LabelControl* determineLabel(const std::string& key) override;
    void toggleShowOption(CheckBoxControl* button) override;
    bool shouldPrint() override;

    // Layout, the advanced list, the paper and the alerts.
    void initializeAdvOption(const std::vector<Control*>& parts);
    void addAdvOption(const std::string& label, const std::string& key);
    const std::vector<std::pair<std::string, std::string>>& advancedRows() const { return advancedRows_; }
    bool generateAlertForMediaType();
    bool readPageSetup();
    void checkPageSizeChange(const Notification& notification);
    void showAlertWhenSelectMediaKey(const std::string& choiceKey, const std::string& alertKey);
    void showAlertWhenSelectPagesizeKey(const std::string& choiceKey, const std::string& alertKey);
    void showEnvelopeAlert();
    int showDialog(ModalWindow* window);
    void dialogOkDidClick();
    void envInstructionLabelClick() {}

    // Own operations.
    void checkLang();
    std::optional<std::string> inhibitedMediaType() const;
    std::string defaultMediaType() const;
    void canSelectColorMode();
    void canSetManualSleep();
    void updateSleepTimeUI();
    void saveSleepTimeValue();
    void restoreSleepTimeValue();
    void canSetManualDensity();
    void saveDensityValue();
    void restoreDensityValue();
    void saveHumidityValue();
    void restoreHumidityValue();
    void checkStateWithPaperFeed() {}
    bool isSimplexMode() const;
    static std::string addOnOffSuffix(const CheckBoxControl* checkBox, const std::string& text);
    void changeState(PopUpControl* popup, const std::vector<std::string>& objects, bool enable, bool toDefault);
    // The sleep minutes field's delegate.
    void controlTextDidChange();
    bool textShouldEndEditing(const std::string& text) const;

    // State, for the adapter and tests.
    const std::string& PPDSleepTimeKey() const { return PPDSleepTimeKey_; }
    std::int64_t sleepTimeDefault() const { return kSleepTimeDefault_; }
    std::int64_t sleepTimeMin() const { return kSleepTimeMin_; }
    std::int64_t sleepTimeMax() const { return kSleepTimeMax_; }
    std::int64_t densityMin() const { return kDensityMin_; }
    std::int64_t densityMax() const { return kDensityMax_; }
    std::int64_t humidityMin() const { return kHumidityMin_; }
    std::int64_t humidityMax() const { return kHumidityMax_; }
    const std::string& PPDResolutionKey() const { return PPDResolutionKey_; }
    void setPaperNameForTesting(std::string name, bool envelope) {
        paperName_ = std::move(name);
        setFlag(kFlagEnvelopePaper, envelope);
    }

private:
    void migrateImproveOutput();
    void layOut();
    double disclosureAmount() const;
    void alertOnMediaSelection();
    std::optional<std::filesystem::path> alertImage(const std::string& name) const;
    void showPaperAlert(const std::string& choiceKey, const std::string& alertKey, const char* image);
    std::int64_t storedInteger(const std::string& key) const;
    void customRange(const char* option, const char* param, std::int64_t* minimum, std::int64_t* maximum) const;

    std::string PPDSleepTimeKey_;
    std::int64_t kSleepTimeDefault_ = 5, kSleepTimeMin_ = 1, kSleepTimeMax_ = 99;
    std::int64_t kDensityMin_ = -6, kDensityMax_ = 6, kHumidityMin_ = -2, kHumidityMax_ = 2;
    std::string PPDResolutionKey_ = "Resolution";
    std::vector<std::pair<std::string, std::string>> advancedRows_;
    bool observesMenus_ = false;
    ModalWindow* modalWindow_ = nullptr;
};

}  // namespace qv::laser
