#pragma once
// The records the tool's pages fill and the setting conversation reads:
// what the machine can do (from the last scan), the settings to write, and
// the run's one shared record with the flags of the page flow.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv::cablewise {

// Authentication methods (also the bit positions, from 1, of the machine's
// mask), encryption methods and inner authentication methods.
enum KTRVAuthentication : std::int32_t {
    kKTRVAuthOpen = 1,
    kKTRVAuthShared = 2,
    kKTRVAuthPreSharedKey = 3,
    // The enterprise methods: 7 user ID and password; 13, 15 and 16 also an
    // inner method and the server check; 17 a client certificate.
    kKTRVAuthEnterprise7 = 7,
    kKTRVAuthEnterprise13 = 13,
    kKTRVAuthEnterprise15 = 15,
    kKTRVAuthEnterprise16 = 16,
    kKTRVAuthEnterprise17 = 17,
};
enum KTRVEncryption : std::int32_t {
    kKTRVEncNone = 1,
    kKTRVEncWEP = 2,
    kKTRVEncTKIP = 3,
    kKTRVEncAES = 4,
};
// Mask bits of the enterprise methods.
inline constexpr std::int64_t kKTRVEnterpriseAuthMask = 0x40 | 0x1000 | 0x4000 | 0x8000 | 0x10000;

struct KTRVDeviceInfo {
    std::string supportChannel;
    std::string supportAuth;
    std::string supportWLanMode;
    std::string macAddress;
    std::vector<std::string> clientIndexs;
    std::vector<std::string> clientNames;
    std::int64_t CACerNum = 0;
    std::int64_t deviceCerNum = 0;
};

struct KTRVUserSettings {
    std::string ssid;
    std::string networkKey;
    std::string userID;
    std::string userKey;
    std::string serverID;
    std::string IPAddress;
    std::string subnetMask;
    std::string gateway;
    std::int32_t wlanCommMode = 0;
    std::int32_t channel = 0;
    std::int32_t wlanMode = 0;
    std::int32_t authentication = 0;
    std::int32_t innerAuthentication = 0;
    std::int32_t encryption = 0;
    std::int32_t clientCerIndex = -1;
    std::int32_t serverCertificate = -1;
    std::int32_t wepKeySize = 0;
    std::int32_t wepKeyType = 0;
    bool isStaticIP = false;
    bool isEncMixedMode = false;
};

struct KTRVSettingInfo {
    std::shared_ptr<KTRVDeviceInfo> deviceInfo = std::make_shared<KTRVDeviceInfo>();
    std::shared_ptr<KTRVUserSettings> userSettings = std::make_shared<KTRVUserSettings>();
    std::int32_t errCode = 0;
    bool isAdvanced = false;
    bool isSimpleWiz = false;
    bool isUsePCSetting = false;
    bool isRefresh = true;
    bool isCheckFile = true;
    bool isFrom202 = false;

    // Each bit of `flag` resets its group (1 password; 2 server ID and
    // certificate choices; 4 user ID; 8 network, methods and address; 16
    // flow flags, modes, report code and WEP form). The device record is
    // never cleaned.
    void cleanUserSettingsWithFlag(std::uint32_t flag);
};

}  // namespace qv::cablewise
