#include "qv/cablewise/KTRVSetupMachine.h"

#include "qv/cablewise/KTRVTranslate.h"

#include <algorithm>
#include <limits>

namespace qv::cablewise {

namespace {

const std::string kUEL = "\x1b%-12345X";
constexpr const char* kInquire = "@PJL INQUIRE OBJQVNET\r\n";
constexpr const char* kStatusID = "458867";
constexpr const char* kReportID = "459619";
constexpr const char* kMACKey = "458971.2";
constexpr const char* kCertificateCountKey = "459329";
// Hexadecimal digits of a value sent on one line; a longer one goes in two parts.
constexpr std::size_t kSplitDigits = 64;
// The record count leads a scan value; no reply of 64 KiB holds more lines.
constexpr std::int64_t kMaxRecordCount = 1'000'000;

std::vector<std::string> splitAll(std::string_view text, std::string_view sep) {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = text.find(sep, at);
        out.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
        if (end == std::string_view::npos) return out;
        at = end + sep.size();
    }
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t at = 0;
    for (;;) {
        const std::size_t hit = text.find(from, at);
        if (hit == std::string::npos) break;
        out.append(text, at, hit - at);
        out += to;
        at = hit + from.size();
    }
    out.append(text, at, std::string::npos);
    return out;
}

// The value's leading integer (blanks skipped): 0 when there is none, as a
// text that does not begin with a number reads; none when it is too long to
// be a count.
std::optional<std::int64_t> leadingInteger(std::string_view v) {
    std::size_t i = 0;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    std::size_t end = i;
    if (end < v.size() && v[end] == '-') ++end;
    const std::size_t digits = end;
    while (end < v.size() && v[end] >= '0' && v[end] <= '9') ++end;
    if (end == digits) return 0;
    return KTRVTranslate::decimalValue(v.substr(i, end - i), -kMaxRecordCount, kMaxRecordCount);
}

bool unsafeInQuotes(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return c == '"' || b < 0x20 || b == 0x7F;
    });
}

bool isHexDigits(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Value recordOf(const std::vector<std::string>& keys, const std::vector<std::string>& fields) {
    Value d = Value::dict();
    for (std::size_t i = 0; i < keys.size(); ++i) d.set(keys[i], fields[i]);
    return d;
}

bool isEnterprise(std::int32_t auth) { return auth == 7 || auth == 13 || auth == 15 || auth == 16 || auth == 17; }
bool hasInnerMethod(std::int32_t auth) { return auth == 13 || auth == 15 || auth == 16; }

// The value's entry, or its two parts when its hexadecimal form is long.
void addSplittable(KTRVCommandList& list, const std::string& id, std::string_view text) {
    const std::string digits = KTRVTranslate::getDecodedString(text);
    if (digits.size() <= kSplitDigits) {
        list.emplace_back(id, KTRVTranslate::dividingString(digits));
        return;
    }
    list.emplace_back(id + ".0", KTRVTranslate::dividingString(digits.substr(0, kSplitDigits)) + "=");
    list.emplace_back(id + ".1", "=-" + KTRVTranslate::dividingString(digits.substr(kSplitDigits)));
}

const char* const kSplitBases[] = {"458890", "459338", "459377"};

bool isSplitPart(const std::string& id) {
    for (const char* base : kSplitBases)
        if (id == std::string(base) + ".0" || id == std::string(base) + ".1") return true;
    return false;
}

}  // namespace

// ---------------------------------------------------------------- machine

KTRVSetupMachine::KTRVSetupMachine(std::string modelName, KTRVUSBEnvironment environment)
    : mController(KTRVUSBCommunicatorController::initWithModelName(std::move(modelName), std::move(environment))) {}

std::string KTRVSetupMachine::frame(std::string_view body) { return kUEL + "@PJL\r\n" + std::string(body) + kUEL; }

std::string KTRVSetupMachine::defaultLine(std::string_view id, std::optional<std::string_view> value) {
    std::string line = "@PJL DEFAULT OBJQVNET=\"" + std::string(id);
    if (value) line += ":" + std::string(*value);
    return line + "\"\r\n";
}

std::optional<std::string> KTRVSetupMachine::quotedValue(std::string_view reply) {
    const std::size_t open = reply.find('"');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = reply.find('"', open + 1);
    return std::string(
        reply.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
}

std::uint32_t KTRVSetupMachine::wirelessNetworkScan() {
    return mController->sendString(frame(defaultLine("458845", "31-3a")));
}

std::optional<std::string> KTRVSetupMachine::getWirelessNetworkScan() {
    auto reply = mController->sendAndReadString(frame(kKTRVScanReadCommand), kKTRVReadTimeout);
    return pickupResponseWithPJLCommand(std::string(kKTRVScanReadCommand), reply);
}

std::uint32_t KTRVSetupMachine::sendSettingCommand(const std::string& body) {
    return mController->sendString(frame(body));
}

std::optional<std::string> KTRVSetupMachine::getSettingResult() {
    auto reply =
        mController->sendAndReadString(frame(defaultLine(kStatusID, std::nullopt) + kInquire), kKTRVReadTimeout);
    if (!reply) return std::nullopt;
    return quotedValue(*reply);
}

std::int32_t KTRVSetupMachine::reportCodeOfReply(std::string_view reply) {
    auto value = quotedValue(reply);
    // "459619:" and the code. A code that is short or not a number is no
    // code: it must never read as 0, success.
    if (!value || value->size() <= 7) return kKTRVSettingNoAnswer;
    auto code =
        KTRVTranslate::decimalValue(std::string_view(*value).substr(7), std::numeric_limits<std::int32_t>::min(),
                                    std::numeric_limits<std::int32_t>::max());
    return code ? static_cast<std::int32_t>(*code) : kKTRVSettingNoAnswer;
}

int KTRVSetupMachine::statusDigitOfValue(std::string_view value) {
    const char last = value.empty() ? '0' : value.back();
    return (last >= '0' && last <= '9') ? last - '0' : 0;
}

std::optional<std::int64_t> KTRVSetupMachine::scanCountOfValue(std::string_view value) { return leadingInteger(value); }

std::int32_t KTRVSetupMachine::getWlanReportCodeCommand() {
    auto reply =
        mController->sendAndReadString(frame(defaultLine(kReportID, std::nullopt) + kInquire), kKTRVReadTimeout);
    if (!reply) return kKTRVSettingNoAnswer;
    return reportCodeOfReply(*reply);
}

std::uint32_t KTRVSetupMachine::switchWirelessToWired() {
    return mController->sendString(frame(defaultLine("459138.2", "0") + defaultLine("459138.1", "1")));
}

std::optional<std::string> KTRVSetupMachine::pickupResponseWithPJLCommand(const std::optional<std::string>& command,
                                                                          const std::optional<std::string>& response) {
    if (!command || !response) return std::nullopt;
    const std::string& r = *response;
    if (std::size_t at = r.find(*command + "\""); at != std::string::npos) {
        const std::size_t start = at + command->size() + 1;
        const std::size_t close = r.find('"', start);
        if (close == std::string::npos) return std::nullopt;
        return r.substr(start, close - start);
    }
    if (std::size_t at = r.find(*command); at != std::string::npos) return r.substr(at + command->size());
    return std::nullopt;
}

bool KTRVSetupMachine::isAuthKeyAndEncryptKeyExist(const std::vector<std::string>& headerFields) {
    auto has = [&](const char* k) {
        return std::find(headerFields.begin(), headerFields.end(), k) != headerFields.end();
    };
    return has("459713.*") && has("459714.*");
}

std::optional<Value> KTRVSetupMachine::strResultToArrResult(std::string_view collected) {
    const auto pieces = splitAll(collected, "\r\n");
    std::optional<std::vector<std::string>> deviceKeys, networkKeys, certKeys;
    Value device = Value::dict();
    Value records = Value::array();
    std::int64_t certificates = 0;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::string line = replaceAll(replaceAll(pieces[i], "$,", ","), "$$", "$");
        std::vector<std::string> fields = splitAll(line, ",");
        const std::string& kind = fields[0];
        // A value record before its header, or with fewer fields than it,
        // can't be read: it is passed over.
        if (kind == "LDEV") {
            deviceKeys = fields;
        } else if (kind == "VDEV") {
            if (deviceKeys && fields.size() >= deviceKeys->size()) device = recordOf(*deviceKeys, fields);
        } else if (kind == "LAP") {
            if (!isAuthKeyAndEncryptKeyExist(fields)) return std::nullopt;
            networkKeys = fields;
        } else if (kind == "VAP") {
            if (!networkKeys) continue;
            if (fields.size() > networkKeys->size()) {
                // A network name with commas was cut at them: join it again.
                const std::size_t surplus = fields.size() - networkKeys->size();
                for (std::size_t k = 0; k < surplus; ++k) fields[1] += "," + fields[2 + k];
                fields.erase(fields.begin() + 2, fields.begin() + 2 + std::ptrdiff_t(surplus));
            }
            if (fields.size() < networkKeys->size()) continue;
            records.append(recordOf(*networkKeys, fields));
        } else if (kind == "LCE") {
            certKeys = fields;
        } else if (kind == "VCE") {
            if (!certKeys || fields.size() < certKeys->size()) continue;
            records.append(recordOf(*certKeys, fields));
            ++certificates;
        }
    }
    // The MAC address goes back to the machine inside quotes in the setting.
    if (const Value* mac = device.find(kMACKey); mac && unsafeInQuotes(mac->asString())) return std::nullopt;
    device.set(kCertificateCountKey, certificates);
    Value result = Value::array({std::move(device)});
    for (const Value& r : records.asArray()) result.append(r);
    return result;
}

std::optional<Value> KTRVSetupMachine::getWirelessNetworkScanDataArray(std::int32_t& startStatus) {
    if (!mController->mDeviceURI() && !mController->waitReadyAndSetDeviceURI()) return std::nullopt;
    const std::uint32_t sent = wirelessNetworkScan();
    startStatus = static_cast<std::int32_t>(sent);
    if (sent != 0) return std::nullopt;
    Clock& clock = mController->communicator().clock();
    std::vector<std::string> values;
    std::optional<std::string> complete;
    for (int read = 0; read < kKTRVScanReads; ++read) {
        clock.sleep(kKTRVScanPause);
        auto value = getWirelessNetworkScan();
        if (!value) return std::nullopt;
        const auto count = scanCountOfValue(*value);
        if (!count) return std::nullopt;
        if (*count == -1) continue;  // still scanning
        if (*count < 1) return std::nullopt;
        values.push_back(*value);
        if (std::int64_t(splitAll(*value, "\r\n").size()) == *count + 2) {
            complete = *value;
            break;
        }
    }
    if (values.empty()) return std::nullopt;
    // Only a complete value is read; without one, the pieces are joined at
    // line ends, never glued into one line.
    std::string text;
    if (complete) {
        text = *complete;
    } else {
        for (const auto& v : values) {
            if (!text.empty() && !text.ends_with("\r\n")) text += "\r\n";
            text += v;
        }
    }
    return strResultToArrResult(text);
}

std::optional<KTRVCommandList> KTRVSetupMachine::settingInfoToArray(const KTRVSettingInfo& info) {
    const KTRVUserSettings& u = *info.userSettings;
    const KTRVDeviceInfo& d = *info.deviceInfo;
    auto n = [](std::int64_t v) { return std::to_string(v); };
    KTRVCommandList list;
    list.emplace_back("458867", "0");
    list.emplace_back("459138.2", "1");
    list.emplace_back("459138.1", "0");
    list.emplace_back("458876", n(u.wlanMode));
    list.emplace_back("458877", KTRVTranslate::hex(u.ssid));
    list.emplace_back("458878", n(u.wlanCommMode));
    if (u.wlanCommMode == 2 && u.channel != 0) list.emplace_back("458879", n(u.channel));
    list.emplace_back("458881", n(u.authentication));
    list.emplace_back("458880", n(u.encryption));
    const bool wep = (u.authentication == 1 && u.encryption == 2) || u.authentication == 2;
    if (wep) {
        list.emplace_back("458885", "1");
        list.emplace_back("458887.1", n(u.wepKeySize));
        list.emplace_back("458888.1", n(u.wepKeyType));
        if (u.wepKeyType == 1) {
            // Typed digits go out as they are: anything else would end up
            // inside the line's quotes.
            if (!isHexDigits(u.networkKey)) return std::nullopt;
            list.emplace_back("458889.1", KTRVTranslate::dividingString(u.networkKey));
        } else {
            list.emplace_back("458889.1", KTRVTranslate::hex(u.networkKey));
        }
    }
    if (u.authentication == 3) addSplittable(list, "458890", u.networkKey);
    if (isEnterprise(u.authentication)) addSplittable(list, "459377", u.userID);
    if (isEnterprise(u.authentication) && u.authentication != 17)
        list.emplace_back("459378", KTRVTranslate::hex(u.userKey));
    if (hasInnerMethod(u.authentication)) list.emplace_back("459337", n(u.innerAuthentication));
    if (u.authentication == 17) list.emplace_back("459340", n(u.clientCerIndex));
    if (isEnterprise(u.authentication) && u.authentication != 7) {
        list.emplace_back("459339", n(u.serverCertificate));
        if (u.serverCertificate == 2) addSplittable(list, "459338", u.serverID);
    }
    list.emplace_back("458970.2", u.isStaticIP ? "7" : "0");
    if (u.isStaticIP) {
        auto ip = KTRVTranslate::stringIPToHexFormatString(u.IPAddress);
        auto mask = KTRVTranslate::stringIPToHexFormatString(u.subnetMask);
        auto gateway = KTRVTranslate::stringIPToHexFormatString(u.gateway);
        if (!ip || !mask || !gateway) return std::nullopt;
        list.emplace_back("458967.2", *ip);
        list.emplace_back("458968.2", *mask);
        list.emplace_back("458969.2", *gateway);
    }
    if (unsafeInQuotes(d.macAddress)) return std::nullopt;
    list.emplace_back(kMACKey, d.macAddress);
    list.emplace_back("458865", info.isSimpleWiz ? "12" : "1");
    return list;
}

std::string KTRVSetupMachine::makeSettingPJLCommand(const KTRVCommandList& commands) {
    auto find = [&](const std::string& id) -> const std::string* {
        for (const auto& [k, v] : commands)
            if (k == id) return &v;
        return nullptr;
    };
    std::string body;
    if (const std::string* v = find(kStatusID)) body += defaultLine(kStatusID, *v);
    for (const auto& [id, value] : commands)
        if (id != kStatusID && id != "458865" && !isSplitPart(id)) body += defaultLine(id, value);
    for (const char* base : kSplitBases) {
        const std::string first = std::string(base) + ".0", second = std::string(base) + ".1";
        if (const std::string* v = find(first)) {
            body += defaultLine(first, *v);
            if (const std::string* w = find(second)) body += defaultLine(second, *w);
        }
    }
    if (const std::string* v = find("458865")) body += defaultLine("458865", *v);
    return body;
}

// 0 success, -1 no value, 1 the polls ended without success.
std::int32_t KTRVSetupMachine::pollStatus(Clock& clock) {
    for (int poll = 0; poll < kKTRVStatusPolls; ++poll) {
        clock.sleep(kKTRVStatusPause);
        auto value = getSettingResult();
        if (!value) return kKTRVSettingNoAnswer;
        const int digit = statusDigitOfValue(*value);
        if (digit == 1) return kKTRVSettingSucceeded;
        if (digit != 0) return 1;
    }
    return 1;
}

std::int32_t KTRVSetupMachine::setAndGetStatusWirelessNetworkSetting(KTRVSettingInfo& info) {
    Clock& clock = mController->communicator().clock();
    KTRVUserSettings& u = *info.userSettings;
    for (;;) {
        auto list = settingInfoToArray(info);
        if (!list) return kKTRVSettingNoAnswer;
        if (sendSettingCommand(makeSettingPJLCommand(*list)) != 0) return kKTRVSettingNoAnswer;
        const std::int32_t polled = pollStatus(clock);
        if (polled != 1) return polled;
        if (u.isEncMixedMode) {
            u.encryption = kKTRVEncTKIP;
            u.isEncMixedMode = false;
            continue;
        }
        if (u.authentication == kKTRVAuthOpen) {
            u.authentication = kKTRVAuthShared;
            u.isEncMixedMode = false;
            continue;
        }
        const std::int32_t code = getWlanReportCodeCommand();
        // The attempts failed: a code of 0 must not read as success.
        if (code == kKTRVSettingNoAnswer || code == kKTRVSettingSucceeded) return kKTRVSettingNoAnswer;
        if (!info.isAdvanced) switchWirelessToWired();
        return code;
    }
}

// ---------------------------------------------------------------- facade

KTRVSetupMachineController::KTRVSetupMachineController(std::string modelName, KTRVUSBEnvironment environment)
    : mMachine(std::make_unique<KTRVSetupMachine>(std::move(modelName), std::move(environment))) {}

std::unique_ptr<KTRVSetupMachineController> KTRVSetupMachineController::initWithModelName(
    std::string modelName, KTRVUSBEnvironment environment) {
    return std::make_unique<KTRVSetupMachineController>(std::move(modelName), std::move(environment));
}

std::optional<Value> KTRVSetupMachineController::getWirelessNetworkScanDataArray(std::int32_t& startStatus) {
    return mMachine->getWirelessNetworkScanDataArray(startStatus);
}

Value KTRVSetupMachineController::setAndGetStatusWirelessNetworkSetting(KTRVSettingInfo& info) {
    return Value(static_cast<std::int64_t>(mMachine->setAndGetStatusWirelessNetworkSetting(info)));
}

}  // namespace qv::cablewise
