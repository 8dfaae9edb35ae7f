#pragma once
// The computer's wireless-settings file, written by the wireless LAN setup
// wizard: where it lies, whether it can be used, and the settings it holds.

#include "qv/cablewise/KTRVRecords.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace qv::cablewise {

inline constexpr const char* kKTRVPCSettingFileName = "apsetting.xml";
inline constexpr const char* kKTRVPCSettingFolderDefault = "/tmp/QV";
// The folder is a setting (identifier com.ZLT.apsetting, key
// "WiFiInfoFolder") so that tests and the wizard's tests can move it.
inline constexpr const char* kKTRVPCSettingFolderKey = "WiFiInfoFolder";
// Larger files are not read.
inline constexpr std::size_t kKTRVPCSettingMaxSize = 64 * 1024;

// The folder that holds the file.
std::filesystem::path KTRVPCSettingFolder();

// The validity rules of a wireless setting read from the file.
bool isValidSSID(std::string_view ssid);
bool isValidWepKey(std::string_view key);
bool isValidPassphrase(std::string_view key);
bool isValidWlanSetting(const KTRVUserSettings& settings);

// WEP key size and type by the key's length (1/2 and 1/2, 0 otherwise).
int wepKeySizeOfKey(std::string_view key);
int wepKeyTypeOfKey(std::string_view key);

// Reads <folder>/apsetting.xml. Only a regular file, not reached through a
// link, in a folder of this user's own with mode 0700, is read. The shared
// record takes the file's settings only when the whole file is usable; an
// unusable file leaves it as it was. True when usable.
bool readPCSetting(const std::filesystem::path& folder, KTRVSettingInfo& info);
// The same from the file's text.
bool readPCSettingText(std::string_view text, KTRVSettingInfo& info);

// Deletes <folder>/apsetting.xml, under the same rules for the folder. True
// when nothing is left there.
bool removePCSetting(const std::filesystem::path& folder);

}  // namespace qv::cablewise
