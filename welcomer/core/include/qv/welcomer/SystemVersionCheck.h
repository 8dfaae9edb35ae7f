#pragma once
// The launcher's system-version check against the media's range, and the
// alert it shows on a system outside that range before it quits.

#include "qv/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::welcomer {

class QVInstallerInfo;

// An alert as the launcher shows it: texts already localized, shown as
// plain text, run modally.
struct AlertText {
    enum class Style { Informational, Warning, Critical };
    Style style = Style::Informational;
    std::string messageText;
    std::string informativeText;
    std::vector<std::string> buttons;  // the first is the default
};

// What shows an alert; the answer is the index of the button pressed.
class AlertPort {
public:
    virtual ~AlertPort() = default;
    virtual int runModalAlert(const AlertText& alert) = 0;
};

// Results of the check.
enum : int {
    kSystemSupported = 0,
    kSystemOlderThanMin = 1,
    kSystemNewerThanMax = 2,
};

class SystemVersionCheck {
public:
    SystemVersionCheck() = delete;

    // VERSION_ID split at "."; empty when it cannot be read.
    static std::vector<std::string> getSystemVersion(const std::filesystem::path& osRelease = "/etc/os-release");

    // 0 or 2: the newest supported version's revision is exclusive, and a
    // "BugFix" of "x" takes every revision of that major.minor.
    static int supportedOSMaxCheck(const std::vector<std::string>& version, const Value& systemMax);
    // 0 or 1: the oldest supported version itself is supported.
    static int supportedOSMinCheck(const std::vector<std::string>& version, const Value& systemMin);
    // A side whose "Major" reads as 0 is not checked.
    static int installationCheck(const std::vector<std::string>& version, const QVInstallerInfo& info);

    // "Major.Minor.BugFix" of the range's oldest version.
    static std::string supportSystemMinString(const Value& systemMin);
    // The alert for results 1 and 2, none for others.
    static std::optional<AlertText> systemNotSpecifiedAlert(int type, const Value& systemMin);
    // Runs that alert on `port`; does nothing for other results.
    static void showSystemNotSpecifiedAlert(AlertPort& port, int type, const Value& systemMin);

    // A version number of the media or the system: an integer, a real's
    // whole part, or a text's leading digits (with an optional sign); 0
    // for anything else.
    static int versionNumber(const Value* entry);
};

}  // namespace qv::welcomer
