#pragma once
// The wizard's screens: the 42 window codes, their stored names, what each
// page shows (title, texts and rows by key, confirmation box, picture) and
// which of the six buttons it shows and enables.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qv::airwizard {

enum WindowCode : int {
    kWinEnd = 1,
    kWinWA310 = 2,
    kWinWA500 = 3,
    kWinWA4000 = 4,
    kWinWA4001 = 5,
    kWinBASE = 6,
    kWinSW_USB = 7,
    kWinSW_USBCPAS = 8,
    kWinSW_CPAS = 9,
    kWinSM_LP = 10,
    kWinIN1_LCD = 11,
    kWinIN1_LED = 12,
    kWinIN1_DSLCD = 13,
    kWinIN1_DSLED = 14,
    kWinIN1_LCD_LP = 15,
    kWinIN1_LED_LP = 16,
    kWinIN2 = 17,
    kWinIN3 = 18,
    kWinIN4_LP = 19,
    kWinCP_LCD_OneLine = 20,
    kWinCP_LCD = 21,
    kWinCP_LCD_TP = 22,
    kWinCP_DS = 23,
    kWinCP1_LP = 24,
    kWinCP2_LP = 25,
    kWinUC1 = 26,
    kWinUC2 = 27,
    kWinAS1_LCD_OneLine = 28,
    kWinAS1_LCD = 29,
    kWinAS1_LCD_TP = 30,
    kWinAS1_LED = 31,
    kWinAS1_LCD_LP = 32,
    kWinAS2_LCD_LP = 33,
    kWinAS1_LED_LP = 34,
    kWinWA300 = 35,
    kWinWA410 = 36,
    kWinWA420 = 37,
    kWinWA430 = 38,
    kWinWA600_LCD = 39,
    kWinWA600_LED = 40,
    kWinWA5000 = 41,
    kWinWA5100 = 42,
};

inline constexpr int kFirstPageCode = 7;
inline constexpr int kLastCode = 42;

// The stored name of a code; "error" for any other (1 has an empty name).
std::string getWindowName(int code);

// The six buttons, in the order the view's setters take them.
enum WizardButton : int { kNext = 0, kBack, kCancel, kFinish, kHelp, kInfo };
struct WizardButtons {
    std::array<bool, 6> shown{};
    std::array<bool, 6> enabled{};
    friend bool operator==(const WizardButtons&, const WizardButtons&) = default;
};

enum class ButtonLayout {
    All,              // "BASE": every button
    Standard,         // Next, Back, Cancel
    WithHelp,         // and Help
    ConfirmEnd,       // Next (installer) or Finish (by hand) only while ticked
    ConfirmContinue,  // Next only while ticked
    WaitingForCable,  // Next shown but disabled, Cancel
    Running,          // Cancel only
    NextOrCancel,     // Next, Cancel
    SwUsb,            // by the row, see buttonsFor
    SwUsbCpas,
    In3,
    Wa300,
    Wa600,
};

// One text field: one key, or several whose texts are joined by line feeds.
using TextKeys = std::vector<const char*>;

struct PageSpec {
    int code = 0;
    const char* titleKey = "";
    std::vector<TextKeys> texts;
    std::vector<const char*> rows;
    const char* boxKey = nullptr;  // none: no confirmation box
    bool boxReset = false;         // unticked each time the page is shown
    const char* picturePrefix = nullptr;
    ButtonLayout layout = ButtonLayout::Standard;
    // The text field that is shown only when started from the installer.
    int installerOnlyText = -1;
    // Row selected when the page is first shown (none for the choices whose
    // buttons follow the selection).
    std::optional<int> initialRow;
};

// Codes 6 to 42; null for any other.
const PageSpec* pageSpec(int code);

// The picture kind for a model type: "InkJet", "KMX", "PRT", "DVT", "LabelPRT".
std::string pictureKindForModelType(const std::string& modelType);

// Shown and enabled buttons of `code` for the selection and box state now.
WizardButtons buttonsFor(int code, bool fromInstaller, std::optional<int> row, bool boxTicked);

}  // namespace qv::airwizard
