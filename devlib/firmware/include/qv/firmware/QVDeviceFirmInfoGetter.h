#pragma once
// What a machine reports about its firmware, asked over USB in the job
// language or over the network with SNMP, decoded into the
// firmware-information dictionary:
//   {"RequestInfo": {"DisplayLevel": "0",
//                    "ModelInfo": {"Spec", "Name", "OrderNumber",
//                                  "FirmInfo": [{"Id", "Version"}, ...]}}}

#include "qv/Value.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class QVDeviceFirmInfoGetter {
public:
    // The inquiry and its size with the terminating zero, as sent.
    static constexpr const char kInquiry[] = "@PJL INFO QVFIRMWARE\r\n";
    static constexpr std::size_t kInquirySize = sizeof kInquiry;  // 23
    // The machine's firmware rows: this prefix followed by 1 to kRowCount.
    static constexpr const char* kRowPrefix = "1.3.6.1.4.1.32473.2.4.3.99.3.1.6.1.2.";
    static constexpr int kRowCount = 16;

    // A record whose "is USB" is true is asked over USB at its "device
    // URI", any other over SNMP at the first of its "IP address list".
    // None when nothing usable came back.
    static Value getDeviceFirmInfo(const Value& device);

    // The reply split at LF (a CR stays at the end of its line); nullopt
    // without an agent for the URI or without text from the machine.
    static std::optional<std::vector<std::string>> getPJLFirmwareInfoFromUSBDevice(std::string_view deviceURI);

    // The row values in row order, missing rows left out; nullopt for a
    // connection error (*connectionErrorStatus is then 1) or no rows.
    static std::optional<std::vector<std::string>> getMIBInfoFromNetworkDevice(std::string_view address,
                                                                               std::uint8_t* connectionErrorStatus);

    // None for no lines. The last line is never looked at on its own.
    static Value decodeFirmwareInfo(const std::vector<std::string>& lines);

    // KEY="value": exactly one "=", and exactly two double quotes after it.
    static std::optional<std::array<std::string, 2>> copykeyAndValueFromString(std::string_view line);

    // "SPEC" -> "Spec", "MODEL" -> "Name", "FIRMID" -> "Id",
    // "FIRMVER" -> "Version"; nullopt for any other key.
    static std::optional<std::string> suiteKeyForServerWithString(std::string_view key);
};

}  // namespace qv
