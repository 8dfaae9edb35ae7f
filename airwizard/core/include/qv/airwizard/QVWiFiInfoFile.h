#pragma once
// The wireless-settings file the wizard leaves for the USB wireless setup
// tool: "/tmp/QV/apsetting.xml", an XML document under "APSetting" with the
// network's "SSID", "Authentication", "Encryption" and the scrambled
// "KeyMaterial".
//
// The tool reads only that path, so no other is taken. Its folder sits in
// a folder every user can write to, so it must be a real folder (no link)
// owned by this user, mode 0700 (made so when missing); the file is written
// to a fresh temporary file beside it (O_EXCL|O_NOFOLLOW, mode 0600) and
// renamed over the old one. Nothing here logs; the key never leaves the
// file.
//
// It is the settings reader's file writer (QVWiFiInfoFileWriter).
//
// `root` places the absolute path under another folder: tests pass a
// temporary folder; the wizard passes none, so the file is the tool's.
// The folder, as the tool's, is the setting kWiFiInfoFolderKey when that
// is an absolute path (under the root too).

#include "qv/Value.h"
#include "qv/airwizard/QVNetKeyEncryption.h"
#include "qv/airwizard/QVWiFiInfoController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qv::airwizard {

inline constexpr const char* kQVWiFiInfoFilePath = "/tmp/QV/apsetting.xml";
// In the settings kWiFiInfoSettingsIdentifier, as the tool reads it.
inline constexpr const char* kWiFiInfoFolderKey = "WiFiInfoFolder";

class QVWiFiInfoFile final : public QVWiFiInfoFileWriter {
public:
    // The settings dictionary's key entry: the key in plain, scrambled here.
    static constexpr const char* kKeyMaterialKey = "KeyMaterial";

    // None without a path, for any path but kQVWiFiInfoFilePath, or for a
    // root that is not absolute.
    static std::shared_ptr<QVWiFiInfoFile> initWithWiFiInfoPath(const std::optional<std::string>& path,
                                                                const std::filesystem::path& root = "/");

    const std::string& wifiInfoPath() const { return mWiFiInfoPath; }
    // False, and the path unchanged, for a path that is refused.
    bool setWiFiInfoPath(const std::optional<std::string>& path);
    // Where the file is on disk: its folder (the path's or the setting's)
    // under the root.
    std::filesystem::path fileSystemPath() const;

    // True when anything is at the path.
    bool checkExistWiFiInfoFile() override;
    // True when nothing is there or the file was removed. The folder is
    // checked as for writing: a linked or foreign folder is not touched
    // (false). The wizard calls it when it ends, so no key stays behind.
    bool removeWiFiInfoFile() override;
    // True when nothing is at `path` or it was removed (a link itself, never
    // its target; a folder is not removed).
    static bool removeFile(const std::string& path);

    // Removes the old file, scrambles the key, writes the document; true
    // when the file was written. The debug flag changes nothing.
    bool saveWiFiInfoFile(const Value& settings, bool debugNetKeyFlg) override;
    // Makes the folder (and missing folders above it, 0700) and writes
    // `data` as the file at `path` (replacing one there); true when written.
    static bool writeFile(const std::string& data, const std::filesystem::path& path);

private:
    QVWiFiInfoFile(std::string path, std::filesystem::path root)
        : mWiFiInfoPath(std::move(path)), mRoot(std::move(root)) {}
    static bool acceptedPath(const std::optional<std::string>& path);

    std::string mWiFiInfoPath;
    std::filesystem::path mRoot;
};

}  // namespace qv::airwizard
