#include "qv/cablewise/KTRVRecords.h"

namespace qv::cablewise {

void KTRVSettingInfo::cleanUserSettingsWithFlag(std::uint32_t flag) {
    KTRVUserSettings& u = *userSettings;
    if (flag & 1) u.userKey.clear();
    if (flag & 2) {
        u.serverID.clear();
        u.clientCerIndex = -1;
        u.serverCertificate = -1;
    }
    if (flag & 4) u.userID.clear();
    if (flag & 8) {
        u.encryption = u.authentication = u.innerAuthentication = u.channel = 0;
        u.ssid.clear();
        u.networkKey.clear();
        u.IPAddress.clear();
        u.subnetMask.clear();
        u.gateway.clear();
        u.isStaticIP = false;
    }
    if (flag & 16) {
        isAdvanced = isSimpleWiz = false;
        u.isEncMixedMode = false;
        u.wlanMode = u.wlanCommMode = 0;
        errCode = 0;
        u.wepKeySize = u.wepKeyType = 0;
    }
}

}  // namespace qv::cablewise
