#pragma once
// Scanner registration for the maker's scanner driver: the scanner record
// in the two lists under $XDG_CONFIG_HOME/Quorvel/ (edited in place, written
// atomically), the event to the maker's running scan applications, the
// helper applications of the Custom path, and the scan-to name rules.

#include "qv/Value.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qv::onboarder {

inline constexpr const char* kLanspoolIdentifier = "com.quorvel.utility.Lanspool";
inline constexpr const char* kDashwellIdentifier = "com.quorvel.Dashwell";
inline constexpr const char* kScannerSelectInterface = "com.quorvel.KXR4";
inline constexpr const char* kScannerSelectMember = "SLCT";
inline constexpr const char* kScannerSelectPath = "/com/quorvel/ScannerSelect";

// Sends the scanner-select event to the running application with that
// identifier: a session-bus message only when the name has an owner, no
// reply awaited, never starting the application. True when sent.
bool SendScannerSelectEvent(std::string_view bundleIdentifier);

class DeviceSetup {
public:
    DeviceSetup() = delete;

    // The two lists ("<user Preferences>/Quorvel/..."), the folder made when
    // missing; none when it cannot be made.
    static std::optional<std::filesystem::path> twainPlistURL();
    static std::optional<std::filesystem::path> registeredDevicePlistURL();

    static std::optional<Value> twainPlistPullDictUSB(std::string_view model, std::string_view mfg,
                                                      std::string_view deviceURI);
    static std::optional<Value> twainPlistPullDictNetwork(std::string_view model, std::string_view serviceName,
                                                          std::string_view deviceURI, std::string_view ipAddress,
                                                          bool scanKey, std::string_view displayName);

    // 0 registered, 1 no record or no file location, else the list's error.
    static int setupScannerUSB(std::string_view model, std::string_view mfg, std::string_view deviceURI);
    static int setupScannerNetwork(std::string_view model, std::string_view serviceName, std::string_view deviceURI,
                                   std::string_view ipAddress, bool scanKey, std::string_view displayName);

    // 0 written; 1 no location; 2 an existing list that cannot be read or
    // the write failed.
    static int setupRegisteredDevicePlist(const Value& record);
    // 0 written; 1 no location; 2 an existing file that cannot be read or
    // the write failed.
    static int setupTwainPlist(const Value& record);

    // The machine's SNMP system name; none on a connection error.
    static std::optional<std::string> getNode(std::string_view address, bool* connectionErrorStatus);
    static bool doesNetworkRSPSupport(std::string_view model);

    static bool doesExistScannerSetupTool();
    static void customSetupPrinter();
    static void customSetupScanner();
    static void launchDoorkeep();
    // The system's printer browser: system-config-printer when on PATH, else
    // the CUPS web interface's add-printer page.
    static void launchPrinterBrowser();

    // Tests replace the event sender and the SNMP name request.
    static void setEventSenderForTesting(std::function<bool(std::string_view)> sender);
    static void setNodeGetterForTesting(std::function<std::optional<std::string>(std::string_view, bool*)> getter);
};

// The scan-to page's rules and its class-level entry.
class ScanToView {
public:
    ScanToView() = delete;

    static constexpr std::size_t kMaxScanKeyLength = 15;

    static int sendScanKey(bool setName, const std::string& name, const Value& device);

    static bool isCharactor(std::string_view text);
    static bool checkScanKeyIsLength(std::string_view text);
    static bool checkScanKeyIsCharacter(std::string_view text);
    static bool checkScankey(const std::optional<std::string>& text);

    // The name field's check of an edit (`ScanToKeyTextFieldFormatt`):
    // whether the new text is taken, and whether Next is to be enabled
    // (true), disabled (false) or left. Every edit is checked, also one that
    // replaces a selection.
    struct EditCheck {
        bool accept = false;
        std::optional<bool> next;
    };
    static EditCheck isPartialStringValid(std::string_view oldText, std::size_t oldCursor,
                                          std::size_t oldSelectionLength, std::string_view newText,
                                          std::size_t newCursor);
    // The "Set later" check box: Next enabled when checked; disabled when
    // unchecked with an empty name.
    static std::optional<bool> scanToCheckBoxButtonValue(bool setLater, std::string_view name);
};

}  // namespace qv::onboarder
