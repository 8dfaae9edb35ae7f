#pragma once
// User defaults: one XML property list per domain, in
// <$XDG_CONFIG_HOME>/<domain>.plist.

#include "qv/Value.h"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class UserDefaults {
public:
    // Reads the domain's file now; a missing or unreadable file starts
    // empty. A domain that is no plain name works in memory only and
    // never synchronizes.
    explicit UserDefaults(std::string domain);

    const std::string& domain() const { return domain_; }

    // None when the key is not set.
    Value get(std::string_view key) const;
    // Setting none removes the key.
    void set(std::string key, Value value);
    void remove(std::string_view key);

    // Writes the changes made here since the last synchronize into the file,
    // atomically, over what the file holds now (keys changed by others are
    // kept), and reloads it. False when the file cannot be written.
    bool synchronize();

    // The dict of domain `name`: this domain's own values (with unsaved
    // changes) for its own name, else the file's; none when there is none.
    Value persistentDomain(std::string_view name) const;
    // Replaces domain `name` with `dict` and writes its file at once.
    bool setPersistentDomain(std::string_view name, const Value& dict);

private:
    std::string domain_;
    mutable std::mutex mutex_;
    Value values_;
    // Keys set (a value) or removed (nullopt) since the last synchronize.
    std::map<std::string, std::optional<Value>, std::less<>> pending_;
};

}  // namespace qv
