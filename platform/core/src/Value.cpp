#include "qv/Value.h"

#include "FileIO.h"
#include "PlistScan.h"

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace qv {

namespace {

const Value kNone;
const Value::Bytes kNoBytes;
const Value::Array kNoArray;
const Value::Dict kNoDict;

// The converters below recurse too; the scan before parsing keeps the
// nesting within this already.
constexpr int kMaxDepth = Value::kMaxPlistNesting;

struct PlistDeleter {
    void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<Value> fromPlist(plist_t node, int depth) {
    if (node == nullptr || depth > kMaxDepth) return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        // libplist keeps every integer as 64 bits; negative ones come back
        // as their two's complement.
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        return Value(std::string(s ? s : "", s ? static_cast<std::size_t>(len) : 0));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        if (p == nullptr) return Value(Value::Bytes{});
        return Value(Value::Bytes(p, p + len));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist truncates toward zero and hands out the fraction without
        // its sign, so a date before the reference date counts backwards.
        // (Within the first second before it the sign is lost.)
        double frac = static_cast<double>(usec) / 1e6;
        return Value(Date{sec < 0 ? static_cast<double>(sec) - frac : static_cast<double>(sec) + frac});
    }
    case PLIST_ARRAY: {
        Value::Array items;
        uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = fromPlist(plist_array_get_item(node, i), depth + 1);
            if (!item) return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }
    case PLIST_DICT: {
        Value::Dict entries;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (it == nullptr) return std::nullopt;
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            if (val == nullptr) {
                std::free(key);
                break;
            }
            auto item = fromPlist(val, depth + 1);
            if (!item || key == nullptr) {
                std::free(key);
                ok = false;
                break;
            }
            entries.insert_or_assign(std::string(key), std::move(*item));
            std::free(key);
        }
        std::free(it);
        if (!ok) return std::nullopt;
        return Value(std::move(entries));
    }
    default: return std::nullopt;
    }
}

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

PlistPtr toPlist(const Value& v, int depth) {
    if (depth > kMaxDepth) return nullptr;
    switch (v.type()) {
    case Value::Type::None: return nullptr;
    case Value::Type::Bool: return PlistPtr(plist_new_bool(v.asBool() ? 1 : 0));
    case Value::Type::Int: return PlistPtr(plist_new_uint(static_cast<uint64_t>(v.asInt())));
    case Value::Type::Double: return PlistPtr(plist_new_real(v.asDouble()));
    case Value::Type::String: {
        std::string s = v.asString();
        if (hasNul(s)) return nullptr;
        return PlistPtr(plist_new_string(s.c_str()));
    }
    case Value::Type::Data: {
        const auto& d = v.asData();
        return PlistPtr(plist_new_data(reinterpret_cast<const char*>(d.data()), d.size()));
    }
    case Value::Type::Date: {
        double t = v.asDate().secondsSince2001;
        if (!std::isfinite(t)) return nullptr;
        double sec = std::floor(t);
        auto usec = static_cast<int32_t>(std::lround((t - sec) * 1e6));
        if (usec >= 1000000) {
            sec += 1;
            usec -= 1000000;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) return nullptr;
        return PlistPtr(plist_new_date(static_cast<int32_t>(sec), usec));
    }
    case Value::Type::Array: {
        PlistPtr arr(plist_new_array());
        for (const auto& item : v.asArray()) {
            PlistPtr p = toPlist(item, depth + 1);
            if (!p) return nullptr;
            plist_array_append_item(arr.get(), p.release());
        }
        return arr;
    }
    case Value::Type::Dict: {
        PlistPtr dict(plist_new_dict());
        for (const auto& [key, item] : v.asDict()) {
            if (hasNul(key)) return nullptr;
            PlistPtr p = toPlist(item, depth + 1);
            if (!p) return nullptr;
            plist_dict_set_item(dict.get(), key.c_str(), p.release());
        }
        return dict;
    }
    }
    return nullptr;
}

}  // namespace

Date Date::fromSystemTime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    double unix = duration<double>(t.time_since_epoch()).count();
    return Date{unix - static_cast<double>(kUnixOffset)};
}

std::chrono::system_clock::time_point Date::toSystemTime() const {
    using namespace std::chrono;
    duration<double> unix(secondsSince2001 + static_cast<double>(kUnixOffset));
    return system_clock::time_point(duration_cast<system_clock::duration>(unix));
}

Value::Value(const char* s) {
    if (s != nullptr) v_ = std::string(s);
}

Value Value::array(std::initializer_list<Value> items) { return Value(Array(items)); }

Value Value::dict(std::initializer_list<std::pair<const std::string, Value>> items) {
    return Value(Dict(items.begin(), items.end()));
}

Value Value::data(std::string_view bytes) { return Value(Bytes(bytes.begin(), bytes.end())); }

bool Value::asBool(bool fallback) const {
    const bool* b = std::get_if<bool>(&v_);
    return b ? *b : fallback;
}

std::int64_t Value::asInt(std::int64_t fallback) const {
    const std::int64_t* i = std::get_if<std::int64_t>(&v_);
    return i ? *i : fallback;
}

double Value::asDouble(double fallback) const {
    if (const double* d = std::get_if<double>(&v_)) return *d;
    if (const std::int64_t* i = std::get_if<std::int64_t>(&v_)) return static_cast<double>(*i);
    return fallback;
}

std::string Value::asString(std::string_view fallback) const {
    const std::string* s = std::get_if<std::string>(&v_);
    return s ? *s : std::string(fallback);
}

Date Value::asDate(Date fallback) const {
    const Date* d = std::get_if<Date>(&v_);
    return d ? *d : fallback;
}

const Value::Bytes& Value::asData() const {
    const Bytes* d = std::get_if<Bytes>(&v_);
    return d ? *d : kNoBytes;
}

const Value::Array& Value::asArray() const {
    const Array* a = std::get_if<Array>(&v_);
    return a ? *a : kNoArray;
}

const Value::Dict& Value::asDict() const {
    const Dict* d = std::get_if<Dict>(&v_);
    return d ? *d : kNoDict;
}

const Value* Value::find(std::string_view key) const {
    const Dict* d = std::get_if<Dict>(&v_);
    if (d == nullptr) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

const Value& Value::operator[](std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : kNone;
}

std::string Value::getString(std::string_view key, std::string_view fallback) const {
    return (*this)[key].asString(fallback);
}

bool Value::getBool(std::string_view key, bool fallback) const { return (*this)[key].asBool(fallback); }

std::int64_t Value::getInt(std::string_view key, std::int64_t fallback) const { return (*this)[key].asInt(fallback); }

double Value::getDouble(std::string_view key, double fallback) const { return (*this)[key].asDouble(fallback); }

const Value::Array& Value::getArray(std::string_view key) const { return (*this)[key].asArray(); }

const Value::Dict& Value::getDict(std::string_view key) const { return (*this)[key].asDict(); }

std::size_t Value::size() const {
    if (const Array* a = std::get_if<Array>(&v_)) return a->size();
    if (const Dict* d = std::get_if<Dict>(&v_)) return d->size();
    return 0;
}

const Value& Value::at(std::size_t index) const {
    const Array* a = std::get_if<Array>(&v_);
    return (a && index < a->size()) ? (*a)[index] : kNone;
}

Value::Array* Value::mutableArray() {
    if (isNone()) v_ = Array{};
    return std::get_if<Array>(&v_);
}

Value::Dict* Value::mutableDict() {
    if (isNone()) v_ = Dict{};
    return std::get_if<Dict>(&v_);
}

bool Value::set(std::string key, Value value) {
    Dict* d = mutableDict();
    if (d == nullptr) return false;
    d->insert_or_assign(std::move(key), std::move(value));
    return true;
}

bool Value::erase(std::string_view key) {
    Dict* d = std::get_if<Dict>(&v_);
    if (d == nullptr) return false;
    auto it = d->find(key);
    if (it == d->end()) return false;
    d->erase(it);
    return true;
}

bool Value::append(Value value) {
    Array* a = mutableArray();
    if (a == nullptr) return false;
    a->push_back(std::move(value));
    return true;
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

namespace {

bool nestingWithinLimits(std::string_view bytes) {
    const std::size_t objects = std::min(
        Value::kMaxPlistObjects, std::max(Value::kMinPlistObjectCap, bytes.size() * Value::kPlistObjectsPerByte));
    return detail::plistWithinLimits(bytes, Value::kMaxPlistNesting, objects);
}

}  // namespace

std::optional<Value> Value::fromPlistData(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > kMaxPlistBytes) return std::nullopt;
    // libplist does not skip a byte-order mark before "<?xml".
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!nestingWithinLimits(bytes)) return std::nullopt;
    // A private copy ends in NUL whatever the caller's buffer does.
    std::string copy(bytes);
    plist_t root = nullptr;
    plist_from_memory(copy.data(), static_cast<uint32_t>(copy.size()), &root);
    PlistPtr owner(root);
    return fromPlist(root, 0);
}

std::optional<std::string> Value::toXmlPlist() const {
    PlistPtr root = toPlist(*this, 0);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root.get(), &xml, &len);
    if (xml == nullptr) return std::nullopt;
    std::string out(xml, len);
    plist_to_xml_free(xml);
    return out;
}

std::optional<Value> Value::readPlistFile(const std::filesystem::path& path, std::size_t maxBytes, int* error) {
    auto bytes = detail::readFileBounded(path, std::min(maxBytes, kMaxPlistBytes), error);
    if (!bytes) return std::nullopt;
    return fromPlistData(*bytes);
}

bool Value::writePlistFile(const std::filesystem::path& path, const Value& value, int* error) {
    int ignored = 0;
    int& why = error ? *error : ignored;
    auto xml = value.toXmlPlist();
    if (!xml) {
        why = EINVAL;
        return false;
    }
    why = detail::writeFileAtomically(path, *xml);
    return why == 0;
}

}  // namespace qv
