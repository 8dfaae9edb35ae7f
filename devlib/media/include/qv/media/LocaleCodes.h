// The language and country of a locale identifier, as the media's region
// rules read them.
#pragma once

#include <string>
#include <string_view>

namespace qv {

struct LocaleCodes {
    std::string language;  // "zh"
    std::string country;   // "HK"; "" when the locale names none
};

// The codes of Locale::current().
LocaleCodes currentLocaleCodes();
// The codes of any identifier, normalized first ("zh-Hant-TW" gives zh, TW).
LocaleCodes localeCodes(std::string_view identifier);

}  // namespace qv
