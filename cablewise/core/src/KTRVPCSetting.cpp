#include "qv/cablewise/KTRVPCSetting.h"

#include "qv/Settings.h"
#include "qv/cablewise/KTRVTranslate.h"

#include <pugixml.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <optional>

namespace qv::cablewise {

namespace {

bool allASCII(std::string_view s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

bool allHex(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

// The folder, opened without following a link, when it is this user's own
// and nobody else may enter it; -1 otherwise.
int openOwnFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 07777) != 0700) {
        ::close(fd);
        return -1;
    }
    return fd;
}

std::optional<std::string> readFileText(const std::filesystem::path& folder) {
    const int dir = openOwnFolder(folder);
    if (dir < 0) return std::nullopt;
    const int fd = ::openat(dir, kKTRVPCSettingFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    ::close(dir);
    if (fd < 0) return std::nullopt;
    std::optional<std::string> text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && std::size_t(st.st_size) <= kKTRVPCSettingMaxSize) {
        std::string data;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                data.clear();
                break;
            }
            if (n == 0) {
                text = std::move(data);
                break;
            }
            data.append(buffer, std::size_t(n));
            if (data.size() > kKTRVPCSettingMaxSize) break;
        }
    }
    ::close(fd);
    return text;
}

}  // namespace

std::filesystem::path KTRVPCSettingFolder() {
    const Value v =
        Settings::get(kKTRVWiFiInfoSettingsIdentifier, kKTRVPCSettingFolderKey, Value(kKTRVPCSettingFolderDefault));
    std::string folder = v.asString(kKTRVPCSettingFolderDefault);
    if (folder.empty() || folder.front() != '/') folder = kKTRVPCSettingFolderDefault;
    return folder;
}

bool isValidSSID(std::string_view ssid) { return !ssid.empty() && ssid.size() <= 64 && allASCII(ssid); }

bool isValidWepKey(std::string_view key) {
    if ((key.size() == 5 || key.size() == 13) && allASCII(key)) return true;
    return (key.size() == 10 || key.size() == 26) && allHex(key);
}

bool isValidPassphrase(std::string_view key) {
    if (key.size() >= 8 && key.size() <= 63 && allASCII(key)) return true;
    return key.size() == 64 && allHex(key);
}

bool isValidWlanSetting(const KTRVUserSettings& u) {
    if (!isValidSSID(u.ssid)) return false;
    if (u.encryption == kKTRVEncWEP && (u.authentication == kKTRVAuthOpen || u.authentication == kKTRVAuthShared))
        return isValidWepKey(u.networkKey);
    if ((u.encryption == kKTRVEncTKIP || u.encryption == kKTRVEncAES) && u.authentication == kKTRVAuthPreSharedKey)
        return isValidPassphrase(u.networkKey);
    return true;
}

int wepKeySizeOfKey(std::string_view key) {
    if (key.size() == 5 || key.size() == 10) return 1;
    if (key.size() == 13 || key.size() == 26) return 2;
    return 0;
}

int wepKeyTypeOfKey(std::string_view key) {
    if (key.size() == 5 || key.size() == 13) return 2;
    if (key.size() == 10 || key.size() == 26) return 1;
    return 0;
}

bool readPCSettingText(std::string_view text, KTRVSettingInfo& info) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_ws_pcdata)) return false;
    const pugi::xml_node root = doc.document_element();
    if (!root) return false;
    const pugi::xml_node encryption = root.child("Encryption");
    const pugi::xml_node authentication = root.child("Authentication");
    const pugi::xml_node keyMaterial = root.child("KeyMaterial");
    const pugi::xml_node ssid = root.child("SSID");
    if (!encryption || !authentication || !keyMaterial || !ssid) return false;

    // Everything goes into a scratch copy first: a file that fails at any
    // step must leave the run's record as it was.
    KTRVUserSettings u = *info.userSettings;
    const std::string enc = encryption.text().get();
    if (enc == "none")
        u.encryption = kKTRVEncNone;
    else if (enc == "WEP")
        u.encryption = kKTRVEncWEP;
    else if (enc == "TKIP")
        u.encryption = kKTRVEncTKIP;
    else if (enc == "AES")
        u.encryption = kKTRVEncAES;
    else if (enc == "TKIP/AES") {
        u.encryption = kKTRVEncAES;
        u.isEncMixedMode = true;
    } else {
        return false;
    }
    const std::string auth = authentication.text().get();
    if (auth == "open")
        u.authentication = kKTRVAuthOpen;
    else if (auth == "shared")
        u.authentication = kKTRVAuthShared;
    else if (auth == "WPAWPA2")
        u.authentication = kKTRVAuthPreSharedKey;
    else
        return false;

    auto key = KTRVTranslate::translateNetworkKey(keyMaterial.text().get(), 0);
    if (!key) return false;
    u.networkKey = std::move(*key);

    std::string name = ssid.text().get();
    if (name.empty()) {
        // An element the parser left empty: its raw characters.
        const std::string_view open = "<SSID>", close = "</SSID>";
        const auto b = text.find(open);
        const auto e = b == std::string_view::npos ? b : text.find(close, b + open.size());
        if (b != std::string_view::npos && e != std::string_view::npos)
            name = std::string(text.substr(b + open.size(), e - b - open.size()));
    }
    u.ssid = std::move(name);

    if (!isValidWlanSetting(u)) return false;
    if (u.encryption == kKTRVEncWEP) {
        u.wepKeySize = wepKeySizeOfKey(u.networkKey);
        u.wepKeyType = wepKeyTypeOfKey(u.networkKey);
    }
    *info.userSettings = std::move(u);
    return true;
}

bool readPCSetting(const std::filesystem::path& folder, KTRVSettingInfo& info) {
    const auto text = readFileText(folder);
    if (!text) return false;
    return readPCSettingText(*text, info);
}

bool removePCSetting(const std::filesystem::path& folder) {
    const int dir = openOwnFolder(folder);
    if (dir < 0) return false;
    const int r = ::unlinkat(dir, kKTRVPCSettingFileName, 0);
    const int err = errno;
    ::close(dir);
    return r == 0 || err == ENOENT;
}

}  // namespace qv::cablewise
