#pragma once
// The computer's own wireless settings for the wizard: the active wireless
// service, the current network's name, security and stored key, a name of
// the same access point on the 2.4 GHz channels 1 to 13 (the machines use
// no others), and the access-point checker tool of the installer media for
// a computer without an active wireless connection. Read through
// platform/wlan; keys are never logged.

#include "qv/Value.h"
#include "qv/wlan/Wlan.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::airwizard {

// Keys and values of the settings dictionary.
inline constexpr const char* kWiFiSSIDKey = "SSID";
inline constexpr const char* kWiFiAuthenticationKey = "Authentication";
inline constexpr const char* kWiFiEncryptionKey = "Encryption";
inline constexpr const char* kWiFiKeyMaterialKey = "KeyMaterial";
inline constexpr const char* kAuthOpen = "open";
inline constexpr const char* kAuthWPAWPA2 = "WPAWPA2";
inline constexpr const char* kEncNone = "none";
inline constexpr const char* kEncWEP = "WEP";
inline constexpr const char* kEncAES = "AES";
inline constexpr const char* kEncTKIPAES = "TKIP/AES";

// What the settings reader takes of the wizard's configuration.
struct QVWiFiInfoConfig {
    std::optional<std::string> mWiFiInfoPath;   // the wireless-settings file
    std::optional<std::string> mAPCheckerPath;  // the media's access-point checker
    const std::optional<std::string>& wifiInfoPath() const { return mWiFiInfoPath; }
    const std::optional<std::string>& apCheckerPath() const { return mAPCheckerPath; }
};

// The wireless-settings file as the reader uses it (the writer lives with
// the file's format).
class QVWiFiInfoFileWriter {
public:
    virtual ~QVWiFiInfoFileWriter() = default;
    virtual bool checkExistWiFiInfoFile() = 0;
    virtual bool removeWiFiInfoFile() = 0;
    // The settings dictionary as read; true when the file was written.
    virtual bool saveWiFiInfoFile(const Value& settings, bool debugNetKeyFlg) = 0;
};

class QVWiFiInfoOfMac {
public:
    explicit QVWiFiInfoOfMac(std::shared_ptr<wlan::WlanBackend> backend);

    // The first service in the system's order that is wireless, names its
    // interface and whose link is up: its interface and service are kept.
    // False when there is none (the kept names stay as they were).
    bool setEnableWiFiNetworkDeviceNameAndServiceName();
    bool isWiFiEnable() { return setEnableWiFiNetworkDeviceNameAndServiceName(); }

    // The name to give the machine for the network `targetSSID` that
    // interface `ifname` is on: the name itself on channels 1 to 13, else
    // the first candidate name seen there; none when the interface is no
    // station or access point, or nothing is seen.
    std::optional<std::string> validNetworkSSIDWithNetworkDeviceName(const std::string& ifname,
                                                                     const std::string& targetSSID);
    // Names the same access point may use on 2.4 GHz, the name itself first.
    static std::vector<std::string> similarSSIDArrayWith(const std::string& ssid);
    std::optional<std::string> serchNetworkSSIDWithSSIDArray(const std::vector<std::string>& candidates,
                                                             const std::string& wlanInterface);
    static bool isValidCommunicationZoneWithChannel(int channel) { return channel >= 1 && channel <= 13; }

    // Whether the WPA access point `bssid` of that name offers AES.
    bool isAESEncryptionWithWPAApSSID(const std::string& ssid, const std::string& bssid);
    // The stored key of the interface's current network.
    std::optional<std::string> getPasswordWithNetworkDeviceName(const std::string& ifname);
    // The service's IPv4 configuration is DHCP, INFORM or manual.
    bool isIPConfigrationValidWithNetworkServiceName(const std::string& service);

    static Value getWiFiInfoDictonaryWithInformations(const std::optional<std::string>& ssid,
                                                      const std::optional<std::string>& networkKey,
                                                      const std::optional<std::string>& authenticationType,
                                                      const std::optional<std::string>& encryptionType);
    // By the interface's security; kept in gotWiFiInfoDict (none on failure).
    Value getWiFiInfoDictonaryWithNetworkDeviceName(const std::string& ifname, const std::string& netwrokServiceName,
                                                    const std::string& targetSSID, const std::string& targetBSSID);
    // The same, returned with "SSID" set to `replaceSSID`; gotWiFiInfoDict
    // keeps the current name.
    Value getWiFiInfoDictonaryWithNetworkDeviceName(const std::string& ifname, const std::string& netwrokServiceName,
                                                    const std::string& targetSSID, const std::string& targetBSSID,
                                                    const std::string& replaceSSID);

    // For the wireless-settings file, and for the automatic setup (which
    // also needs a usable IPv4 method); none when the settings cannot be read.
    Value getWiFiInformationForKTRV();
    Value getWiFiInformationForWLANAssistant();

    std::vector<std::string> getDynamicStoreNetServiceOrder();
    std::optional<std::string> getDynamicStoreAirPortDeviceNameWithNetService(const std::string& service);
    bool getDynamicStoreLinkFlagWithNetworkDeviceName(const std::string& ifname);

    // A text of lower-case hexadecimal digits, fewer than 8; else -1.
    static int intValueWithHexString(std::string_view text);

    const std::optional<std::string>& targetNetworkDeviceName() const { return targetNetworkDeviceName_; }
    void setTargetNetworkDeviceName(std::optional<std::string> v) { targetNetworkDeviceName_ = std::move(v); }
    const std::optional<std::string>& targetNetworkServiceName() const { return targetNetworkServiceName_; }
    void setTargetNetworkServiceName(std::optional<std::string> v) { targetNetworkServiceName_ = std::move(v); }
    const Value& gotWiFiInfoDict() const { return gotWiFiInfoDict_; }
    void setGotWiFiInfoDict(Value v) { gotWiFiInfoDict_ = std::move(v); }

    wlan::WlanBackend& backend() { return *backend_; }

private:
    Value readSettings(bool forAssistant);

    std::shared_ptr<wlan::WlanBackend> backend_;
    std::optional<std::string> targetNetworkDeviceName_;
    std::optional<std::string> targetNetworkServiceName_;
    Value gotWiFiInfoDict_;
};

class QVWiFiInfoOfAP {
public:
    // None without a configuration.
    static std::shared_ptr<QVWiFiInfoOfAP> initWirelessWizInfo(const std::optional<QVWiFiInfoConfig>& config);
    explicit QVWiFiInfoOfAP(QVWiFiInfoConfig config) : config_(std::move(config)) {}

    void getWiFiInfoFromAP() { launchAPChecker(); }
    // Runs the checker (no arguments) and waits for it, when the settings
    // file and the checker are both named and the checker exists; its exit
    // status is not used.
    void launchAPChecker();
    static std::optional<std::string> escapeSpaceChar(const std::optional<std::string>& text);

    const QVWiFiInfoConfig& wirelessWizInfo() const { return config_; }

private:
    QVWiFiInfoConfig config_;
};

class QVWiFiInfoController {
public:
    // None without a configuration or when a part cannot be made (no file
    // writer, no wireless backend). A null backend means openWlan().
    static std::shared_ptr<QVWiFiInfoController> initWithWirelessWizInfo(
        const std::optional<QVWiFiInfoConfig>& config, std::shared_ptr<QVWiFiInfoFileWriter> wifiInfoFile,
        std::shared_ptr<wlan::WlanBackend> backend = nullptr);

    // The settings for the automatic setup, or none.
    Value getWiFiSettingsForNJU();
    // Writes the wireless-settings file for the USB tool (or lets the
    // checker tool write it); true when a file exists afterwards.
    bool getWiFiSettingsForKTRV(bool debugNetKeyFlg);
    bool isWiFiOfMacEnable() { return wifiInfoOfMac_->setEnableWiFiNetworkDeviceNameAndServiceName(); }

    const std::shared_ptr<QVWiFiInfoOfMac>& wifiInfoOfMac() const { return wifiInfoOfMac_; }
    void setWifiInfoOfMac(std::shared_ptr<QVWiFiInfoOfMac> v) {
        if (v) wifiInfoOfMac_ = std::move(v);
    }
    const std::shared_ptr<QVWiFiInfoOfAP>& wifiInfoOfAP() const { return wifiInfoOfAP_; }
    void setWifiInfoOfAP(std::shared_ptr<QVWiFiInfoOfAP> v) {
        if (v) wifiInfoOfAP_ = std::move(v);
    }
    const std::shared_ptr<QVWiFiInfoFileWriter>& wifiInfoFile() const { return wifiInfoFile_; }

private:
    std::shared_ptr<QVWiFiInfoOfMac> wifiInfoOfMac_;
    std::shared_ptr<QVWiFiInfoOfAP> wifiInfoOfAP_;
    std::shared_ptr<QVWiFiInfoFileWriter> wifiInfoFile_;
};

}  // namespace qv::airwizard
