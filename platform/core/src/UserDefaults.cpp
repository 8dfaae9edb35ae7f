#include "qv/UserDefaults.h"

#include "FileIO.h"
#include "qv/Paths.h"

#include <system_error>

namespace qv {

namespace {

std::filesystem::path domainFile(std::string_view name) {
    return Paths::userPreferencesFolder() / (std::string(name) + ".plist");
}

// Choices and small lists of one application; generous all the same.
constexpr std::size_t kMaxDomainBytes = 4u << 20;

// The file's dict; none when it is missing, unreadable or no dict.
Value readDomain(std::string_view name) {
    if (!Paths::isPlainName(name)) return {};
    auto v = Value::readPlistFile(domainFile(name), kMaxDomainBytes);
    return (v && v->isDict()) ? std::move(*v) : Value();
}

bool writeDomain(std::string_view name, const Value& dict) {
    if (!Paths::isPlainName(name) || !dict.isDict()) return false;
    std::error_code ec;
    std::filesystem::create_directories(Paths::userPreferencesFolder(), ec);
    // What the reader would refuse is not written: the old file stays.
    auto xml = dict.toXmlPlist();
    if (!xml || xml->size() > kMaxDomainBytes) return false;
    return detail::writeFileAtomically(domainFile(name), *xml) == 0;
}

}  // namespace

UserDefaults::UserDefaults(std::string domain) : domain_(std::move(domain)) {
    values_ = readDomain(domain_);
    if (values_.isNone()) values_ = Value::dict();
}

Value UserDefaults::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return values_[key];
}

void UserDefaults::set(std::string key, Value value) {
    if (value.isNone()) {
        remove(key);
        return;
    }
    std::lock_guard lock(mutex_);
    values_.set(key, value);
    pending_.insert_or_assign(std::move(key), std::move(value));
}

void UserDefaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    values_.erase(key);
    pending_.insert_or_assign(std::string(key), std::nullopt);
}

bool UserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    if (!Paths::isPlainName(domain_)) return false;
    Value merged = readDomain(domain_);
    if (merged.isNone()) merged = Value::dict();
    if (!pending_.empty()) {
        for (const auto& [key, value] : pending_) {
            if (value)
                merged.set(key, *value);
            else
                merged.erase(key);
        }
        if (!writeDomain(domain_, merged)) return false;
        pending_.clear();
    }
    values_ = std::move(merged);
    return true;
}

Value UserDefaults::persistentDomain(std::string_view name) const {
    {
        std::lock_guard lock(mutex_);
        if (name == domain_) return values_;
    }
    return readDomain(name);
}

bool UserDefaults::setPersistentDomain(std::string_view name, const Value& dict) {
    std::lock_guard lock(mutex_);
    if (!writeDomain(name, dict)) return false;
    if (name == domain_) {
        values_ = dict;
        pending_.clear();
    }
    return true;
}

}  // namespace qv
