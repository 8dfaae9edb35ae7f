#pragma once
// The print settings that carry what the panels choose beyond the PPD's own
// options. The panels write them into the dialog's print settings; the dialog
// hands them to CUPS as job options under the same names (arrays as
// "<key>..a.<i>..n." and so on), where the filter reads them.
//
// Every key is the prefix followed by the setting's own name; both sides
// take the names from here, so they cannot drift apart.

#define QV_PRINT_SETTINGS_PREFIX "com.ZLT.print.PrintSettings."

namespace qv::printsettings {

inline constexpr char kPrefix[] = QV_PRINT_SETTINGS_PREFIX;

// Secure print (the secure print panel): "ON" or "OFF", the user and job
// names as arrays of byte values with their counts, the names as text again
// for the panel itself, and the four-digit PIN.
inline constexpr char kSecurePrint[] = QV_PRINT_SETTINGS_PREFIX "secureprint";
inline constexpr char kReprint[] = QV_PRINT_SETTINGS_PREFIX "reprint";
inline constexpr char kUserName[] = QV_PRINT_SETTINGS_PREFIX "username";
inline constexpr char kUserNameCount[] = QV_PRINT_SETTINGS_PREFIX "usernamecnt";
inline constexpr char kJobName[] = QV_PRINT_SETTINGS_PREFIX "jobname";
inline constexpr char kJobNameCount[] = QV_PRINT_SETTINGS_PREFIX "jobnamecnt";
inline constexpr char kUserNameText[] = QV_PRINT_SETTINGS_PREFIX "cfusername";
inline constexpr char kJobNameText[] = QV_PRINT_SETTINGS_PREFIX "cfjobname";
inline constexpr char kPassword[] = QV_PRINT_SETTINGS_PREFIX "password";

// Device settings (the laser settings panel): sleep time and its mode,
// density and humidity (transfer) level.
inline constexpr char kSleep[] = QV_PRINT_SETTINGS_PREFIX "sleep";
inline constexpr char kSleepMode[] = QV_PRINT_SETTINGS_PREFIX "sleepmode";
inline constexpr char kDensityMode[] = QV_PRINT_SETTINGS_PREFIX "densitymode";
inline constexpr char kHumidityLevel[] = QV_PRINT_SETTINGS_PREFIX "humiditylevel";
// The laser settings panel also keeps whether its advanced options are shown,
// under the prefix and the option's name ("advancedItem", "advancedcolorItem").

// Fax output: "Facsimile" sends the job as a fax, to the number and to the
// numbers of the list (`count` entries).
inline constexpr char kOutputMenu[] = QV_PRINT_SETTINGS_PREFIX "outputmenu";
inline constexpr char kFaxNumber[] = QV_PRINT_SETTINGS_PREFIX "faxnum";
inline constexpr char kFaxCount[] = QV_PRINT_SETTINGS_PREFIX "count";
inline constexpr char kFaxArray[] = QV_PRINT_SETTINGS_PREFIX "faxarray";

}  // namespace qv::printsettings

#undef QV_PRINT_SETTINGS_PREFIX
