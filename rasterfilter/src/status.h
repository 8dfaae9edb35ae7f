// Device status monitoring: which channel asks the machine (statuschannel.cpp),
// the job-language status blocks (statusblocks.cpp), the poll timer
// (statustimer.cpp), the back-channel and SNMP readers (statusreaders.cpp),
// panel-text encodings (paneltext.cpp), supply levels (statussupplies.cpp),
// black-only printing (blackprint.cpp), the reporting loop (statusloop.cpp),
// and the status codes, keywords and messages (statuscodes.cpp). The job loop
// and the writer use the hooks at the top; tests reach the parts below them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qv/Bundle.h"
#include "qv/Value.h"

namespace rasterfilter {

// ---- the job loop's and the writer's hooks ----
int BeginBackChannel();
void EndBackChannel(int mode);
void StartStatusTimer();
void StopStatusTimer();
void PollDeviceStatus();
// The poll timer: the output writer and the raster reader wait on its
// descriptor (-1 while no poll can fall due) and run a due poll themselves.
int StatusTimerFd();
bool StatusPollDue();
void RunDueStatusPoll(bool flushFirst);

// Monitoring modes (gGetStatusMode).
enum : int {
    kStatusModeNone = 0,
    kStatusModeSNMP = 1,
    kStatusModeBackChannel = 2,
};

// Model classes (gModelInfo.modelClass).
enum : int {
    kClassColorInk = 0,
    kClassMonoLaser = 1,
    kClassColorLaser = 2,
    kClassMonoInk = 3,
};

// Panel-text encodings (gEncodingNum): 0 not yet known, -1 unknown.
enum : int {
    kEncodingNotKnown = 0,
    kEncodingUnknown = -1,
    kEncodingUTF8 = 106,  // the IANA number the Printer MIB reports
    kEncodingCP1252 = 1252,
    kEncodingCP1250 = 1250,
    kEncodingCP1251 = 1251,
    kEncodingCP1254 = 1254,
    kEncodingShiftJIS = 17,  // IANA number of Shift_JIS
};

struct ModelInfo {
    int modelClass = -1;   // kClass*, -1 unknown
    int modelNumber = -1;  // the PPD's cupsModelNumber
};

// The last poll's view of the machine.
struct DeviceStatus {
    std::optional<std::string> panelText;  // the machine's panel text in UTF-8, if it sent one
    int64_t supply[4] = {-1, -1, -1, -1};  // supply levels in percent, -1 unknown
    int blackPrint = 0;                    // 1 once printing in black only was accepted
    int label = -1;                        // 1 once a label-data echo was seen
};

// What monitoring knows of the machine, and where the poll timer stands.
struct StatusState {
    int gGetStatusMode = kStatusModeNone;                 // which channel asks the machine
    int64_t gStatus = 0;                                  // the machine's last status code
    ModelInfo gModelInfo;                                 // the model's class and number, from the PPD
    DeviceStatus gDeviceStatus;                           // the last poll's view of the machine
    int32_t gLowLevel[4] = {-1, -1, -1, -1};              // the supplies' low marks, -1 unknown
    int gEncodingNum = kEncodingNotKnown;                 // the panel texts' encoding
    bool timerArmed = false;                              // a poll falls due at timerDeadline
    std::chrono::steady_clock::time_point timerDeadline;  // when the armed timer expires
    bool pollRunning = false;                             // a poll runs: it must not start itself again
    bool backChannelClosed = false;                       // the back channel ended: never wait on it again
    int statusReply = -1;                                 // the last "STATUS=" reply: 1 TRUE, 0 other, -1 none
    bool suppliesReported = false;                        // the marker levels went out after the first page
};

// Object identifiers.
inline constexpr char kStatusID[] = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.6.0";
inline constexpr char kStatusMsgID[] = "1.3.6.1.2.1.43.16.5.1.2.1.1";
inline constexpr char kSupplyLevelID[] = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.8.0";
inline constexpr char kBlackPrintID[] = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.5.26.0";
inline constexpr char kInterfaceID[] = "1.3.6.1.4.1.32473.2.4.4.1240.1.2.0";
inline constexpr char kCharCodeIndexID[] = "1.3.6.1.2.1.43.5.1.1.2.1";
inline constexpr char kCharCodeID[] = "1.3.6.1.2.1.43.7.1.1.4.1";
inline constexpr char kLanguageID[] = "1.3.6.1.4.1.32473.2.3.9.4.2.1.5.1.2.12.0";

// ---- keywords (statuscodes.cpp) ----
constexpr int kStatusKeywordCount = 133;
// The keywords in the order of the status-code tables (statuscodes.cpp).
extern const char* const kStatusKeywords[kStatusKeywordCount];
inline constexpr char kGenericMsg[] = "com.quorvel.generic-warning";
inline constexpr char kWaitMsg[] = "com.quorvel.wait-report";
inline constexpr char kPaperOutMsg[] = "media-empty-warning";
inline constexpr char kTonerOutMsg[] = "com.quorvel.marker-supply-empty-warning";
inline constexpr char kTonerMissingMsg[] = "com.quorvel.toner-missing-warning";
inline constexpr char kDiscGuideMsg[] = "com.quorvel.discguide-open-warning";
inline constexpr char kPrintBlackMsg[] = "com.quorvel.print-black-report";
inline constexpr char kPrintNoBlackMsg[] = "com.quorvel.print-noblack-warning";
inline constexpr char kScanUnableMsg[] = "com.quorvel.scan-unable-report";

// ---- status channels ----
int determineModel();
int CheckBackChannel();
int isSNMPAvailable();
[[nodiscard]] int setDeviceOn();
[[nodiscard]] int setDeviceOff();
[[nodiscard]] int setDevice2On();
[[nodiscard]] int setDevice2Off();
[[nodiscard]] int sendLabelPrint();
[[nodiscard]] int setMaintenance(bool on);
[[nodiscard]] int sendPJLCommand(const char* line);
long getDeviceStatusSub(double timeout);
long getBackChannelData(double timeout);
long getBackChannelRowData(char* buffer, size_t size, double timeout);
long getSideChannelSNMPData(const char* oid, double timeout);
std::optional<std::string> convertToUTF8String(std::string_view text);
int getDeviceCharCode();
int64_t convertSupplyLevel(double percent);
int canBlackPrint();
int canPrintFromAnotherTray();
int isWirelessInterface();
int isQVMaintenanceAvailable();
int isIPPPrinting();
int isCalledFromRasterFiler();
void startDeviceStatusTimer();
void resetDeviceStatusTimer();
long getDeviceStatus(double timeout);

// The parts of a reply, applied to the status record; exposed for tests.
// How a back-channel reply ended: the lines after a "STATUS=" line (its value
// is kept in StatusState::statusReply) or a label-data echo are not read.
enum class ReplyEnd {
    kAllRead,      // every line was read
    kStatusReply,  // a "STATUS=" line
    kLabelEcho,    // "@PJL INFO SENDLABELDATA"
};
ReplyEnd ParseBackChannelReply(const char* bytes, size_t length);
void ParseSupplyRecords(const unsigned char* bytes, size_t length);
// A status line with the panel text made safe: controls become blanks.
std::string InfoText(std::string_view text);
// Waits of the status code, scaled by QV_STATUS_TIME_SCALE (tests only).
double StatusTimeScale();

// ---- status codes and messages (statuscodes.cpp) ----
const char* determineStatus(int64_t code);
bool isMessageAvailable(const char* keyword);
std::optional<std::string> getStandardStatus(const char* keyword);
int getStatusMessageFromResource(const char* keyword);
int getStatusMessageFromDevice(double timeout);
std::string convertWarningErrorStatusMessage(const char* keyword);
std::shared_ptr<qv::Bundle> copyCommandFilterBundle();
std::optional<qv::Value> copyPlistfromBundle(const std::shared_ptr<qv::Bundle>& bundle, const char* name);
std::optional<std::string> getStatusValue(const qv::Value& dictionary, std::string_view key);
void showStatusMessage(int64_t code);
int getDeviceSupplyLevels(double timeout);
// The bundle path a PPD filter line names, mapped into our library root;
// nullopt when the line names none or leaves its folder.
std::optional<std::string> CommandFilterBundlePath(const char* filterLine);

}  // namespace rasterfilter
