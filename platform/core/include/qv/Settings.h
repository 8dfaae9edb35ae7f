#pragma once
// Settings: values with a built-in default that an administrator or the
// user can override with a property list, without a new build.

#include "qv/Value.h"

#include <string_view>

namespace qv {

class Settings {
public:
    // The value of `key` from the first of
    //   the user's       <$XDG_CONFIG_HOME>/<identifier>.plist
    //   the computer's   <library root>/Preferences/<identifier>.plist
    // whose top-level dict holds it, else `defaultValue`. An override of
    // another type than a non-none default is passed over, so a mistyped
    // file cannot hand a string where a number is expected. `identifier`
    // must be a plain name, else the default is returned.
    static Value get(std::string_view identifier, std::string_view key, const Value& defaultValue);
};

}  // namespace qv
