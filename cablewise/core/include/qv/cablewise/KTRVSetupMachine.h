#pragma once
// The tool's conversation with the machine in the job language, through the
// vendor object variable OBJQVNET: the network scan, the setting with its
// status polls and fallback attempts, the report code, and the switch back
// to the wired interface. Every conversation is synchronous and takes
// seconds to minutes (all sleeps on the transport's clock): callers run it
// on a worker thread, one at a time.

#include "qv/Value.h"
#include "qv/cablewise/KTRVRecords.h"
#include "qv/cablewise/KTRVUSBCommunicator.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::cablewise {

// The setting's identifier and value pairs, in order.
using KTRVCommandList = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kKTRVScanReadCommand = "@PJL INFO AVAILABLEWLAN\r\n";
// Every exchange waits this long for an answer.
inline constexpr double kKTRVReadTimeout = 5.0;
inline constexpr int kKTRVScanReads = 5;
inline constexpr std::chrono::seconds kKTRVScanPause{20};
inline constexpr int kKTRVStatusPolls = 12;
inline constexpr std::chrono::seconds kKTRVStatusPause{15};

// Setting results besides the machine's report codes.
inline constexpr std::int32_t kKTRVSettingSucceeded = 0;
inline constexpr std::int32_t kKTRVSettingNoAnswer = -1;

class KTRVSetupMachine {
public:
    explicit KTRVSetupMachine(std::string modelName, KTRVUSBEnvironment environment = {});

    // The scan result: the device dictionary (with "459329", the number of
    // certificate records), then one dictionary per network and
    // certificate record in reply order; none when the scan failed.
    // `startStatus` receives the scan start's send result once it was sent.
    std::optional<Value> getWirelessNetworkScanDataArray(std::int32_t& startStatus);
    // 0 success, -1 no answer, else the machine's report code. The
    // fallbacks change `info`'s settings.
    std::int32_t setAndGetStatusWirelessNetworkSetting(KTRVSettingInfo& info);

    std::uint32_t wirelessNetworkScan();
    std::optional<std::string> getWirelessNetworkScan();
    std::uint32_t sendSettingCommand(const std::string& body);
    std::optional<std::string> getSettingResult();
    std::int32_t getWlanReportCodeCommand();
    std::uint32_t switchWirelessToWired();

    static std::optional<Value> strResultToArrResult(std::string_view collected);
    // None when the settings can't be written safely: a static address that
    // is not four octets, a hexadecimal WEP key with other characters, a
    // MAC address holding quotes or control characters.
    static std::optional<KTRVCommandList> settingInfoToArray(const KTRVSettingInfo& info);
    static std::string makeSettingPJLCommand(const KTRVCommandList& commands);
    static std::optional<std::string> pickupResponseWithPJLCommand(const std::optional<std::string>& command,
                                                                   const std::optional<std::string>& response);
    static bool isAuthKeyAndEncryptKeyExist(const std::vector<std::string>& headerFields);

    // The text between a reply's first and second double quote (to its end
    // without a second); none without any.
    static std::optional<std::string> quotedValue(std::string_view reply);
    // The report code of a report reply ("459619:" and the code in
    // quotes); -1 when there is none or it is short or not a number.
    static std::int32_t reportCodeOfReply(std::string_view reply);
    // The status digit: the last character of a status value, 0 when it is
    // not a digit (or there is none).
    static int statusDigitOfValue(std::string_view value);
    // The leading integer of a scan value (blanks skipped; 0 without one);
    // none when it is too long to be a record count.
    static std::optional<std::int64_t> scanCountOfValue(std::string_view value);
    // ESC "%-12345X@PJL" CR LF body ESC "%-12345X".
    static std::string frame(std::string_view body);
    // The DEFAULT line of `id` with `value`, or the query without one.
    static std::string defaultLine(std::string_view id, std::optional<std::string_view> value);

    KTRVUSBCommunicatorController& transport() { return *mController; }

private:
    std::int32_t pollStatus(Clock& clock);

    std::unique_ptr<KTRVUSBCommunicatorController> mController;
};

class KTRVSetupMachineController {
public:
    explicit KTRVSetupMachineController(std::string modelName, KTRVUSBEnvironment environment = {});
    static std::unique_ptr<KTRVSetupMachineController> initWithModelName(std::string modelName,
                                                                         KTRVUSBEnvironment environment = {});

    std::optional<Value> getWirelessNetworkScanDataArray(std::int32_t& startStatus);
    // The setting's result as a number value (0, -1 or a report code).
    Value setAndGetStatusWirelessNetworkSetting(KTRVSettingInfo& info);

    KTRVSetupMachine& machine() { return *mMachine; }

private:
    std::unique_ptr<KTRVSetupMachine> mMachine;
};

}  // namespace qv::cablewise
