#pragma once
// What the readers share: the media's lists, entries read by the media's
// value rules, and the current locale's codes.

#include "qv/Value.h"
#include "qv/media/MediaPath.h"

#include <string>
#include <string_view>
#include <vector>

#include "qv/media/LocaleCodes.h"

namespace qv::media_detail {

// The list at a media-relative path taken from `entry` (a string that stays
// on the media); none when it is missing or not a readable dictionary.
Value readList(MediaPathForm form, const Value* entry);
// The common information list named by the application's "CommonResourcePath".
Value readCommonInfo(MediaPathForm form);

bool boolEntry(const Value& dict, std::string_view key, bool fallback);
// Text only: anything but a string gives "".
std::string textEntry(const Value& dict, std::string_view key);
// As stored; a missing entry gives "".
Value storedEntry(const Value& dict, std::string_view key);

// Keys of CD "ContainedModel", sorted without regard to case.
std::vector<std::string> containedModels(const Value& cdInfo);
Value stringArray(const std::vector<std::string>& items);

// The model's dictionary in a model information list, or an empty dict.
const Value& modelEntry(const Value& modelInfo, std::string_view name);

using qv::currentLocaleCodes;
using qv::LocaleCodes;
using qv::localeCodes;

// "delivery CHT", "delivery CHS", "delivery JPN" or "delivery GROBAL".
std::string deliveryRegion(const LocaleCodes& codes);

bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string lowerAscii(std::string_view s);
// RFC 3986 unreserved characters stay, every other byte becomes %XX.
std::string percentEncode(std::string_view s);

}  // namespace qv::media_detail
