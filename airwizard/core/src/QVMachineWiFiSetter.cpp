#include "qv/airwizard/QVMachineWiFiSetter.h"

#include "qv/Settings.h"
#include "qv/airwizard/QVWirelessNetUtility.h"
#include "qv/airwizard/WizardLog.h"
#include "qv/discovery/QVDevice.h"

#include <chrono>
#include <future>

namespace qv::airwizard {

namespace {

#define QV_E "1.3.6.1.4.1.32473"
constexpr const char* kIndexOID = QV_E ".2.4.4.1240.1.5.1.2.2";
constexpr const char* kHardwareAddressOID = "1.3.6.1.2.1.2.2.1.6.1";
constexpr const char* kOption1OID = QV_E ".2.4.3.1.101.1.0";
constexpr const char* kOption2OID = QV_E ".2.4.3.100.11.1.2.0";
constexpr const char* kNetworkNameOID = QV_E ".2.4.3.100.11.1.3.0";
constexpr const char* kOption3OID = QV_E ".2.4.3.100.11.1.4.0";
constexpr const char* kAuthenticationOID = QV_E ".2.4.3.100.11.11.11.0";
constexpr const char* kEncryptionOID = QV_E ".2.4.3.100.11.11.1.0";
constexpr const char* kWPAKeyOID = QV_E ".2.4.3.100.11.11.102.1.0";
constexpr const char* kWEPKeyNumberOID = QV_E ".2.4.3.100.11.11.101.1.0";
constexpr const char* kWEPKeySizeOID = QV_E ".2.4.3.100.11.11.101.11.1.2.1";
constexpr const char* kWEPKeyFormOID = QV_E ".2.4.3.100.11.11.101.11.1.3.1";
constexpr const char* kWEPKeyOID = QV_E ".2.4.3.100.11.11.101.11.1.4.1";
constexpr const char* kTCPIPOIDPrefix = QV_E ".2.4.4.1240.5.2.1.1.4.";
constexpr const char* kSwitchOnOID = QV_E ".2.4.3.1240.5.2.12.0";
constexpr const char* kWLANReportOID = QV_E ".2.4.3.100.11.11.21.0";
#undef QV_E

constexpr auto kAddressStep = std::chrono::seconds(3);

enum : std::int64_t { kAuthOpen = 1, kAuthShared = 2, kAuthWPA = 3 };
enum : std::int64_t { kEncNone = 1, kEncWEP = 2, kEncAES = 4, kEncTKIPAES = 8 };

// The factory table of the machines' firmware; a setting of another size
// than 16 bytes is passed over.
Value::Bytes keyTable() {
    static const Value::Bytes kDefault{0x9e, 0xc3, 0xb1, 0x8d, 0xf4, 0xa2, 0xe7, 0x95,
                                       0xd8, 0x8b, 0xc6, 0xf1, 0xad, 0x93, 0xbe, 0xe9};
    const Value v = qv::Settings::get(kAirwizardSettingsIdentifier, "WLANKeyTable", Value(kDefault));
    return v.asData().size() == kKeyTableSize ? v.asData() : kDefault;
}

std::optional<Value::Bytes> scramble(Value::Bytes bytes) {
    if (bytes.size() > kMaxScrambledKey) return std::nullopt;
    const Value::Bytes table = keyTable();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= table[i % kKeyTableSize];
    return bytes;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isHex(std::string_view text) {
    for (char c : text)
        if (hexDigit(c) < 0) return false;
    return true;
}

bool startsWithOEMName(const Value& modelNames) {
    const std::string first = modelNames.at(0).asString();
    if (first.size() < 4) return false;
    static const char kName[] = "varn";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = first[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kName[i]) return false;
    }
    return true;
}

}  // namespace

QVMachineWiFiSetter::QVMachineWiFiSetter(QVWirelessEnvironment environment) : environment_(environment) {}

QVMachineWiFiSetter::~QVMachineWiFiSetter() = default;

std::unique_ptr<QVMachineWiFiSetter> QVMachineWiFiSetter::initWithSSID(
    std::optional<std::string_view> ssid, std::optional<std::string_view> authenticationTypeKey,
    std::optional<std::string_view> encryptionTypeKey, std::optional<std::string_view> networkKey,
    QVWirelessEnvironment environment) {
    if (!ssid || !authenticationTypeKey || !encryptionTypeKey) return nullptr;
    std::unique_ptr<QVMachineWiFiSetter> setter(new QVMachineWiFiSetter(environment));
    if (!setter->setAccessPointInfromationWithSSID(ssid, authenticationTypeKey, encryptionTypeKey, networkKey)) {
        log("! Error : Setting AP information.");
        return nullptr;
    }
    return setter;
}

bool QVMachineWiFiSetter::setAccessPointInfromationWithSSID(std::optional<std::string_view> ssid,
                                                            std::optional<std::string_view> authenticationTypeKey,
                                                            std::optional<std::string_view> encryptionTypeKey,
                                                            std::optional<std::string_view> networkKey) {
    const std::string key(networkKey.value_or(""));
    setTargetSSID(std::string(ssid.value_or("")));
    setTargetNetworkKey(key);
    const std::string_view auth = authenticationTypeKey.value_or("");
    std::int64_t authType = 0;
    if (auth == "open") {
        authType = kAuthOpen;
    } else if (auth == "shared") {
        authType = kAuthShared;
    } else if (auth == "WPAWPA2") {
        authType = kAuthWPA;
    } else {
        log("! Detect invalid authTypeKey");
        return false;
    }
    setTargetAuthType(authType);
    const std::string_view enc = encryptionTypeKey.value_or("");
    if (enc == "none") {
        setTargetEncryptType(kEncNone);
    } else if (enc == "WEP") {
        setTargetEncryptType(kEncWEP);
        // Text keys of 5 or 13 characters, hexadecimal ones of 10 or 26
        // digits; 10 or 26 characters that are not all digits are neither.
        std::int64_t form = 0, size = 0;
        if (key.size() == 5 || key.size() == 13) {
            form = 2;
            size = key.size() == 5 ? 1 : 2;
        } else if ((key.size() == 10 || key.size() == 26) && isHex(key)) {
            form = 1;
            size = key.size() == 10 ? 1 : 2;
        } else {
            log("! Detect invalid WEP key type");
            return false;
        }
        setTargetNetworkKeyWEPEncodeType(form);
        setTargetNetworkKeyWEPSizeType(size);
    } else if (enc == "AES") {
        setTargetEncryptType(kEncAES);
    } else if (enc == "TKIP/AES") {
        setTargetEncryptType(kEncTKIPAES);
    } else {
        log("! Detect invalid encTypeKey");
        return false;
    }
    // A key the machine could not take is refused before anything is sent.
    if (authType == kAuthWPA && key.size() > kMaxScrambledKey) return false;
    return true;
}

void QVMachineWiFiSetter::onMainThread(const std::function<void()>& work) {
    if (environment_.mainLoop == nullptr) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    environment_.mainLoop->post([&] {
        work();
        done.set_value();
    });
    finished.wait();
}

void QVMachineWiFiSetter::setDetectedMachineIPAddress(const Notification& notice) {
    const Value* device = notice.get<Value>(kDeviceUserInfoKey);
    if (device == nullptr) return;
    const Value& list = (*device)[qv::device_key::kIPAddressList];
    if (list.size() != 0 && list.at(0).isString() && !list.at(0).asString().empty())
        setMachineIPAddress(list.at(0).asString());
}

void QVMachineWiFiSetter::startSetMachineIPAddress(const Value& modelNames, int timeoutSeconds) {
    auto& center = NotificationCenter::defaultCenter();
    setMachineIPAddress(std::nullopt);
    const auto token =
        center.addObserver(kAddDBDeviceNotification, [this](const Notification& n) { setDetectedMachineIPAddress(n); });
    auto observer = std::make_shared<deviceObserverOfWLANWizard>(modelNames, environment_);
    onMainThread([&] { observer->startBrowsing(); });
    qv::Clock& clock = environment_.clockOrSystem();
    for (int steps = 0; !machineIPAddress() && !cancelled(); ++steps) {
        if (static_cast<std::int64_t>(steps) * 3 >= timeoutSeconds) break;
        clock.sleep(kAddressStep);
    }
    onMainThread([&] { observer->stopBrowsing(); });
    // No record thread outlives the search, and none reports after it.
    observer->waitForRecordThreads();
    observer.reset();
    center.removeObserver(token);
}

bool QVMachineWiFiSetter::getAndSetMachineInformation(const Value& modelNames, int timeoutSeconds) {
    const bool ownHold = !hold_;
    if (ownHold) hold_.emplace();
    struct Release {
        QVMachineWiFiSetter* self;
        bool own;
        ~Release() {
            if (own) self->hold_.reset();
        }
    } release{this, ownHold};

    // Chosen before the search: the record threads ask with it too.
    if (startsWithOEMName(modelNames))
        QVWirelessNetUtility::setSNMPRWCommunityStringForVarn();
    else
        QVWirelessNetUtility::setSNMPRWCommunityStringForQuorvelAsIs();

    startSetMachineIPAddress(modelNames, timeoutSeconds);
    const auto address = machineIPAddress();
    if (cancelled()) return false;
    if (!address) {
        log("! Getting IP Address Error");
        return false;
    }
    QVWirelessNetUtility utility(environment_.clockOrSystem());
    std::uint8_t connectionError = 0;
    const Value index = utility.getDeviceInformationWithObjectID(kIndexOID, 1, *address, &connectionError);
    // Without the index the TCP/IP setting would name another interface.
    if (connectionError != 0 || !index.isInt() || cancelled()) return false;
    setMultiIFTypeWLancsIndex(index);
    connectionError = 0;
    const Value hardware = utility.getDeviceInformationWithObjectID(kHardwareAddressOID, 3, *address, &connectionError);
    if (connectionError != 0 || !hardware.isData()) return false;
    setMachineMACAddress(hardware);
    return true;
}

bool QVMachineWiFiSetter::set(std::string_view objectID, const Value& value) {
    const auto address = machineIPAddress();
    if (!address || cancelled()) return false;
    return QVWirelessNetUtility(environment_.clockOrSystem())
        .setDeviceInformationsWithObjectID(objectID, value, *address);
}

bool QVMachineWiFiSetter::setupMachineWiFiOptionSetting() {
    set(kOption1OID, machineMACAddress());  // its answer does not matter
    return set(kOption2OID, 5) && set(kNetworkNameOID, targetSSID()) && set(kOption3OID, 1);
}

bool QVMachineWiFiSetter::setupMachineAccessPointNetworkSetting() {
    const std::int64_t auth = targetAuthType();
    const std::int64_t enc = targetEncryptType();
    if (!set(kAuthenticationOID, auth) || !set(kEncryptionOID, enc)) return false;
    if (auth == kAuthWPA) {
        const auto key = encryptKeyDataToQKXT(targetNetworkKey());
        return key && set(kWPAKeyOID, *key);
    }
    if (auth == kAuthOpen && enc == kEncNone) return true;
    if (auth == kAuthOpen && enc == kEncWEP) {
        const std::int64_t form = targetNetworkKeyWEPEncodeType();
        if (!set(kWEPKeyNumberOID, 1) || !set(kWEPKeySizeOID, targetNetworkKeyWEPSizeType()) ||
            !set(kWEPKeyFormOID, form))
            return false;
        const auto key =
            form == 2 ? encryptKeyDataToQKXT(targetNetworkKey()) : encryptHexKeyDataToQKXT(targetNetworkKey());
        return key && set(kWEPKeyOID, *key);
    }
    // Open with another encryption, and shared key always: the machine's
    // setup takes neither.
    return false;
}

bool QVMachineWiFiSetter::setupMachineTCPIPSetting() {
    const Value index = multiIFTypeWLancsIndex();
    if (!index.isInt()) return false;
    return set(kTCPIPOIDPrefix + std::to_string(index.asInt()), 0);
}

bool QVMachineWiFiSetter::setupMachineWiFiSettingTrunON() { return set(kSwitchOnOID, machineMACAddress()); }

bool QVMachineWiFiSetter::setupWLANReportTrunON() { return set(kWLANReportOID, 10); }

bool QVMachineWiFiSetter::setupMachineWiFiSetting(const Value& modelNames, int timeoutSeconds) {
    // No other thread changes the community from its choice to the last set.
    if (!hold_) hold_.emplace();
    bool ok = false;
    if (!getAndSetMachineInformation(modelNames, timeoutSeconds))
        log("! Error : Setting machine information.");
    else if (!setupMachineWiFiOptionSetting())
        log("! Set WiFi Option Error");
    else if (!setupMachineAccessPointNetworkSetting())
        log("! Set AP Error");
    else if (!setupMachineTCPIPSetting())
        log("! Set TCPIP Error");
    else if (!setupMachineWiFiSettingTrunON())
        log("! TurnON setting Error");
    else if (!setupWLANReportTrunON())
        log("! Set WLAN report Error");
    else
        ok = true;
    hold_.reset();
    return ok;
}

std::optional<Value::Bytes> QVMachineWiFiSetter::encryptKeyDataToQKXT(std::string_view key) {
    return scramble(Value::Bytes(key.begin(), key.end()));
}

std::optional<Value::Bytes> QVMachineWiFiSetter::encryptHexKeyDataToQKXT(std::string_view hexKey) {
    if (hexKey.size() % 2 != 0 || !isHex(hexKey)) return std::nullopt;
    Value::Bytes bytes;
    for (std::size_t i = 0; i < hexKey.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(hexDigit(hexKey[i]) * 16 + hexDigit(hexKey[i + 1])));
    return scramble(std::move(bytes));
}

#define QV_ACCESSOR(Type, get, put, field)  \
    Type QVMachineWiFiSetter::get() const { \
        std::lock_guard lock(mutex_);       \
        return field;                       \
    }                                       \
    void QVMachineWiFiSetter::put(Type v) { \
        std::lock_guard lock(mutex_);       \
        field = std::move(v);               \
    }
QV_ACCESSOR(std::string, targetSSID, setTargetSSID, targetSSID_)
QV_ACCESSOR(std::int64_t, targetAuthType, setTargetAuthType, targetAuthType_)
QV_ACCESSOR(std::int64_t, targetEncryptType, setTargetEncryptType, targetEncryptType_)
QV_ACCESSOR(std::string, targetNetworkKey, setTargetNetworkKey, targetNetworkKey_)
QV_ACCESSOR(std::int64_t, targetNetworkKeyWEPSizeType, setTargetNetworkKeyWEPSizeType, targetNetworkKeyWEPSizeType_)
QV_ACCESSOR(std::int64_t, targetNetworkKeyWEPEncodeType, setTargetNetworkKeyWEPEncodeType,
            targetNetworkKeyWEPEncodeType_)
QV_ACCESSOR(std::optional<std::string>, machineIPAddress, setMachineIPAddress, machineIPAddress_)
QV_ACCESSOR(Value, machineMACAddress, setMachineMACAddress, machineMACAddress_)
QV_ACCESSOR(Value, multiIFTypeWLancsIndex, setMultiIFTypeWLancsIndex, multiIFTypeWLancsIndex_)
#undef QV_ACCESSOR

}  // namespace qv::airwizard
