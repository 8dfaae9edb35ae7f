#pragma once
// The hand-off file from the launcher to the setup wizard, the launcher's
// package-selection file, and test mode.
//
//   hand-off file           <user Caches>/<vendor>/com.<vendor lower>.instmodel.plist
//   package-selection file  <computer Caches>/<vendor>/com.<vendor lower>.installpkginfo.plist
//   test-mode marker        <user Preferences>/QuorvelTest (a folder)
//
// <vendor> is the media's "VenderName" without blanks; a name that is no
// plain file name counts as missing (empty).

#include "qv/Value.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

namespace instmodel_key {
inline constexpr const char* kModel = "Model";
inline constexpr const char* kInterface = "Interface";
inline constexpr const char* kDevice = "QVDevice";
}  // namespace instmodel_key

namespace pkginfo_key {
inline constexpr const char* kQuorvelOnline = "PKG_QuorvelOnline";
inline constexpr const char* kVerrow = "PKG_Verrow";
inline constexpr const char* kMosaifont = "PKG_Mosaifont";
inline constexpr const char* kSVUtility = "PKG_SVUtility";
inline constexpr const char* kFarset = "PKG_Farset";
}  // namespace pkginfo_key

// The vendor folder name from a "VenderName" text: blanks removed; "" when
// the text is missing or the result is no plain name.
std::string vendorFolderName(const Value* venderName);

// The launcher's side.
class QVWLCPkgInfo {
public:
    // Creates the folder when missing: mode 01777 (every user's launcher
    // writes and removes its file), never through a symbolic link; an
    // existing folder keeps its mode.
    static std::filesystem::path installPKGInfoURL(std::string_view vendor);
    // Creates the folder with its parents (default permissions).
    static std::filesystem::path instmodelPlistURL(std::string_view vendor);

    // The same files, named without creating anything.
    static std::filesystem::path installPKGInfoPath(std::string_view vendor);
    static std::filesystem::path instmodelPlistPath(std::string_view vendor);
    // Removes a stale hand-off and package-selection file where they exist;
    // a missing folder stays missing. Errors are ignored.
    static void removeStaleFiles(std::string_view vendor);

    // Atomic writes (temp file and rename). The package-selection file is
    // refused when its folder is a symbolic link or no folder.
    static bool writeInstallPKGInfo(std::string_view vendor, const Value& info);
    static bool writeInstmodelPlist(std::string_view vendor, const Value& contents);

    QVWLCPkgInfo() = default;

    // The five booleans, from the media's launcher summaries and the locale.
    Value getPakageInfo();
    // The same from summaries given by the caller (cdInfo: launcher CD
    // summary; model summaries come from QVWLCModel::initWithName).
    Value getPakageInfo(const Value& cdInfo);

    static bool feltrixByRegion();
    static bool verrowByRegion();
    static bool mosaifontByRegion();

    const Value& cdInfo() const { return _cdInfo; }

private:
    Value _cdInfo;
};

// The setup wizard's side.
class QVInstModel {
public:
    QVInstModel() = delete;

    // From the common information list of the running application.
    static std::string getPlistVenderName();
    static std::filesystem::path instmodelPlistURL();
    static bool isExistsInstmodelFile();
    // "Model" and "Interface" always (texts), "QVDevice" when the file holds one.
    static Value initWithInstmodel();
    static Value initWithInstmodel(const std::filesystem::path& file);
    // The hand-off form of the device record.
    static Value changeQVInstModelToQVDevice(const Value& instModel);
};

class QVTestControllerClient {
public:
    QVTestControllerClient() = delete;

    static bool isTesting();
    // None when the user's Library folder cannot be named.
    static std::optional<std::filesystem::path> testResourceDirectoryPath();
    static bool isExistPreferencesDirectory();
    // For a marker path given by the caller; none logs the failure and is false.
    static bool isExistPreferencesDirectory(const std::optional<std::filesystem::path>& marker);

    // "%@ [Test Mode]" filled with the title in test mode, else the title.
    static std::string windowTitle(std::string_view title, bool testing);
    static std::string windowTitle(std::string_view title);
};

}  // namespace qv
