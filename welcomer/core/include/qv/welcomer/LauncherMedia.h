#pragma once
// The launcher's own forms of the media readers. The launcher lies at the
// media root, so every media path (the message bundle's included) takes the
// MediaRoot form.

#include "qv/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv::welcomer {

// Makes CommonMessage resolve against the folder that holds the launcher.
// The launcher calls it once at start, before any text is looked up.
void useLauncherMediaPaths();

// The common information list named by the launcher's "CommonResourcePath";
// none when it is missing, leaves the media or is no readable dictionary.
Value readCommonInfo();
// The list at the media-relative path held by `entry` (a string that stays
// on the media); none otherwise.
Value readMediaList(const Value* entry);

// A text of the media's message bundle, `value` when it has none.
std::string localized(std::string_view key, std::string_view value);
// Where no default is named, the key is its own default.
inline std::string localized(std::string_view key) { return localized(key, key); }

// The launcher's CD reader: the library's launcher CD summary plus
// "CD Model Type", and the vendor name.
class QVWLCCD {
public:
    QVWLCCD() = delete;

    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);
    // The common list's "VenderName" with its blanks removed; "" when the
    // list or the entry is missing (or the result could name no folder).
    static std::string getVenderName();
    // "CD Model Type" is the first contained model's "Type" (models sorted
    // without regard to case); "" when the CD list is no dictionary or names
    // no model; absent when that model has no "Type" text.
    static Value initWithCDInfoPlist(const Value& cdInfo, const Value& commonInfo);
    static Value initWithCDInfo();
};

}  // namespace qv::welcomer
