#include "LaserStrings.h"

#include <algorithm>
#include <limits>
#include <mutex>

namespace qv::laser {
namespace {

std::string_view WithoutSuffix(std::string_view name) {
    size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool OneOf(std::string_view s, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// Leading sign and digits of `text` from `at`; saturating.
std::int64_t Digits(std::string_view text, size_t& at, bool& any) {
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    std::int64_t v = 0;
    bool saturated = false;
    any = false;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        any = true;
        int d = text[at++] - '0';
        if (!saturated && v > (kMax - d) / 10) saturated = true;
        if (!saturated) v = v * 10 + d;
    }
    if (saturated) return negative ? std::numeric_limits<std::int64_t>::min() : kMax;
    return negative ? -v : v;
}

bool Blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::mutex gTransformersMutex;
std::map<std::string, std::shared_ptr<ColorTransformer>>& Transformers() {
    static std::map<std::string, std::shared_ptr<ColorTransformer>> t;
    return t;
}

}  // namespace

bool allowTonerSaveResolution(std::string_view r) { return r != "1200dpiFullSpeed"; }
bool allowDensityAdjustResolution(std::string_view r) { return r != "1200dpiFullSpeed"; }
bool allowUseStandardFullOutputTray(std::string_view b) { return OneOf(b, {"MXbin1", "MXbin2", "MXbin3", "MXbin4"}); }
bool isKindOfJPEnvelope(std::string_view p) { return OneOf(WithoutSuffix(p), {"EnvChou3", "EnvChou4"}); }
bool isKindOfEnvelope(std::string_view p) {
    return OneOf(WithoutSuffix(p), {"EnvDL", "EnvC5", "Env10", "EnvMonarch", "EnvYou4"});
}
bool shouldOpenCoverPaperKind(std::string_view m) { return m.starts_with("Env") || m == "Label" || m == "PostCard"; }

std::optional<std::string> stringWithInteger(std::int64_t value, std::int64_t from, std::int64_t to) {
    if (to < from) return std::nullopt;
    return std::to_string(std::clamp(value, from, to));
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && Blank(text[at])) ++at;
    bool any = false;
    std::int64_t v = Digits(text, at, any);
    while (at < text.size() && Blank(text[at])) ++at;
    if (!any || at != text.size()) return std::nullopt;
    return v;
}

std::int64_t integerValue(const Value& value) {
    if (value.isInt()) return value.asInt();
    if (value.isDouble()) {
        double d = value.asDouble();
        if (!(d == d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    if (value.isBool()) return value.asBool() ? 1 : 0;
    if (!value.isString()) return 0;
    std::string s = value.asString();
    size_t at = 0;
    while (at < s.size() && Blank(s[at])) ++at;
    bool any = false;
    std::int64_t v = Digits(s, at, any);
    return any ? v : 0;
}

std::int64_t clampInto(std::int64_t value, std::int64_t minimum, std::int64_t maximum) {
    if (maximum < minimum) return minimum;
    return std::clamp(value, minimum, maximum);
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 32 || u >= 127 || c == '/' || c == '\\') return false;
    }
    return true;
}

void ColorTransformer::setValueTransformer(std::shared_ptr<ColorTransformer> transformer, const std::string& name) {
    std::lock_guard lock(gTransformersMutex);
    Transformers()[name] = std::move(transformer);
}

std::shared_ptr<ColorTransformer> ColorTransformer::valueTransformerForName(const std::string& name) {
    std::lock_guard lock(gTransformersMutex);
    auto it = Transformers().find(name);
    return it == Transformers().end() ? nullptr : it->second;
}

}  // namespace qv::laser
