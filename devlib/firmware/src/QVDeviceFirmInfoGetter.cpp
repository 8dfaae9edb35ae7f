#include "qv/firmware/QVDeviceFirmInfoGetter.h"

#include "qv/snmp/QVSNMPController.h"
#include "qv/usb/QVMonitorAgent.h"

#include <algorithm>
#include <vector>

namespace qv {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

Value QVDeviceFirmInfoGetter::getDeviceFirmInfo(const Value& device) {
    std::optional<std::vector<std::string>> lines;
    if (device.getBool("is USB")) {
        lines = getPJLFirmwareInfoFromUSBDevice(device.getString("device URI"));
    } else {
        const Value& address = device["IP address list"].at(0);
        if (!address.isString()) return {};
        std::uint8_t connectionError = 0;
        lines = getMIBInfoFromNetworkDevice(address.asString(), &connectionError);
        if (connectionError != 0) return {};
    }
    if (!lines) return {};
    return decodeFirmwareInfo(*lines);
}

std::optional<std::vector<std::string>> QVDeviceFirmInfoGetter::getPJLFirmwareInfoFromUSBDevice(
    std::string_view deviceURI) {
    auto agent = QVUSBMonitorAgent::initWithDeviceURIAndPrinterID(deviceURI);
    if (!agent) return std::nullopt;
    std::vector<std::uint8_t> buffer(kQVPJLReplyBufferSize, 0);
    std::size_t received = buffer.size();
    const int result = agent->commDeviceBidirectional(kInquiry, kInquirySize, buffer.data(), received,
                                                      kQVPJLNoDataTimeout, kQVPJLCompletionTimeout);
    // A failed exchange may still have left the machine's text in the
    // zeroed buffer; a good one says how much it read.
    std::string_view text(reinterpret_cast<const char*>(buffer.data()), result == 0 ? received : buffer.size());
    text = text.substr(0, text.find('\0'));
    if (text.empty()) return std::nullopt;
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return std::nullopt;
    std::vector<std::string> lines;
    for (std::string_view line : split(text, '\n')) lines.emplace_back(line);
    return lines;
}

std::optional<std::vector<std::string>> QVDeviceFirmInfoGetter::getMIBInfoFromNetworkDevice(
    std::string_view address, std::uint8_t* connectionErrorStatus) {
    std::uint8_t ownFlag = 0;
    if (connectionErrorStatus == nullptr) connectionErrorStatus = &ownFlag;
    Value ids = Value::array();
    Value types = Value::array();
    for (int row = 1; row <= kRowCount; ++row) {
        ids.append(std::string(kRowPrefix) + std::to_string(row));
        types.append(2);
    }
    QVSNMPController controller;
    const Value answer = controller.getDeviceInformationsWithObjectIDs(ids, types, address, connectionErrorStatus);
    if (*connectionErrorStatus != 0 || answer.size() == 0) return std::nullopt;
    std::vector<std::string> rows;
    for (const Value& id : ids.asArray()) {
        const Value* v = answer.find(id.asString());
        if (v != nullptr && v->isString()) rows.push_back(v->asString());
    }
    if (rows.empty()) return std::nullopt;
    return rows;
}

std::optional<std::array<std::string, 2>> QVDeviceFirmInfoGetter::copykeyAndValueFromString(std::string_view line) {
    const auto halves = split(line, '=');
    if (halves.size() != 2) return std::nullopt;
    const auto quoted = split(halves[1], '"');
    if (quoted.size() != 3) return std::nullopt;
    return std::array<std::string, 2>{std::string(halves[0]), std::string(quoted[1])};
}

std::optional<std::string> QVDeviceFirmInfoGetter::suiteKeyForServerWithString(std::string_view key) {
    if (key == "SPEC") return "Spec";
    if (key == "MODEL") return "Name";
    if (key == "FIRMID") return "Id";
    if (key == "FIRMVER") return "Version";
    return std::nullopt;
}

Value QVDeviceFirmInfoGetter::decodeFirmwareInfo(const std::vector<std::string>& lines) {
    if (lines.empty()) return {};
    Value model = Value::dict();
    Value firmInfo = Value::array();
    // The machine ends its answer with a line of its own (the form feed), so
    // the last line is never read alone; a FIRMID there has no partner.
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        const auto pair = copykeyAndValueFromString(lines[i]);
        if (!pair) continue;
        const auto& [key, value] = *pair;
        if (key == "FIRMID") {
            ++i;
            const auto next = copykeyAndValueFromString(lines[i]);
            if (!next || (*next)[0] == "FIRMID") continue;
            if ((*next)[0] == "FIRMVER") {
                if (!value.empty() && !(*next)[1].empty())
                    firmInfo.append(Value::dict({{"Id", value}, {"Version", (*next)[1]}}));
                continue;
            }
            // Any other line after a FIRMID is used up unread.
            model.set("Id", value);
            continue;
        }
        if (const auto dictKey = suiteKeyForServerWithString(key)) model.set(*dictKey, value);
    }
    model.set("OrderNumber", "ORDER_" + std::to_string(1));
    model.set("FirmInfo", std::move(firmInfo));
    return Value::dict({{"RequestInfo", Value::dict({{"DisplayLevel", "0"}, {"ModelInfo", std::move(model)}})}});
}

}  // namespace qv
