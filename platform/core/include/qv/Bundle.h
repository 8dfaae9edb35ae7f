#pragma once
// A bundle folder: X.app, X.bundle or X.plugin holding
//   Contents/Info.plist          the information dictionary
//   Contents/MacOS/              the executable
//   Contents/Resources/          resources, and <lang>.lproj folders with
//                                localized resources and .strings tables

#include "qv/Strings.h"
#include "qv/Value.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Bundle {
    struct Private {};

public:
    // Null when `path` has no Contents folder or its Info.plist is not a
    // readable dict. A bundle without Info.plist has an empty dictionary.
    static std::shared_ptr<Bundle> open(const std::filesystem::path& path);

    // The nearest bundle around an executable: walks up to a folder named
    // Contents whose parent is a bundle (it has Contents/Info.plist, or its
    // name ends in .app, .bundle or .plugin). Null when there is none.
    static std::shared_ptr<Bundle> bundleContaining(const std::filesystem::path& executablePath);

    // The bundle around the running executable, or null when it sits in
    // none. Found once and kept.
    static std::shared_ptr<Bundle> mainBundle();
    // Makes mainBundle() open `path` instead (nullopt: find it again).
    static void setMainBundlePathForTesting(std::optional<std::filesystem::path> path);

    const std::filesystem::path& bundlePath() const { return path_; }
    std::filesystem::path contentsPath() const { return path_ / "Contents"; }
    std::filesystem::path resourcePath() const { return path_ / "Contents" / "Resources"; }

    const Value& infoDictionary() const { return info_; }
    const Value& objectForInfoKey(std::string_view key) const { return info_[key]; }
    // CFBundleIdentifier, "" when missing.
    std::string identifier() const { return info_.getString("CFBundleIdentifier"); }
    // CFBundleDevelopmentRegion, "en" when missing.
    std::string developmentRegion() const;
    // Names of the .lproj folders in Resources, without the suffix, sorted.
    const std::vector<std::string>& localizations() const { return localizations_; }

    // `name` (with "." and `ext` appended when `ext` is not empty) in
    // Resources[/subdir]: first in the .lproj folders in the order
    // Locale::localizationOrder gives for the preferred languages, then in
    // Resources itself. `subdir` may have several components; none of them,
    // nor `name`, may be "." or "..". nullopt when not found.
    std::optional<std::filesystem::path> pathForResource(std::string_view name, std::string_view ext = {},
                                                         std::string_view subdir = {}) const;

    // The text for `key` from <lang>.lproj/<table>.strings, trying the
    // localizations in the order above (a table missing the key passes to
    // the next); else `defaultValue`, or `key` when that is empty.
    std::string localizedString(std::string_view key, std::string_view defaultValue = {},
                                std::string_view table = "Localizable") const;

    Bundle(Private, std::filesystem::path path, Value info, std::vector<std::string> localizations);

private:
    std::vector<std::string> localizationOrder() const;
    const StringTable* stringTable(const std::string& localization, std::string_view table) const;

    std::filesystem::path path_;
    Value info_;
    std::vector<std::string> localizations_;

    mutable std::mutex tablesMutex_;
    // Tables read so far, by "<localization>/<table>"; nullopt for a table
    // that is missing or malformed.
    mutable std::map<std::string, std::optional<StringTable>, std::less<>> tables_;
};

}  // namespace qv
