#pragma once
// The genuine-supplies web page of a model, and locale diagnostics.

#include "qv/Value.h"

#include <functional>
#include <iosfwd>
#include <optional>
#include <string_view>

namespace qv {

// Opens the supplies page for `modelName` with the URL opener: 0 when the
// opener took the address, 1 otherwise.
int QVOpenGenuineSuppliesPage(std::optional<std::string_view> modelName);

// The application's "QvGenuine.plist" resource, or none.
std::optional<Value> QVGenuineCopyPlist();
// The entry for `key`, or null; the dictionary keeps it.
const Value* QVGenuineGetValueForCKey(const Value& dict, const char* key);
const Value* QVGenuineGetValue(const Value& dict, std::string_view key);

// Replaces Process::openURL for the supplies page; an empty function puts
// it back. Tests use it so no browser starts.
void QVSetURLOpenerForTesting(std::function<bool(std::string_view url)> opener);

// Diagnostics nothing calls: the current locale, and every locale this
// computer has data for, one line each.
void QVShowCurrentLocale();
void QVShowCurrentLocale(std::ostream& out);
void QVShowAllLocales();
void QVShowAllLocales(std::ostream& out);

}  // namespace qv
