#pragma once
// The user's locale and preferred languages, and the choice of a bundle's
// localization folder for them.
//
// Identifiers are normalized to language[_Script][_REGION]: "de_DE.UTF-8",
// "de-de" and "de_DE@euro" all become "de_DE"; "zh-Hant-TW" becomes
// "zh_Hant_TW"; "C", "POSIX" and "" mean "en_US".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

class Locale {
public:
    // The locale from LC_ALL, LC_MESSAGES, LANG (the first set and not
    // empty), else "en_US". LANGUAGE is a list of languages, not a locale,
    // and does not count here.
    static std::string current();

    // Most preferred first. Each identifier is followed by its fallback
    // without region (with the script kept, which Chinese needs):
    // "ja_JP" -> {"ja_JP", "ja"}, "zh_TW" -> {"zh_TW", "zh_Hant"}; no entry
    // twice. Taken from the override when one is set, else from the
    // colon-separated LANGUAGE followed by current().
    static std::vector<std::string> preferredLanguages();

    // Process-wide; takes precedence over the environment. Entries are
    // normalized like the environment's, invalid ones dropped; an empty
    // list removes the override.
    static void setPreferredLanguages(std::vector<std::string> languages);

    // "" when `name` is no identifier at all.
    static std::string normalize(std::string_view name);

    // Orders the localization folders of a bundle (names without ".lproj",
    // ISO like "ja", "zh_CN", "pt-BR" or old English like "Japanese") for
    // the preferred languages: for each preferred language the best
    // folder for it (same region, then none, then another region; never a
    // Chinese folder of the other script), then the development region,
    // "en" and "Base" as fallbacks. Folders matching nothing are left out.
    static std::vector<std::string> localizationOrder(const std::vector<std::string>& available,
                                                      const std::vector<std::string>& preferred,
                                                      std::string_view developmentRegion = "en");

    // The first of localizationOrder, nullopt when nothing matches.
    static std::optional<std::string> matchLocalization(const std::vector<std::string>& available,
                                                        const std::vector<std::string>& preferred,
                                                        std::string_view developmentRegion = "en");
};

}  // namespace qv
