#include "qv/Settings.h"

#include "qv/Paths.h"

#include <string>

namespace qv {

Value Settings::get(std::string_view identifier, std::string_view key, const Value& defaultValue) {
    if (!Paths::isPlainName(identifier)) return defaultValue;
    std::string file = std::string(identifier) + ".plist";
    for (const auto& folder : {Paths::userPreferencesFolder(), Paths::computerPreferencesFolder()}) {
        // A handful of values per identifier.
        constexpr std::size_t kMaxSettingsBytes = 1u << 20;
        auto plist = Value::readPlistFile(folder / file, kMaxSettingsBytes);
        if (!plist) continue;
        const Value* v = plist->find(key);
        if (v && (defaultValue.isNone() || v->type() == defaultValue.type())) return *v;
    }
    return defaultValue;
}

}  // namespace qv
