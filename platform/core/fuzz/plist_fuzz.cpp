// libFuzzer target: the property-list reader on arbitrary bytes, XML and
// binary, nesting included. What it reads must survive being written as XML
// and read again (dates keep whole seconds there).

#include "qv/Value.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

// The value as XML gives it back: dates in whole seconds, cut toward the
// reference date (libplist keeps microseconds and drops the fraction when it
// writes XML).
qv::Value asWritten(const qv::Value& v) {
    switch (v.type()) {
    case qv::Value::Type::Date: {
        const double t = v.asDate().secondsSince2001;
        const double sec = std::floor(t);
        const double micro = static_cast<double>(std::lround((t - sec) * 1e6));
        return qv::Value(qv::Date{std::trunc(sec + micro / 1e6)});
    }
    case qv::Value::Type::Array: {
        qv::Value::Array items;
        for (const auto& item : v.asArray()) items.push_back(asWritten(item));
        return qv::Value(std::move(items));
    }
    case qv::Value::Type::Dict: {
        qv::Value::Dict entries;
        for (const auto& [key, item] : v.asDict()) entries.emplace(key, asWritten(item));
        return qv::Value(std::move(entries));
    }
    default: return v;
    }
}

// Equal, a NaN counting as equal to itself.
bool same(const qv::Value& a, const qv::Value& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
    case qv::Value::Type::Double:
        return a.asDouble() == b.asDouble() || (std::isnan(a.asDouble()) && std::isnan(b.asDouble()));
    case qv::Value::Type::Array:
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same(a.at(i), b.at(i))) return false;
        return true;
    case qv::Value::Type::Dict: {
        if (a.size() != b.size()) return false;
        for (const auto& [key, item] : a.asDict()) {
            const qv::Value* other = b.find(key);
            if (!other || !same(item, *other)) return false;
        }
        return true;
    }
    default: return a == b;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto v = qv::Value::fromPlistData(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!v) return 0;
    auto xml = v->toXmlPlist();
    if (!xml) return 0;  // a NUL in a text or a date out of range: refused, not written
    auto back = qv::Value::fromPlistData(*xml);
    if (!back) std::abort();
    if (!same(*back, asWritten(*v))) std::abort();
    return 0;
}
