#pragma once
// A firmware-information dictionary (the machine's "RequestInfo" or the
// notice service's "ResponseInfo") with its list of models, each model's
// firmware parts, and a flat "expanded" list for display: one entry per
// firmware part, or one per model without parts, each carrying the model's
// "Name" and "Description".

#include "qv/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

class QVInfoFirmUpdate {
public:
    QVInfoFirmUpdate() = default;
    // Copies are deep, with the same type and lists rebuilt.
    QVInfoFirmUpdate(const QVInfoFirmUpdate&) = default;
    QVInfoFirmUpdate& operator=(const QVInfoFirmUpdate&) = default;

    // "RequestInfo", "ResponseInfo" or none.
    const std::optional<std::string>& type() const { return mType; }

    // Small helpers over property-list values.
    // Sets only when value, key and dictionary are all there.
    static void setValue(const Value& value, const std::optional<std::string>& key, Value* dict);
    static std::size_t countOf(const Value& object);
    static Value objectAtIndex(std::size_t index, const Value& array);
    static Value valueforKey(std::string_view key, const Value& dictionary);

    // The models under the type key's "ModelInfo": a dict becomes a list of
    // one, an array is copied, anything else gives none.
    Value expandModelInfo() const;
    const Value& modelInfo() const { return mArrayModelInfo; }
    std::size_t modelInfoCount() const;
    Value modelInfoAtIndex(std::size_t index) const;
    Value valueOfModelInfoAtIndex(std::size_t index, std::string_view key) const;

    const Value& infoFirmUpdate() const { return mDictInfoFirmUpdate; }
    // A model's "FirmInfo" as an array: one dict becomes a list of one;
    // anything else none.
    static Value firmInfoInModel(const Value& model);
    static std::size_t firmInfoCountInModel(const Value& model);
    static Value firmInfoAtIndex(std::size_t index, const Value& model);
    static Value valueOfFirmInfoAtIndex(std::size_t index, const Value& model, std::string_view key);

    Value expandDictInfoFirmUpdate() const;
    const Value& expandedInfo() const { return mArrayExpandedInfoFirmUpdate; }
    std::size_t expandedInfoCount() const;
    Value expandedInfoAtIndex(std::size_t index) const;
    Value valueOfExpandedInfoAtIndex(std::size_t index, std::string_view key) const;

    // Display texts of an expanded entry, "" when missing.
    std::string printerNameInExpandedInfoAtIndex(std::size_t index) const;             // "Name"
    std::string firmIDInExpandedInfoAtIndex(std::size_t index) const;                  // "Id"
    std::string firmUpdateToolJumpPathInExpandedInfoAtIndex(std::size_t index) const;  // "FirmupdateTool" -> "Jump"
    std::string newerVersionInExpandedInfoAtIndex(std::size_t index) const;            // "DisplayVersion"
    std::string descriptionInExpandedInfoAtIndex(std::size_t index) const;             // "Description"

    // Each model takes the keys of every model of `other` with the same
    // "Name" and "OrderNumber" and gets "Description" "0"; a model without
    // such a partner gets "1" and loses its "FirmInfo".
    QVInfoFirmUpdate& mergeForDisplay(const QVInfoFirmUpdate& other);
    // The same, then every expanded entry's "Description" is `code` in decimal.
    QVInfoFirmUpdate& mergeForDisplay(const QVInfoFirmUpdate& other, int code);

    // {"RequestInfo": {"DisplayLevel": "1", "ModelInfo": {"Name": name}}}.
    void setBlankInfo(std::string_view name);
    // Holds a copy of `info` (none clears it); its "RequestInfo" or
    // "ResponseInfo" key becomes the type (else the type stays).
    void setInfo(const Value& info);

    // Every value is its own deep copy already; kept for the callers that
    // ask for one.
    static Value copyRecursive(const Value& object) { return object; }

private:
    void rebuild();
    std::string expandedText(std::size_t index, std::string_view key) const;

    Value mDictInfoFirmUpdate;
    std::optional<std::string> mType;
    Value mArrayModelInfo;
    Value mArrayExpandedInfoFirmUpdate;
};

}  // namespace qv
