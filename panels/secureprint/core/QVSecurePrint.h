#pragma once
// The secure print panel's logic: a check box, a user name, a job name and a
// four-digit PIN, checked and written as print settings for the filter's
// secure-print job header. It works on the abstract controls of Controls.h;
// the Qt view is a thin adapter around it.

#include "Controls.h"

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qv/printdialog/PDE.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qv::secureprint {

inline constexpr char kFacsimile[] = "Facsimile";
inline constexpr int kPinLength = 4;

enum class Field { UserName, JobName, Password };

// What the panel needs from around it; tests put fakes here.
struct Services {
    std::function<std::string()> loginName;  // the user's login name
    Alerts* alerts = nullptr;                // not owned; none: alerts are skipped
    // Opens `anchor` in the help book at `book` (named `bookName`).
    std::function<void(const std::filesystem::path& book, const std::string& bookName, const std::string& anchor)>
        openHelp;
};

// Characters a name may never hold, whatever the machine.
bool IsForbiddenNameChar(char16_t c);
// A name as typed, brought to the field's rules: `typed` replaces
// `previous` in a field of at most `maximum` units whose highest allowed
// code is `scope`.
std::u16string FitTypedName(const std::u16string& typed, const std::u16string& previous, std::size_t maximum,
                            int scope);
// The PIN as typed: its ASCII digits, or `previous` when over four units.
std::u16string FitTypedPin(const std::u16string& typed, const std::u16string& previous);

class QVSecurePrint {
    struct Private {};

public:
    // Null when the host offers no PPD (no panel is offered then).
    static std::unique_ptr<QVSecurePrint> initWithCallback(std::shared_ptr<pde::PDEPluginCallback> callback,
                                                           std::shared_ptr<const Bundle> bundle, Services services);
    QVSecurePrint(Private, std::shared_ptr<pde::PDEPluginCallback> callback, std::shared_ptr<const Bundle> bundle,
                  Services services, ppd_file_t* ppd);
    ~QVSecurePrint();

    // The view was loaded (complete controls) or went away (empty ones).
    void setControls(const Controls& controls);
    bool hasView() const { return view_.complete(); }

    // Panel operations.
    std::string panelName();
    std::string panelKind() const;
    std::vector<std::string> supportedPPDOptionKeys() const;
    void willShow();
    bool shouldHide();
    bool shouldPrint();
    bool restoreValuesAndReturnError();
    bool saveValuesAndReturnError();
    Value summaryInfo();
    bool shouldShowHelp();

    // Actions of the view.
    void secureChanged();
    void controlTextDidChange(Field field);

    // Own operations.
    int ShowStandardAlert();
    void cautionAlert(const std::string& message, const std::string& informative);
    void updateUI();
    void getUIValues();
    void initializeUI();
    void getNonPPDSettingsFromPrintSettings();
    void writeNonPPDSettingsToPrintSettings();
    int getLength(Field field) const;
    int CheckUnicodeString(const std::u16string& name, Field field) const;
    static std::u16string RemoveString(const std::u16string& name);
    void ConvertToLatin1(const std::u16string& name, const std::string& ticket, const std::string& ticketCnt);
    void SecurePrintStatus();
    void SendfaxStatus();
    bool registerHelp();
    void getmodelVersion();
    bool shouldShowAlert(const std::string& key) const;

    // State, for the adapter and tests.
    bool hasInited() const { return hasInited_; }
    std::int64_t secureprint() const { return secureprint_; }
    const std::u16string& usrname() const { return usrname_; }
    const std::u16string& jobname() const { return jobname_; }
    const std::u16string& passwrd() const { return passwrd_; }
    std::int64_t scope() const { return scope_; }
    std::int16_t modelFlag() const { return modelFlag_; }
    bool showCustomHelp() const { return showCustomHelp_; }
    bool useConstraintHandling() const { return useConstraintHandling_; }

private:
    std::string text(const std::string& key, const std::string& fallback = {}) const;
    bool isFaxOutput() const;
    void recordAlertSuppression(const std::string& key, bool suppressed);
    void showName(Field field);
    void setAllEnabled(bool checkBox, bool fields);
    std::string description() const;

    std::shared_ptr<const Bundle> pluginBundle_;
    bool hasInited_ = false;
    bool useConstraintHandling_ = false;
    std::int64_t secureprint_ = 0;
    std::u16string usrname_, jobname_, passwrd_;
    ppd_file_t* ppd_ = nullptr;
    std::string thePDEName_;
    std::shared_ptr<pde::PDEPluginCallback> pdePluginCallbackObject_;
    std::int64_t scope_ = 255;
    bool showCustomHelp_ = false;
    std::int16_t modelFlag_ = 0;
    Controls view_;
    Services services_;
    std::filesystem::path helpBook_;
};

}  // namespace qv::secureprint
