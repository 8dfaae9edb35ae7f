#pragma once
// Property-list values: the dictionaries, arrays and scalars that cross
// components, and their XML and binary file forms.

#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace qv {

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the reference
// date of property lists. Binary plists keep fractions of a second; XML
// plists (as libplist writes them) keep whole seconds. Dates written to a
// plist must lie within the signed 32-bit range of seconds (1933 to 2069).
struct Date {
    double secondsSince2001 = 0;

    // Seconds from the Unix epoch to the reference date.
    static constexpr std::int64_t kUnixOffset = 978307200;

    static Date fromSystemTime(std::chrono::system_clock::time_point t);
    std::chrono::system_clock::time_point toSystemTime() const;

    friend bool operator==(const Date&, const Date&) = default;
};

class Value {
public:
    enum class Type { None, Bool, Int, Double, String, Data, Date, Array, Dict };
    using Bytes = std::vector<std::uint8_t>;
    using Array = std::vector<Value>;
    using Dict = std::map<std::string, Value, std::less<>>;

    // Property-list input larger than this is refused unread; each reader
    // passes a smaller cap fitting what it reads.
    static constexpr std::size_t kMaxPlistBytes = 64u * 1024u * 1024u;
    // Arrays and dicts nested deeper than this are refused before they are
    // parsed: the parser and its clean-up recurse.
    static constexpr int kMaxPlistNesting = 256;
    // A binary plist may name one object from many places, and libplist
    // builds it anew for each: what expands past kPlistObjectsPerByte
    // objects for each byte of input (at least kMinPlistObjectCap), or past
    // kMaxPlistObjects, is refused.
    static constexpr std::size_t kMaxPlistObjects = 1u << 20;
    static constexpr std::size_t kPlistObjectsPerByte = 16;
    static constexpr std::size_t kMinPlistObjectCap = 1u << 16;

    Value() = default;
    Value(bool b) : v_(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool>) Value(T i) : v_(static_cast<std::int64_t>(i)) {}
    Value(double d) : v_(d) {}
    Value(const char* s);  // nullptr gives none
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(Bytes d) : v_(std::move(d)) {}
    Value(Date d) : v_(d) {}
    Value(Array a) : v_(std::move(a)) {}
    Value(Dict d) : v_(std::move(d)) {}

    static Value array(std::initializer_list<Value> items = {});
    static Value dict(std::initializer_list<std::pair<const std::string, Value>> items = {});
    static Value data(std::string_view bytes);

    Type type() const { return static_cast<Type>(v_.index()); }
    bool isNone() const { return type() == Type::None; }
    bool isBool() const { return type() == Type::Bool; }
    bool isInt() const { return type() == Type::Int; }
    bool isDouble() const { return type() == Type::Double; }
    bool isNumber() const { return isInt() || isDouble(); }
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDict() const { return type() == Type::Dict; }

    // Each accessor gives the fallback when the value is of another type.
    // The one conversion: asDouble widens an integer.
    bool asBool(bool fallback = false) const;
    std::int64_t asInt(std::int64_t fallback = 0) const;
    double asDouble(double fallback = 0) const;
    std::string asString(std::string_view fallback = {}) const;
    Date asDate(Date fallback = {}) const;
    const Bytes& asData() const;   // empty when not data
    const Array& asArray() const;  // empty when not an array
    const Dict& asDict() const;    // empty when not a dict

    // Dictionary look-ups; a missing key or a value that is no dict gives
    // none or the fallback.
    const Value* find(std::string_view key) const;
    const Value& operator[](std::string_view key) const;
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::string getString(std::string_view key, std::string_view fallback = {}) const;
    bool getBool(std::string_view key, bool fallback = false) const;
    std::int64_t getInt(std::string_view key, std::int64_t fallback = 0) const;
    double getDouble(std::string_view key, double fallback = 0) const;
    const Array& getArray(std::string_view key) const;
    const Dict& getDict(std::string_view key) const;

    // Element count of an array or dict, else 0; at() gives none past the end.
    std::size_t size() const;
    const Value& at(std::size_t index) const;

    // Changes in place. set and erase work on a dict (a none becomes an
    // empty dict first), append on an array (likewise); false otherwise.
    // mutableArray and mutableDict turn a none likewise, else give null
    // for another type.
    bool set(std::string key, Value value);
    bool erase(std::string_view key);
    bool append(Value value);
    Array* mutableArray();
    Dict* mutableDict();

    friend bool operator==(const Value& a, const Value& b);

    // XML or binary property list, told apart by its first bytes.
    // nullopt for malformed or oversized input, for nesting deeper than
    // kMaxPlistNesting and for a binary plist that expands past
    // kMaxPlistObjects.
    static std::optional<Value> fromPlistData(std::string_view bytes);
    // nullopt when the value holds something a plist cannot: a none, a
    // string or key with a NUL, a date out of range.
    std::optional<std::string> toXmlPlist() const;

    // The one reader of property-list files: a regular file (never a FIFO
    // or a device) of at most maxBytes. `error`, when given, is 0 when the
    // file could not be opened or was read (whether or not it parsed), else
    // why an opened file was refused: EISDIR for a folder, EINVAL for any
    // other kind of file, EFBIG for more than maxBytes, or the read's error.
    static std::optional<Value> readPlistFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxPlistBytes,
                                              int* error = nullptr);
    // Written as XML, atomically: readers see the old file or the new one.
    // An existing file keeps its mode, a new one gets 0644. `error`, when
    // given, is 0 or why it failed: EINVAL for a value a plist cannot hold,
    // else the error of the step that failed.
    static bool writePlistFile(const std::filesystem::path& path, const Value& value, int* error = nullptr);

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, Date, Array, Dict> v_;
};

}  // namespace qv
