// Device status monitoring: which channel asks the machine, the job-language
// status blocks, the poll timer, the back-channel and SNMP readers, panel-text
// encodings, supply levels, black-only printing and the reporting loop.
//
// No signal handler polls: the timer is a timerfd that the output writer and
// the raster reader wait on, so a poll falls due even while the machine has
// stopped taking data. QV_STATUS_TIME_SCALE (a number in (0, 1], tests only)
// shortens every wait and time-out of this file; unset, the times are the
// machine's own.
#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <cups/backend.h>
#include <cups/sidechannel.h>

#include "filterstate.h"

namespace rasterfilter {


namespace {

constexpr int kBackChannelFd = 3;
constexpr double kFirstPoll = 3.0;
constexpr double kNextPoll = 30.0;
constexpr double kErrorWait = 3.0;
// A get through the side channel must give the backend time to ask the
// machine; a zero time-out would only ever see the previous request's answer.
constexpr double kLeastSNMPTimeout = 2.0;

double Scaled(double seconds) { return seconds * StatusTimeScale(); }

// Time-outs are scaled too, but never below half a second (or the time-out
// itself when shorter) so that a loaded test machine still answers in time.
double ScaledTimeout(double seconds) {
  if (seconds <= 0) return 0;
  return std::max(std::min(seconds, 0.5), Scaled(seconds));
}

int Milliseconds(double seconds) {
  if (seconds <= 0) return 0;
  double ms = std::ceil(seconds * 1000.0);
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void AddReason(const std::string &keyword) { fprintf(stderr, "STATE: +%s\n", InfoText(keyword).c_str()); }
void RemoveReason(const std::string &keyword) { fprintf(stderr, "STATE: -%s\n", InfoText(keyword).c_str()); }
void Info(const std::string &text) { fprintf(stderr, "INFO: %s\n", InfoText(text).c_str()); }

void ClearStatus() {
  gFilter.status.gStatus = 0;
  gFilter.status.gDeviceStatus.panelText.reset();
}

// Waits that a cancel ends: the termination handler writes to the signal pipe.
void WaitSeconds(double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(Scaled(seconds) * 1e6));
  for (;;) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return;
    int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    int fd = gFilter.loop.cancelRunning ? -1 : SignalPipeReadFd();
    pollfd pfd{fd, POLLIN, 0};
    int ready = poll(&pfd, fd >= 0 ? 1 : 0, ms);
    if (ready < 0 && errno != EINTR) return;
    if (gCancelRequested && !gFilter.loop.cancelRunning) ExitIfCancelled();
  }
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

std::string_view Unquoted(std::string_view value) {
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return value.substr(1, value.size() - 2);
  if (!value.empty() && value.front() == '"') return value.substr(1);
  return value;
}

// Whole numbers from a machine: digits only, range-checked.
bool ParseNumber(std::string_view text, int base, int64_t low, int64_t high, int64_t *out) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    if (digit >= base) return false;
    if (value > (INT64_MAX - digit) / base) return false;
    value = value * base + digit;
  }
  if (negative) value = -value;
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    size_t at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + 1;
  }
  return parts;
}

// "INFOMAINTE=\"A<item>,<n>,<n>,<hex>,<hex>\"": a level from the last two.
void ParseMaintenance(std::string_view value) {
  value = Unquoted(value);
  if (value.empty() || value.front() != 'A') return;
  std::vector<std::string_view> parts = Split(value.substr(1), ',');
  if (parts.size() != 5) return;
  int64_t item, first, second, used, total;
  if (!ParseNumber(parts[0], 10, INT32_MIN, INT32_MAX, &item) || !ParseNumber(parts[1], 10, INT32_MIN, INT32_MAX, &first) ||
      !ParseNumber(parts[2], 10, INT32_MIN, INT32_MAX, &second) || !ParseNumber(parts[3], 16, 0, UINT32_MAX, &used) ||
      !ParseNumber(parts[4], 16, 0, UINT32_MAX, &total)) {
    return;
  }
  if (item < 1 || item > 4 || total == 0) return;
  gFilter.status.gDeviceStatus.supply[item - 1] = convertSupplyLevel(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

// "DATA=\"8<item>,<count>,<hex>,...\"": the count-th value of the list.
void ParseSupplyData(std::string_view value) {
  value = Unquoted(value);
  if (value.empty() || value.front() != '8') return;
  std::vector<std::string_view> parts = Split(value.substr(1), ',');
  if (parts.size() < 3) return;
  int64_t item, count, level;
  if (!ParseNumber(parts[0], 10, 1, 9, &item) || !ParseNumber(parts[1], 10, 1, INT32_MAX, &count)) return;
  if (count > static_cast<int64_t>(parts.size() - 2)) return;
  if (!ParseNumber(parts[static_cast<size_t>(count) + 1], 16, 0, INT32_MAX, &level)) return;
  if (item <= 4) {
    gFilter.status.gDeviceStatus.supply[item - 1] = level;
  } else if (item >= 6) {
    gFilter.status.gLowLevel[item - 6] = static_cast<int32_t>(level);
  }
}

int EncodingOfLanguage(std::string_view language) {
  static const char *const k1252[] = {"DUCTH", "DUTCH", "DANISH", "FRENCH", "GERMAN", "ENGLISH", "FINNISH",
                                      "ITALIAN", "SPANISH", "SWEDISH", "NORWEGIAN", "PORTUGUESE"};
  static const char *const k1251[] = {"RUSSIAN", "BULGARIAN"};
  static const char *const k1250[] = {"CZECH", "POLISH", "ROMANIAN", "HUNGARIAN", "SLOVAKIAN"};
  for (const char *name : k1252) {
    if (language == name) return kEncodingCP1252;
  }
  for (const char *name : k1251) {
    if (language == name) return kEncodingCP1251;
  }
  for (const char *name : k1250) {
    if (language == name) return kEncodingCP1250;
  }
  if (language == "TURKISH") return kEncodingCP1254;
  if (language == "JAPANESE") return kEncodingShiftJIS;
  return kEncodingUnknown;
}

const char *IconvName(int encoding) {
  switch (encoding) {
    case kEncodingCP1252: return "CP1252";
    case kEncodingCP1250: return "CP1250";
    case kEncodingCP1251: return "CP1251";
    case kEncodingCP1254: return "CP1254";
    case kEncodingShiftJIS: return "SHIFT_JIS";
    default: return nullptr;
  }
}

[[nodiscard]] int WriteBlock(const std::string &lines) {
  // UEL, "@PJL", the lines, UEL.
  std::string block = "\033%-12345X@PJL\n" + lines + "\033%-12345X";
  if (WriteBytes(block.data(), block.size()) != 0) return 1;
  return FlushOut();
}

bool ModelReadsRawLevels() {
  switch (gFilter.status.gModelInfo.modelClass) {
    case kClassColorInk: return gFilter.status.gModelInfo.modelNumber > 13;
    case kClassMonoLaser: return gFilter.status.gModelInfo.modelNumber > 7;
    case kClassColorLaser: return gFilter.status.gModelInfo.modelNumber > 4;
    case kClassMonoInk: return true;
    default: return false;
  }
}

bool SameOid(const char *answer, const char *request) {
  if (*answer == '.') ++answer;
  if (*request == '.') ++request;
  return strcmp(answer, request) == 0;
}

// One SNMP get through the side channel. Answers left over from an earlier
// request that timed out are read off first, and an answer for another
// object is never taken for this one.
cups_sc_status_t SideChannelGet(const char *oid, std::string *value, double timeout) {
  value->clear();
  char buffer[2048];
  cups_sc_command_t command;
  cups_sc_status_t status;
  for (int stale = 0; stale < 16; ++stale) {
    int length = sizeof buffer;
    if (cupsSideChannelRead(&command, &status, buffer, &length, 0.0) != 0) break;
  }
  if (cupsSideChannelWrite(CUPS_SC_CMD_SNMP_GET, CUPS_SC_STATUS_NONE, oid, static_cast<int>(strlen(oid) + 1), timeout) != 0) {
    return CUPS_SC_STATUS_TIMEOUT;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<int64_t>(timeout * 1e6));
  for (;;) {
    double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return CUPS_SC_STATUS_TIMEOUT;
    int length = sizeof buffer;
    if (cupsSideChannelRead(&command, &status, buffer, &length, left) != 0) return CUPS_SC_STATUS_TIMEOUT;
    if (command != CUPS_SC_CMD_SNMP_GET) continue;
    if (status != CUPS_SC_STATUS_OK) return status;
    if (length <= 0) return CUPS_SC_STATUS_OK;  // no such object
    const char *end = static_cast<const char *>(memchr(buffer, '\0', static_cast<size_t>(length)));
    if (end == nullptr) continue;
    if (!SameOid(buffer, oid)) {
      fprintf(stderr, "DEBUG: Discarded an answer for %.100s\n", buffer);
      continue;
    }
    size_t oidLength = static_cast<size_t>(end - buffer) + 1;
    value->assign(buffer + oidLength, static_cast<size_t>(length) - oidLength);
    return CUPS_SC_STATUS_OK;
  }
}

long NumberOf(const std::string &value) {
  int64_t n = 0;
  if (!ParseNumber(value, 10, LONG_MIN, LONG_MAX, &n)) return 0;
  return static_cast<long>(n);
}

}  // namespace

double StatusTimeScale() {
  static const double scale = [] {
    const char *text = getenv("QV_STATUS_TIME_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char *end = nullptr;
    double value = strtod(text, &end);
    if (end == text || *end != '\0' || !(value > 0) || value > 1) return 1.0;
    return value;
  }();
  return scale;
}

std::string InfoText(std::string_view text) {
  // A machine's text never becomes a status line of its own.
  std::string safe(text);
  for (char &c : safe) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  }
  return safe;
}

// ---- model and mode ----

int determineModel() {
  const char *path = getenv("PPD");
  ppd_file_t *ppd = path != nullptr ? ppdOpenFile(path) : nullptr;
  if (ppd == nullptr) return -1;
  const char *manufacturer = FindPPDAttrValue(ppd, "Manufacturer");
  if (manufacturer == nullptr) manufacturer = ppd->manufacturer;
  if (manufacturer != nullptr && strncmp(manufacturer, "Quorvel", 7) == 0) {
    const char *icon = FindPPDAttrValue(ppd, "APPrinterIconPath");
    if (icon != nullptr) {
      if (strstr(icon, "Ink") != nullptr) {
        gFilter.status.gModelInfo.modelClass = strstr(icon, "SInk") != nullptr ? kClassMonoInk : kClassColorInk;
      } else if (strstr(icon, "CL") != nullptr) {
        gFilter.status.gModelInfo.modelClass = kClassColorLaser;
      } else {
        gFilter.status.gModelInfo.modelClass = kClassMonoLaser;
      }
    }
  } else {
    gFilter.status.gModelInfo.modelClass = ppd->color_device ? kClassColorLaser : kClassMonoLaser;
  }
  gFilter.status.gModelInfo.modelNumber = ppd->model_number;
  int wanted = ppdFindAttr(ppd, "cupsCommands", nullptr) != nullptr ? 1 : -1;
  ppdClose(ppd);
  return wanted;
}

int isSNMPAvailable() {
  const char *software = getenv("SOFTWARE");
  return software != nullptr && strncmp(software, "CUPS/1.4.2", 10) == 0 ? 0 : 1;
}

int isIPPPrinting() {
  const char *uri = getenv("DEVICE_URI");
  return uri != nullptr && (strncmp(uri, "ipp://", 6) == 0 || strstr(uri, "._ipp") != nullptr) ? 1 : 0;
}

int isCalledFromRasterFiler() {
  std::shared_ptr<qv::Bundle> bundle = qv::Bundle::mainBundle();
  if (bundle == nullptr) return 0;
  std::string identifier = bundle->identifier();
  std::transform(identifier.begin(), identifier.end(), identifier.begin(),
                 [](unsigned char c) { return static_cast<char>(tolower(c)); });
  return identifier.find("raster") != std::string::npos ? 1 : 0;
}

static bool SideChannelIsBidirectional(double timeout, bool wantBidi) {
  char data[8];
  int length = sizeof data;
  cups_sc_status_t status = cupsSideChannelDoRequest(CUPS_SC_CMD_GET_BIDI, data, &length, ScaledTimeout(timeout));
  if (status != CUPS_SC_STATUS_OK || length != 1) return false;
  return !wantBidi || data[0] == CUPS_SC_BIDI_SUPPORTED;
}

int CheckBackChannel() {
  if (determineModel() != 1) return kStatusModeNone;
  const char *software = getenv("SOFTWARE");
  if (software == nullptr || strncmp(software, "CUPS/1.3", 8) < 0) return kStatusModeNone;
  const char *uri = getenv("DEVICE_URI");
  // A file device has no machine to ask, and no backend answers the side
  // channel: asking would only cost every job the 10 s time-out.
  if (uri != nullptr && strncmp(uri, "file:", 5) == 0) return kStatusModeNone;
  if (uri != nullptr && (strncmp(uri, "usb://", 6) == 0 || strstr(uri, "._riousbprint._tcp.") != nullptr)) {
    if (!SideChannelIsBidirectional(5.0, true)) return kStatusModeNone;
    fputs("DEBUG:  Use Back Channel (PJL)\n", stderr);
    return kStatusModeBackChannel;
  }
  bool inRasterBundle = isCalledFromRasterFiler() != 0;
  if (isIPPPrinting() && inRasterBundle) return kStatusModeNone;
  return SideChannelIsBidirectional(inRasterBundle ? 5.0 : 10.0, false) ? kStatusModeSNMP : kStatusModeNone;
}

// ---- job-language blocks ----

int setDeviceOn() {
  std::string lines;
  if (gFilter.status.gModelInfo.modelClass != kClassColorInk) {
    if (gFilter.status.gModelInfo.modelClass != kClassMonoInk && isMessageAvailable(kGenericMsg)) {
      lines += "@PJL DINQUIRE STRINGCODESET\r\n@PJL INQUIRE LANG\r\n";
    }
    if (gFilter.status.gModelInfo.modelClass == kClassMonoLaser) lines += "@PJL INFO STATUS\n";
  }
  lines += "@PJL USTATUS DEVICE=ON \n";
  return WriteBlock(lines);
}

int setDeviceOff() { return WriteBlock("@PJL USTATUS DEVICE=OFF \n"); }
int setDevice2On() { return WriteBlock("@PJL USTATUS DEVICE2=ON \n"); }
int setDevice2Off() { return WriteBlock("@PJL USTATUS DEVICE2=OFF \n"); }
int sendLabelPrint() { return WriteBlock("@PJL INFO SENDLABELDATA\n"); }
int setMaintenance(bool on) {
  return WriteBlock(on ? "@PJL SET NOTIFYQVMAINTENANCE=ON\n" : "@PJL SET NOTIFYQVMAINTENANCE=OFF\n");
}
int sendPJLCommand(const char *line) {
  if (line == nullptr) return 1;
  // One line only: the text cannot end the block or start another.
  return WriteBlock(InfoText(line) + "\n");
}

// ---- start and end ----

int BeginBackChannel() {
  if (gFilter.job.model_language == kLanguageFax) return kStatusModeNone;
  int mode = CheckBackChannel();
  if (mode <= 0) return mode;
  gFilter.status.gGetStatusMode = mode;
  if (gProcess.timerFd < 0) gProcess.timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  // A dead output shows in the job's own writes, which fail the job.
  if (mode == kStatusModeBackChannel) (void)setDeviceOn();
  return mode;
}

void EndBackChannel(int mode) {
  resetDeviceStatusTimer();
  // As at the start: the job's own writes have told of a dead output.
  if (mode == kStatusModeBackChannel) (void)setDeviceOff();
  fputs("STATE: \n", stderr);
}

// ---- poll timer ----

static void ArmTimer(double seconds) {
  if (gProcess.timerFd < 0) return;
  double scaled = Scaled(seconds);
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(scaled);
  spec.it_value.tv_nsec = static_cast<long>((scaled - std::floor(scaled)) * 1e9);
  if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
  // Cannot fail for a valid timer and time; the deadline below is kept either way.
  (void)timerfd_settime(gProcess.timerFd, 0, &spec, nullptr);
  gFilter.status.timerArmed = true;
  gFilter.status.timerDeadline = std::chrono::steady_clock::now() +
                   std::chrono::nanoseconds(static_cast<int64_t>(spec.it_value.tv_sec) * 1000000000 + spec.it_value.tv_nsec);
}

void startDeviceStatusTimer() { ArmTimer(kFirstPoll); }

void resetDeviceStatusTimer() {
  if (gProcess.timerFd >= 0) {
    itimerspec off{};
    (void)timerfd_settime(gProcess.timerFd, 0, &off, nullptr);  // as in ArmTimer
  }
  gFilter.status.timerArmed = false;
}

void StartStatusTimer() { startDeviceStatusTimer(); }
void StopStatusTimer() { resetDeviceStatusTimer(); }

int StatusTimerFd() { return gFilter.status.timerArmed && !gFilter.status.pollRunning && !gFilter.loop.cancelRunning ? gProcess.timerFd : -1; }

bool StatusPollDue() {
  return gFilter.status.timerArmed && !gFilter.status.pollRunning && !gFilter.loop.cancelRunning && gFilter.status.gGetStatusMode > 0 &&
         std::chrono::steady_clock::now() >= gFilter.status.timerDeadline;
}

void RunDueStatusPoll(bool flushFirst) {
  if (gFilter.status.pollRunning || !gFilter.status.timerArmed || gFilter.loop.cancelRunning) return;
  resetDeviceStatusTimer();
  if (gFilter.status.gGetStatusMode <= 0) return;
  gFilter.status.pollRunning = true;
  // A poll reports in status lines only; a failed flush is the writer's to report.
  if (flushFirst) (void)FlushOut();
  (void)getDeviceStatus(0);
  gFilter.status.pollRunning = false;
  if (gFilter.status.gGetStatusMode > 0) ArmTimer(kNextPoll);
}

void PollDeviceStatus() {
  gFilter.status.pollRunning = true;
  // A poll reports in status lines only.
  (void)getDeviceStatus(0);
  // The marker levels once per job, after the first page; a second at most
  // for the machine to answer.
  if (!gFilter.status.suppliesReported && gFilter.status.gGetStatusMode > 0) {
    gFilter.status.suppliesReported = true;
    (void)getDeviceSupplyLevels(1.0);
  }
  gFilter.status.pollRunning = false;
}

// ---- readers ----

long getBackChannelRowData(char *buffer, size_t size, double timeout) {
  if (buffer == nullptr || size == 0) return 0;
  size_t fill = 0;
  buffer[0] = '\0';
  // A closed back channel reads as the end at once: never wait on it again.
  if (gFilter.status.backChannelClosed) return 0;
  double wait = ScaledTimeout(timeout);
  for (;;) {
    pollfd pfd{kBackChannelFd, POLLIN, 0};
    int ready = poll(&pfd, 1, Milliseconds(wait));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;
    if (pfd.revents & POLLNVAL) {
      gFilter.status.backChannelClosed = true;
      break;
    }
    char piece[512];
    ssize_t n = read(kBackChannelFd, piece, sizeof piece);
    if (n == 0) {
      gFilter.status.backChannelClosed = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      fputs("DEBUG:  getBackChannelRowData read error.\n", stderr);
      if (errno == EBADF || errno == EINVAL) gFilter.status.backChannelClosed = true;
      buffer[0] = '\0';
      return -1;
    }
    size_t take = static_cast<size_t>(n);
    if (take > size - 1 - fill) {
      fputs("DEBUG:  getBackChannelRowData buffer overflow.\n", stderr);
      take = size - 1 - fill;
      memcpy(buffer + fill, piece, take);
      fill += take;
      break;
    }
    memcpy(buffer + fill, piece, take);
    fill += take;
    wait = 0.01;
  }
  buffer[fill] = '\0';
  return static_cast<long>(fill);
}

ReplyEnd ParseBackChannelReply(const char *bytes, size_t length) {
  enum { kNoEcho, kCodeSetEcho, kLanguageEcho } echo = kNoEcho;
  std::string line;
  bool overlong = false;
  for (size_t i = 0; i < length; ++i) {
    char c = bytes[i];
    if (c == '\f') continue;
    if (c != '\r' && c != '\n') {
      if (line.size() < 64) {
        line += c;
      } else {
        overlong = true;
      }
      continue;
    }
    (void)overlong;
    overlong = false;
    if (line.empty()) continue;
    std::string_view l(line);
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    if (echo == kCodeSetEcho) {
      echo = kNoEcho;
      if (l == "HPUTF8") {
        gFilter.status.gEncodingNum = kEncodingUTF8;
        line.clear();
        continue;
      }
    } else if (echo == kLanguageEcho) {
      echo = kNoEcho;
      gFilter.status.gEncodingNum = EncodingOfLanguage(l);
      line.clear();
      continue;
    }
    if (StartsWith(l, "CODE=")) {
      int64_t code;
      if (ParseNumber(Unquoted(l.substr(5)), 10, INT64_MIN, INT64_MAX, &code)) gFilter.status.gStatus = code;
    } else if (StartsWith(l, "DISPLAY=")) {
      gFilter.status.gDeviceStatus.panelText = convertToUTF8String(l.substr(8));
    } else if (StartsWith(l, "INFOMAINTE=")) {
      ParseMaintenance(l.substr(11));
    } else if (StartsWith(l, "STATUS=")) {
      gFilter.status.statusReply = Unquoted(l.substr(7)) == "TRUE" ? 1 : 0;
      return ReplyEnd::kStatusReply;
    } else if (l == "@PJL DINQUIRE STRINGCODESET") {
      echo = kCodeSetEcho;
    } else if (l == "@PJL INQUIRE LANG") {
      if (gFilter.status.gEncodingNum != kEncodingUTF8) echo = kLanguageEcho;
    } else if (l == "@PJL INFO SENDLABELDATA") {
      gFilter.status.gDeviceStatus.label = 1;
      return ReplyEnd::kLabelEcho;
    } else if (StartsWith(l, "DATA=")) {
      ParseSupplyData(l.substr(5));
    }
    line.clear();
  }
  return ReplyEnd::kAllRead;
}

long getBackChannelData(double timeout) {
  ClearStatus();
  for (int64_t &level : gFilter.status.gDeviceStatus.supply) level = -1;
  char buffer[1024];
  long n = getBackChannelRowData(buffer, sizeof buffer, timeout);
  if (n <= 0) {
    if (n == 0) fputs("DEBUG:  cupsBackChannelRead 0 bytes.\n", stderr);
    return n;
  }
  fprintf(stderr, "DEBUG:  cupsBackChannelRead %ld bytes.\n", n);
  switch (ParseBackChannelReply(buffer, static_cast<size_t>(n))) {
    case ReplyEnd::kStatusReply: return gFilter.status.statusReply;
    case ReplyEnd::kLabelEcho: return 0;
    case ReplyEnd::kAllRead: break;
  }
  return n;
}

void ParseSupplyRecords(const unsigned char *bytes, size_t length) {
  size_t at = 0;
  while (at < length) {
    unsigned type = bytes[at];
    if (type == 255 || length - at < 3) break;
    size_t dataLength = bytes[at + 2];
    if (dataLength > length - at - 3) break;
    const unsigned char *data = bytes + at + 3;
    if (type >= 161 && type <= 164) {
      if (dataLength == 2 && data[1] != 0) {
        gFilter.status.gDeviceStatus.supply[type - 161] = convertSupplyLevel(static_cast<double>(data[0]) / data[1] * 100.0);
      }
    } else if (type >= 129 && type <= 132) {
      if (dataLength >= 1 && ModelReadsRawLevels()) gFilter.status.gDeviceStatus.supply[type - 129] = data[0];
    } else if (type >= 134 && type <= 137) {
      if (dataLength >= 1 && ModelReadsRawLevels()) gFilter.status.gLowLevel[type - 134] = data[0];
    }
    at += 3 + dataLength;
  }
}

long getSideChannelSNMPData(const char *oid, double timeout) {
  if (oid == nullptr) return 0;
  double wait = ScaledTimeout(timeout > 0 ? timeout : kLeastSNMPTimeout);
  std::string value;
  cups_sc_status_t status = SideChannelGet(oid, &value, wait);
  if (status != CUPS_SC_STATUS_OK || value.empty()) {
    fprintf(stderr, "DEBUG: %s%s %d\n", "No response!", "", static_cast<int>(status));
    return 0;
  }
  fprintf(stderr, "DEBUG:  cupsSideChannelRead %zu bytes.\n", value.size());
  if (strcmp(oid, kStatusID) == 0) {
    long code = NumberOf(value);
    if (code > 0) gFilter.status.gStatus = code;
    return 1;
  }
  if (strcmp(oid, kStatusMsgID) == 0) {
    gFilter.status.gDeviceStatus.panelText = convertToUTF8String(value);
    return 1;
  }
  if (strcmp(oid, kSupplyLevelID) == 0) {
    ParseSupplyRecords(reinterpret_cast<const unsigned char *>(value.data()), value.size());
    return 1;
  }
  return NumberOf(value);
}

long getDeviceStatusSub(double timeout) {
  if (gFilter.status.gGetStatusMode == kStatusModeBackChannel) return getBackChannelData(timeout);
  if (gFilter.status.gGetStatusMode == kStatusModeSNMP) return getSideChannelSNMPData(kStatusID, timeout);
  return 0;
}

// ---- panel texts ----

int getDeviceCharCode() {
  if (gFilter.status.gGetStatusMode == kStatusModeSNMP) {
    long index = getSideChannelSNMPData(kCharCodeIndexID, 0.5);
    if (index < 0 || index > INT_MAX) {
      fputs("DEBUG:  getDeviceCharCode(): unknown device charcode\n", stderr);
      gFilter.status.gEncodingNum = kEncodingUnknown;
      return gFilter.status.gEncodingNum;
    }
    char oid[96];
    snprintf(oid, sizeof oid, "%s.%ld", kCharCodeID, index);
    if (getSideChannelSNMPData(oid, 0.5) == kEncodingUTF8) {
      gFilter.status.gEncodingNum = kEncodingUTF8;
      return gFilter.status.gEncodingNum;
    }
    long language = getSideChannelSNMPData(kLanguageID, 0.5);
    if (language >= 1 && language <= 11) {
      gFilter.status.gEncodingNum = kEncodingCP1252;
    } else if (language == 12) {
      gFilter.status.gEncodingNum = kEncodingCP1254;
    } else if (language == 13 || language == 16 || language == 17 || language == 18 || language == 20) {
      gFilter.status.gEncodingNum = kEncodingCP1250;
    } else if (language == 14) {
      gFilter.status.gEncodingNum = kEncodingShiftJIS;
    } else if (language == 15 || language == 19) {
      gFilter.status.gEncodingNum = kEncodingCP1251;
    } else {
      gFilter.status.gEncodingNum = kEncodingUnknown;
    }
    return gFilter.status.gEncodingNum;
  }
  if (gFilter.status.gEncodingNum == kEncodingNotKnown) gFilter.status.gEncodingNum = kEncodingUnknown;
  return gFilter.status.gEncodingNum;
}

std::optional<std::string> convertToUTF8String(std::string_view text) {
  // It sets gEncodingNum, read below.
  if (gFilter.status.gEncodingNum == kEncodingNotKnown) (void)getDeviceCharCode();
  if (gFilter.status.gEncodingNum == kEncodingUnknown || gFilter.status.gEncodingNum == kEncodingNotKnown) return std::nullopt;
  // The machine quotes its texts; no quote is part of one.
  std::string input;
  for (char c : text) {
    if (c != '"' && c != '\0') input += c;
  }
  constexpr size_t kLimit = 511;
  if (gFilter.status.gEncodingNum == kEncodingUTF8) {
    if (input.size() > kLimit) {
      size_t cut = kLimit;
      while (cut > 0 && (static_cast<unsigned char>(input[cut]) & 0xC0) == 0x80) --cut;
      input.resize(cut);
    }
    return input;
  }
  const char *from = IconvName(gFilter.status.gEncodingNum);
  if (from == nullptr) return std::nullopt;
  iconv_t cd = iconv_open("UTF-8", from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char out[kLimit + 1];
  char *inPtr = input.data();
  size_t inLeft = input.size();
  char *outPtr = out;
  size_t outLeft = kLimit;
  while (inLeft > 0) {
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == EILSEQ || errno == EINVAL) {
      // A byte the code page lacks, or a cut double-byte character.
      ++inPtr;
      --inLeft;
      if (outLeft == 0) break;
      *outPtr++ = '?';
      --outLeft;
      continue;
    }
    break;  // E2BIG: the buffer is full
  }
  iconv_close(cd);
  return std::string(out, static_cast<size_t>(outPtr - out));
}

int64_t convertSupplyLevel(double percent) {
  if (!(percent > 0)) return 0;
  static const int kSteps[] = {10, 25, 40, 55, 70, 85};
  for (int step : kSteps) {
    if (step > percent) return step;
  }
  return 100;
}

// ---- capabilities ----

int canBlackPrint() {
  long result = 0;
  if (gFilter.status.gGetStatusMode == kStatusModeBackChannel) {
    if (!isCalledFromRasterFiler()) {
      // A write that fails brings no reply, and no reply is a no.
      (void)setDeviceOff();
      (void)WriteBlock("@PJL INFO BLACKPRINT\n");
      const char formFeed = 12;
      (void)WriteBytes(&formFeed, 1);
      (void)setDeviceOn();
      gFilter.status.statusReply = -1;
      // The answer is the reply's "STATUS=" line, kept in statusReply.
      (void)getBackChannelData(5.0);
      result = gFilter.status.statusReply == 1 ? 1 : 0;
    }
  } else if (gFilter.status.gGetStatusMode == kStatusModeSNMP) {
    result = getSideChannelSNMPData(kBlackPrintID, 5.0);
    gFilter.status.gDeviceStatus.panelText.reset();
    gFilter.status.gStatus = 0;
  }
  if (result <= 0) {
    if (isMessageAvailable(kPrintNoBlackMsg)) AddReason(kPrintNoBlackMsg);
    return 0;
  }
  if (isMessageAvailable(kPrintBlackMsg)) {
    Info("");
    AddReason(kPrintBlackMsg);
  }
  return static_cast<int>(result & 0xFF);
}

int canPrintFromAnotherTray() {
  return gFilter.status.gModelInfo.modelClass != kClassColorInk && isCalledFromRasterFiler() ? 1 : 0;
}

int isWirelessInterface() {
  return gFilter.status.gGetStatusMode != kStatusModeBackChannel && getSideChannelSNMPData(kInterfaceID, 10.0) == 2 ? 1 : 0;
}

int isQVMaintenanceAvailable() { return ModelReadsRawLevels() ? 1 : 0; }

// ---- the reporting loop ----

long getDeviceStatus(double timeout) {
  const int limit = timeout < 10 ? 500 : 200;
  const bool waits = timeout >= 10 || timeout == 0.1;
  const bool inRasterBundle = isCalledFromRasterFiler() != 0;
  const int modelClass = gFilter.status.gModelInfo.modelClass;
  long result;
  if (gFilter.status.gStatus == 0 || gFilter.status.gStatus == 10001) {
    gFilter.status.gStatus = 0;
    result = getDeviceStatusSub(timeout);
    if (gFilter.status.gStatus <= 0) result = 0;
    RemoveReason(kWaitMsg);
    Info("");
    if (isMessageAvailable(kPrintBlackMsg)) {
      RemoveReason(kPrintBlackMsg);
      RemoveReason(kPrintNoBlackMsg);
    }
    if (modelClass != kClassColorInk && inRasterBundle) RemoveReason(kPaperOutMsg);
  } else {
    result = 1;
  }

  while (result > 0) {
    const int64_t code = gFilter.status.gStatus;
    const char *found = determineStatus(code);
    if (found == nullptr || (strcmp(found, kDiscGuideMsg) == 0 && gFilter.status.gDeviceStatus.label == 1)) {
      ClearStatus();
      return result;
    }
    std::string keyword = found;
    std::optional<std::string> standard = getStandardStatus(found);
    if (standard) AddReason(*standard);

    if (isMessageAvailable(kGenericMsg) && !(keyword == kTonerOutMsg && isMessageAvailable(kTonerOutMsg))) {
      if (keyword == kGenericMsg ||
          (isMessageAvailable(keyword.c_str()) && getStatusMessageFromResource(keyword.c_str()) == -1)) {
        keyword = kGenericMsg;
        // The machine's text, when it has one, is in the panel text shown below.
        if (modelClass != kClassColorInk) (void)getStatusMessageFromDevice(timeout);
      }
      if (gFilter.status.gDeviceStatus.panelText && !gFilter.status.gDeviceStatus.panelText->empty()) Info(*gFilter.status.gDeviceStatus.panelText);
    }

    if (keyword.find("-error") == std::string::npos && keyword.find("-warning") == std::string::npos) {
      if (isMessageAvailable(keyword.c_str())) {
        AddReason(keyword);
        if (waits) WaitSeconds(3.0);
      }
      ClearStatus();
      return result;
    }
    if (keyword == kGenericMsg) {
      AddReason(keyword);
      if (waits) {
        WaitSeconds(2.0);
        RemoveReason(keyword);
      }
      ClearStatus();
      return result;
    }

    if (isMessageAvailable(keyword.c_str())) AddReason(keyword);
    std::optional<std::string> shown = standard;
    const bool toner = keyword == kTonerOutMsg || keyword == kTonerMissingMsg;
    if (toner && modelClass == kClassColorInk && gFilter.status.gModelInfo.modelNumber > 8) {
      Info("");
      if (gFilter.status.gDeviceStatus.blackPrint == 1 || canBlackPrint() > 0) {
        gFilter.status.gDeviceStatus.blackPrint = 1;
        ClearStatus();
        return result;
      }
      if (standard) {
        std::string twin = convertWarningErrorStatusMessage(standard->c_str());
        RemoveReason(*standard);
        AddReason(twin);
        shown = twin;
      }
    } else if (toner && modelClass == kClassColorLaser && gFilter.status.gModelInfo.modelNumber > 1) {
      Info("");
      if (timeout == 0.1) {
        gFilter.status.gDeviceStatus.blackPrint = 1;
        gFilter.status.gStatus = 0;
        return result;
      }
      if (gFilter.status.gDeviceStatus.blackPrint == 1) {
        gFilter.status.gStatus = 0;
        return result;
      }
    } else if (!toner && modelClass != kClassColorInk && inRasterBundle && (keyword == kPaperOutMsg || standard)) {
      ClearStatus();
      return result;
    }

    int polls = 0;
    const double pollTimeout = timeout > 0 ? timeout : (modelClass == kClassColorInk ? 3.0 : timeout);
    while (result != 0 && (gFilter.status.gStatus == code || gFilter.status.gStatus == 0) && polls < limit) {
      WaitSeconds(kErrorWait);
      result = getDeviceStatusSub(pollTimeout);
      ++polls;
    }

    RemoveReason(keyword);
    if (shown && *shown != keyword) RemoveReason(*shown);
    Info("");
    if (keyword == kTonerOutMsg && isMessageAvailable(kPrintBlackMsg)) {
      RemoveReason(kPrintBlackMsg);
      RemoveReason(kPrintNoBlackMsg);
    }
    if (polls >= limit) {
      fputs("INFO:  Timeout\n", stderr);
      return result;
    }
    if (gFilter.status.gStatus == 0) result = 0;
  }
  return result;
}

}  // namespace rasterfilter
