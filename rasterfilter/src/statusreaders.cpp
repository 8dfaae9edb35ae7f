// The readers of the machine's replies: job-language status lines over the
// back channel (descriptor 3) and SNMP answers through the side channel.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <cups/sidechannel.h>

#include "filterstate.h"
#include "statusparts.h"

namespace rasterfilter {

namespace {

constexpr int kBackChannelFd = 3;
// A get through the side channel must give the backend time to ask the
// machine; a zero time-out would only ever see the previous request's answer.
constexpr double kLeastSNMPTimeout = 2.0;

int Milliseconds(double seconds) {
    if (seconds <= 0) return 0;
    double ms = std::ceil(seconds * 1000.0);
    return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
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
bool ParseNumber(std::string_view text, int base, int64_t low, int64_t high, int64_t* out) {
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
    if (!ParseNumber(parts[0], 10, INT32_MIN, INT32_MAX, &item) ||
        !ParseNumber(parts[1], 10, INT32_MIN, INT32_MAX, &first) ||
        !ParseNumber(parts[2], 10, INT32_MIN, INT32_MAX, &second) || !ParseNumber(parts[3], 16, 0, UINT32_MAX, &used) ||
        !ParseNumber(parts[4], 16, 0, UINT32_MAX, &total)) {
        return;
    }
    if (item < 1 || item > 4 || total == 0) return;
    gFilter.status.gDeviceStatus.supply[item - 1] =
        convertSupplyLevel(static_cast<double>(used) / static_cast<double>(total) * 100.0);
}

// "DATA=\"8<item>,<count>,<hex>,...\"": the count-th value of the list.
void ParseSupplyData(std::string_view value) {
    StatusState& monitor = gFilter.status;
    value = Unquoted(value);
    if (value.empty() || value.front() != '8') return;
    std::vector<std::string_view> parts = Split(value.substr(1), ',');
    if (parts.size() < 3) return;
    int64_t item, count, level;
    if (!ParseNumber(parts[0], 10, 1, 9, &item) || !ParseNumber(parts[1], 10, 1, INT32_MAX, &count)) return;
    if (count > static_cast<int64_t>(parts.size() - 2)) return;
    if (!ParseNumber(parts[static_cast<size_t>(count) + 1], 16, 0, INT32_MAX, &level)) return;
    if (item <= 4) {
        monitor.gDeviceStatus.supply[item - 1] = level;
    } else if (item >= 6) {
        monitor.gLowLevel[item - 6] = static_cast<int32_t>(level);
    }
}

bool SameOid(const char* answer, const char* request) {
    if (*answer == '.') ++answer;
    if (*request == '.') ++request;
    return strcmp(answer, request) == 0;
}

// One SNMP get through the side channel. Answers left over from an earlier
// request that timed out are read off first, and an answer for another
// object is never taken for this one.
cups_sc_status_t SideChannelGet(const char* oid, std::string* value, double timeout) {
    value->clear();
    char buffer[2048];
    cups_sc_command_t command;
    cups_sc_status_t status;
    for (int stale = 0; stale < 16; ++stale) {
        int length = sizeof buffer;
        if (cupsSideChannelRead(&command, &status, buffer, &length, 0.0) != 0) break;
    }
    if (cupsSideChannelWrite(CUPS_SC_CMD_SNMP_GET, CUPS_SC_STATUS_NONE, oid, static_cast<int>(strlen(oid) + 1),
                             timeout) != 0) {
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
        const char* end = static_cast<const char*>(memchr(buffer, '\0', static_cast<size_t>(length)));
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

long NumberOf(const std::string& value) {
    int64_t n = 0;
    if (!ParseNumber(value, 10, LONG_MIN, LONG_MAX, &n)) return 0;
    return static_cast<long>(n);
}

}  // namespace

long getBackChannelRowData(char* buffer, size_t size, double timeout) {
    StatusState& monitor = gFilter.status;
    if (buffer == nullptr || size == 0) return 0;
    size_t fill = 0;
    buffer[0] = '\0';
    // A closed back channel reads as the end at once: never wait on it again.
    if (monitor.backChannelClosed) return 0;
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
            monitor.backChannelClosed = true;
            break;
        }
        char piece[512];
        ssize_t n = read(kBackChannelFd, piece, sizeof piece);
        if (n == 0) {
            monitor.backChannelClosed = true;
            break;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            fputs("DEBUG:  getBackChannelRowData read error.\n", stderr);
            if (errno == EBADF || errno == EINVAL) monitor.backChannelClosed = true;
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

ReplyEnd ParseBackChannelReply(const char* bytes, size_t length) {
    StatusState& monitor = gFilter.status;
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
                monitor.gEncodingNum = kEncodingUTF8;
                line.clear();
                continue;
            }
        } else if (echo == kLanguageEcho) {
            echo = kNoEcho;
            monitor.gEncodingNum = EncodingOfLanguage(l);
            line.clear();
            continue;
        }
        if (StartsWith(l, "CODE=")) {
            int64_t code;
            if (ParseNumber(Unquoted(l.substr(5)), 10, INT64_MIN, INT64_MAX, &code)) monitor.gStatus = code;
        } else if (StartsWith(l, "DISPLAY=")) {
            monitor.gDeviceStatus.panelText = convertToUTF8String(l.substr(8));
        } else if (StartsWith(l, "INFOMAINTE=")) {
            ParseMaintenance(l.substr(11));
        } else if (StartsWith(l, "STATUS=")) {
            monitor.statusReply = Unquoted(l.substr(7)) == "TRUE" ? 1 : 0;
            return ReplyEnd::kStatusReply;
        } else if (l == "@PJL DINQUIRE STRINGCODESET") {
            echo = kCodeSetEcho;
        } else if (l == "@PJL INQUIRE LANG") {
            if (monitor.gEncodingNum != kEncodingUTF8) echo = kLanguageEcho;
        } else if (l == "@PJL INFO SENDLABELDATA") {
            monitor.gDeviceStatus.label = 1;
            return ReplyEnd::kLabelEcho;
        } else if (StartsWith(l, "DATA=")) {
            ParseSupplyData(l.substr(5));
        }
        line.clear();
    }
    return ReplyEnd::kAllRead;
}

long getBackChannelData(double timeout) {
    StatusState& monitor = gFilter.status;
    ClearStatus();
    for (int64_t& level : monitor.gDeviceStatus.supply) level = -1;
    char buffer[1024];
    long n = getBackChannelRowData(buffer, sizeof buffer, timeout);
    if (n <= 0) {
        if (n == 0) fputs("DEBUG:  cupsBackChannelRead 0 bytes.\n", stderr);
        return n;
    }
    fprintf(stderr, "DEBUG:  cupsBackChannelRead %ld bytes.\n", n);
    switch (ParseBackChannelReply(buffer, static_cast<size_t>(n))) {
    case ReplyEnd::kStatusReply: return monitor.statusReply;
    case ReplyEnd::kLabelEcho: return 0;
    case ReplyEnd::kAllRead: break;
    }
    return n;
}

long getSideChannelSNMPData(const char* oid, double timeout) {
    StatusState& monitor = gFilter.status;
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
        if (code > 0) monitor.gStatus = code;
        return 1;
    }
    if (strcmp(oid, kStatusMsgID) == 0) {
        monitor.gDeviceStatus.panelText = convertToUTF8String(value);
        return 1;
    }
    if (strcmp(oid, kSupplyLevelID) == 0) {
        ParseSupplyRecords(reinterpret_cast<const unsigned char*>(value.data()), value.size());
        return 1;
    }
    return NumberOf(value);
}

long getDeviceStatusSub(double timeout) {
    StatusState& monitor = gFilter.status;
    if (monitor.gGetStatusMode == kStatusModeBackChannel) return getBackChannelData(timeout);
    if (monitor.gGetStatusMode == kStatusModeSNMP) return getSideChannelSNMPData(kStatusID, timeout);
    return 0;
}

}  // namespace rasterfilter
