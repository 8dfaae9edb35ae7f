#pragma once

#include "qvtest/TempDir.h"
// A throw-away installer media tree for tests: the launcher at the root, the
// setup wizard in "MacPkg", the common, CD and model property lists and the
// message bundle in two languages (English as UTF-8, Japanese as UTF-16 with
// byte-order mark). Edit the lists, add models and messages, then write().
//
//   <root>/Welcomer.app/Contents/Info.plist            CommonResourcePath
//   <root>/MacPkg/Onboarder.app/Contents/Info.plist    CommonResourcePath
//   <root>/MacResources/CDCommonInfo.plist             common information list
//   <root>/MacResources/CDInfo.plist                   CD information list
//   <root>/MacResources/ModelInfo.plist                model information list
//   <root>/MacResources/CDCommonMessage.bundle/Contents/Resources/<lang>.lproj/Localizable.strings

#include "qv/Value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

namespace media {
inline constexpr const char* kLauncher = "Welcomer.app";
inline constexpr const char* kWizard = "MacPkg/Onboarder.app";
inline constexpr const char* kCommonInfo = "MacResources/CDCommonInfo.plist";
inline constexpr const char* kCDInfo = "MacResources/CDInfo.plist";
inline constexpr const char* kModelInfo = "MacResources/ModelInfo.plist";
inline constexpr const char* kMessageBundle = "MacResources/CDCommonMessage.bundle";
}  // namespace media

struct ModelSpec {
    bool usb = true;
    bool wiredLAN = false;
    bool wirelessLAN = false;
    bool bluetooth = false;
    std::string type = "PRT";  // empty: no "Type" entry
    std::string qscID;         // empty: no "QSCID" entry
    // Names set true in "SupportAPP" ("Verrow", "Leafdesk", ...).
    std::vector<std::string> supportApps;
};

enum class StringsEncoding { Utf8, Utf16LE, Utf16BE };

class InstallerMedia {
public:
    // In a private temp folder, removed with the object.
    InstallerMedia();
    // At `root` (created when missing), which the caller keeps.
    explicit InstallerMedia(std::filesystem::path root);
    ~InstallerMedia();
    InstallerMedia(const InstallerMedia&) = delete;
    InstallerMedia& operator=(const InstallerMedia&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path path(std::string_view relative) const { return root_ / relative; }
    std::filesystem::path launcherPath() const { return path(media::kLauncher); }
    std::filesystem::path wizardPath() const { return path(media::kWizard); }

    // The lists as write() stores them. A none is not written at all (a file
    // written earlier stays; removeItem takes it away), so a test can put a
    // malformed list in its place with writeFile.
    qv::Value& commonInfo() { return common_; }
    qv::Value& cdInfo() { return cd_; }
    qv::Value& modelInfo() { return models_; }
    // Info.plist of the launcher and of the wizard.
    qv::Value& launcherInfo() { return launcherInfo_; }
    qv::Value& wizardInfo() { return wizardInfo_; }

    // Adds the model to CD "ContainedModel" and to the model list's "Model".
    InstallerMedia& addModel(const std::string& name, const ModelSpec& spec = {});
    // Puts the model in the model list only.
    InstallerMedia& addModelInfo(const std::string& name, const ModelSpec& spec = {});

    // Message tables by localization folder name ("en", "ja", "Japanese").
    // "en" (UTF-8) and "ja" (UTF-16 LE with BOM) start with a few button texts.
    InstallerMedia& setMessage(const std::string& localization, const std::string& key, const std::string& text);
    InstallerMedia& setMessagesEncoding(const std::string& localization, StringsEncoding encoding);
    // No message bundle at all.
    InstallerMedia& withoutMessageBundle();

    // "QvGenuine.plist" among both applications' resources.
    InstallerMedia& setGenuineMapping(qv::Value mapping);

    // Writes the whole tree (again); throws std::runtime_error on failure.
    void write();
    // Raw bytes at a media-relative path, such as a malformed list.
    void writeFile(std::string_view relative, std::string_view bytes) const;
    void removeItem(std::string_view relative) const;

private:
    explicit InstallerMedia(std::unique_ptr<TempDir> own);

    std::unique_ptr<TempDir> own_;  // the private folder, when it is one
    std::filesystem::path root_;
    qv::Value common_, cd_, models_, launcherInfo_, wizardInfo_;
    std::optional<qv::Value> genuine_;
    bool messageBundle_ = true;
    std::map<std::string, std::map<std::string, std::string>> messages_;
    std::map<std::string, StringsEncoding> encodings_;
};

// A ".strings" table of `entries` in the given encoding (UTF-16 with BOM).
std::string stringsFile(const std::map<std::string, std::string>& entries, StringsEncoding encoding);

// Makes the bundle at `path` the running application for one scope. The
// bundle and its Info.plist are read at their first use in the scope: after
// changing an application's Info.plist, start a new scope (end the old one
// first, or its end undoes the new one).
class ScopedMainBundle {
public:
    explicit ScopedMainBundle(const std::filesystem::path& path);
    ~ScopedMainBundle();
    ScopedMainBundle(const ScopedMainBundle&) = delete;
    ScopedMainBundle& operator=(const ScopedMainBundle&) = delete;
};

// Sets (nullopt: unsets) one environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// The user's current locale (LC_ALL) and preferred languages for one scope.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& identifier);
    ~ScopedLocale();
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    ScopedEnv lcAll_;
};

// A fresh folder under the temp folder, removed with the object.
using TempFolder = TempDir;

}  // namespace qvtest
