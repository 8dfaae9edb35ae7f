#pragma once
// Where the installer media keeps the driver package, the setup wizard and
// the wireless LAN setup wizard, and which system versions it supports; read
// once from the common information list when the launcher starts.

#include "qv/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::welcomer {

class QVInstallerInfo {
public:
    // "<folder holding the launcher>/" + path; a missing path gives the folder.
    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);

    // Reads the media's common list; the running version (for the package
    // names kept per version) from /etc/os-release.
    QVInstallerInfo();
    // The same with the running version's parts given ("12", "04").
    explicit QVInstallerInfo(std::vector<std::string> systemVersion);

    // `commonInfo` none: no list was read. Fills the fields in this order:
    // wireless wizard, version range, package, setup wizard.
    void setCDCommonInfoValue(const Value& commonInfo);
    void loadWLANToolURL(const Value& commonInfo);
    void loadSupportSystem(const Value& commonInfo);
    void loadPkgURL(const Value& commonInfo);
    void loadOnboarderURL(const Value& commonInfo);

    const std::optional<std::filesystem::path>& pkgURL() const { return mPkgURL; }
    const std::optional<std::filesystem::path>& WLANtoolURL() const { return mWLANToolURL; }
    const std::optional<std::filesystem::path>& onboarderURL() const { return mOnboarderURL; }
    // {"Major", "Minor", "BugFix"}: the media's dictionary, else all "0".
    const Value& supportSystemMin() const { return mSystemMin; }
    const Value& supportSystemMax() const { return mSystemMax; }

private:
    // "PkgInfo" with "PkgName"/"PkgLocation", or "InstallSetupInfo" with
    // "APPName"/"APPLocation".
    std::optional<std::filesystem::path> locate(const Value& commonInfo, std::string_view infoKey,
                                                std::string_view nameKey, std::string_view locationKey) const;

    std::vector<std::string> mSystemVersion;
    std::optional<std::filesystem::path> mPkgURL;
    std::optional<std::filesystem::path> mWLANToolURL;
    std::optional<std::filesystem::path> mOnboarderURL;
    Value mSystemMin;
    Value mSystemMax;
};

}  // namespace qv::welcomer
