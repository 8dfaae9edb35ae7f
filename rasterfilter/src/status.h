// Device status monitoring: the channels to the machine (status.cpp) and the
// status codes, keywords and messages (statuscodes.cpp). The job loop and the
// writer use the hooks at the top; tests reach the parts below them.
#pragma once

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

extern int gGetStatusMode;
extern int64_t gStatus;  // the machine's last status code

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
  int modelClass = -1;
  int modelNumber = -1;
};

// The last poll's view of the machine.
struct DeviceStatus {
  std::optional<std::string> panelText;
  int64_t supply[4] = {-1, -1, -1, -1};
  int blackPrint = 0;  // 1 once printing in black only was accepted
  int label = -1;      // 1 once a label-data echo was seen
};

extern ModelInfo gModelInfo;
extern DeviceStatus gDeviceStatus;
extern int32_t gLowLevel[4];
extern int gEncodingNum;

// Object identifiers.
extern const char kStatusID[];
extern const char kStatusMsgID[];
extern const char kSupplyLevelID[];
extern const char kBlackPrintID[];
extern const char kInterfaceID[];
extern const char kCharCodeIndexID[];
extern const char kCharCodeID[];
extern const char kLanguageID[];

// ---- keywords (statuscodes.cpp) ----
constexpr int kStatusKeywordCount = 133;
extern const char *const kStatusKeywords[kStatusKeywordCount];
extern const char kGenericMsg[];
extern const char kWaitMsg[];
extern const char kPaperOutMsg[];
extern const char kTonerOutMsg[];
extern const char kTonerMissingMsg[];
extern const char kDiscGuideMsg[];
extern const char kPrintBlackMsg[];
extern const char kPrintNoBlackMsg[];
extern const char kScanUnableMsg[];

// ---- status channels (status.cpp) ----
int determineModel();
int CheckBackChannel();
int isSNMPAvailable();
int setDeviceOn();
int setDeviceOff();
int setDevice2On();
int setDevice2Off();
int sendLabelPrint();
int setMaintenance(bool on);
int sendPJLCommand(const char *line);
long getDeviceStatusSub(double timeout);
long getBackChannelData(double timeout);
long getBackChannelRowData(char *buffer, size_t size, double timeout);
long getSideChannelSNMPData(const char *oid, double timeout);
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
// Returns the back-channel parse result (see getBackChannelData), given the
// number of bytes read.
long ParseBackChannelReply(const char *bytes, size_t length);
void ParseSupplyRecords(const unsigned char *bytes, size_t length);
// A status line with the panel text made safe: controls become blanks.
std::string InfoText(std::string_view text);
// Waits of the status code, scaled by QV_STATUS_TIME_SCALE (tests only).
double StatusTimeScale();
// Clears the process-wide status state (tests run several jobs in one process).
void ResetStatusStateForTesting();

// ---- status codes and messages (statuscodes.cpp) ----
const char *determineStatus(int64_t code);
bool isMessageAvailable(const char *keyword);
std::optional<std::string> getStandardStatus(const char *keyword);
int getStatusMessageFromResource(const char *keyword);
int getStatusMessageFromDevice(double timeout);
std::string convertWarningErrorStatusMessage(const char *keyword);
std::shared_ptr<qv::Bundle> copyCommandFilterBundle();
std::optional<qv::Value> copyPlistfromBundle(const std::shared_ptr<qv::Bundle> &bundle, const char *name);
std::optional<std::string> getStatusValue(const qv::Value &dictionary, std::string_view key);
void showStatusMessage(int64_t code);
int getDeviceSupplyLevels(double timeout);
// The bundle path a PPD filter line names, mapped into our library root;
// nullopt when the line names none or leaves its folder.
std::optional<std::string> CommandFilterBundlePath(const char *filterLine);

}  // namespace rasterfilter
