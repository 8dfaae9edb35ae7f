#pragma once
// Classifiers of choice keywords and paper names, number parsing that never
// overflows, and the text colour transformer the interface binds through.

#include "qv/Value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::laser {

bool allowTonerSaveResolution(std::string_view resolution);
bool allowDensityAdjustResolution(std::string_view resolution);
bool allowUseStandardFullOutputTray(std::string_view bin);
bool isKindOfJPEnvelope(std::string_view paper);
bool isKindOfEnvelope(std::string_view paper);
bool shouldOpenCoverPaperKind(std::string_view mediaType);
inline const char* densityParamKey() { return "QVDensityAdjustment_Density"; }
inline const char* humidityParamKey() { return "QVImproveHumidity_Humidity"; }
// `value` clamped into [from, to] as decimal text; none when to < from.
std::optional<std::string> stringWithInteger(std::int64_t value, std::int64_t from, std::int64_t to);

// A decimal integer with optional sign and surrounding blanks; a value too
// large for 64 bits saturates, so that it counts as out of any range. None
// for empty text or trailing garbage.
std::optional<std::int64_t> parseInteger(std::string_view text);
// An integer as the printing services read one from a value: numbers as
// they are, texts by their leading integer (saturating), anything else 0.
std::int64_t integerValue(const Value& value);
std::int64_t clampInto(std::int64_t value, std::int64_t minimum, std::int64_t maximum);

// A name that may stand for a file in a folder: no separators, not "." or
// "..", printable ASCII only.
bool isPlainName(std::string_view name);

enum class TextColour { Control, DisabledControl };

// Boolean -> text colour, one way only.
class ColorTransformer {
public:
    virtual ~ColorTransformer() = default;
    static const char* transformedValueClass() { return "TextColour"; }
    static bool allowsReverseTransformation() { return false; }
    TextColour transformedValue(const Value& value) const {
        return value.isBool() && value.asBool() ? TextColour::Control : TextColour::DisabledControl;
    }
    Value reverseTransformedValue(TextColour) const { return {}; }

    // The transformers the interface's bindings find by name.
    static void setValueTransformer(std::shared_ptr<ColorTransformer> transformer, const std::string& name);
    static std::shared_ptr<ColorTransformer> valueTransformerForName(const std::string& name);
};

inline constexpr char kColorTransformerName[] = "QVColorTransformer";

}  // namespace qv::laser
