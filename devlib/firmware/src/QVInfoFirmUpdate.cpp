#include "qv/firmware/QVInfoFirmUpdate.h"

namespace qv {

void QVInfoFirmUpdate::setValue(const Value& value, const std::optional<std::string>& key, Value* dict) {
    if (value.isNone() || !key || dict == nullptr || !dict->isDict()) return;
    dict->set(*key, value);
}

std::size_t QVInfoFirmUpdate::countOf(const Value& object) { return object.size(); }

Value QVInfoFirmUpdate::objectAtIndex(std::size_t index, const Value& array) {
    if (!array.isArray()) return {};
    return array.at(index);
}

Value QVInfoFirmUpdate::valueforKey(std::string_view key, const Value& dictionary) {
    if (!dictionary.isDict()) return {};
    return dictionary[key];
}

Value QVInfoFirmUpdate::expandModelInfo() const {
    if (!mType) return {};
    const Value& models = mDictInfoFirmUpdate[*mType]["ModelInfo"];
    if (models.isDict()) return Value::array({models});
    if (models.isArray()) return models;
    return {};
}

std::size_t QVInfoFirmUpdate::modelInfoCount() const { return countOf(mArrayModelInfo); }
Value QVInfoFirmUpdate::modelInfoAtIndex(std::size_t index) const { return objectAtIndex(index, mArrayModelInfo); }
Value QVInfoFirmUpdate::valueOfModelInfoAtIndex(std::size_t index, std::string_view key) const {
    return valueforKey(key, modelInfoAtIndex(index));
}

Value QVInfoFirmUpdate::firmInfoInModel(const Value& model) {
    const Value& firm = model["FirmInfo"];
    if (firm.isArray()) return firm;
    if (firm.isDict()) return Value::array({firm});
    return {};
}

std::size_t QVInfoFirmUpdate::firmInfoCountInModel(const Value& model) { return countOf(firmInfoInModel(model)); }
Value QVInfoFirmUpdate::firmInfoAtIndex(std::size_t index, const Value& model) {
    return objectAtIndex(index, firmInfoInModel(model));
}
Value QVInfoFirmUpdate::valueOfFirmInfoAtIndex(std::size_t index, const Value& model, std::string_view key) {
    return valueforKey(key, firmInfoAtIndex(index, model));
}

Value QVInfoFirmUpdate::expandDictInfoFirmUpdate() const {
    if (!mArrayModelInfo.isArray()) return {};
    Value expanded = Value::array();
    for (const Value& model : mArrayModelInfo.asArray()) {
        if (!model.isDict()) continue;
        const Value firm = firmInfoInModel(model);
        auto addModelKeys = [&model](Value& entry) {
            setValue(model["Name"], "Name", &entry);
            setValue(model["Description"], "Description", &entry);
        };
        if (firm.size() == 0) {
            Value entry = Value::dict();
            addModelKeys(entry);
            expanded.append(std::move(entry));
            continue;
        }
        for (const Value& part : firm.asArray()) {
            if (!part.isDict()) continue;
            Value entry = part;
            addModelKeys(entry);
            expanded.append(std::move(entry));
        }
    }
    return expanded;
}

std::size_t QVInfoFirmUpdate::expandedInfoCount() const { return countOf(mArrayExpandedInfoFirmUpdate); }
Value QVInfoFirmUpdate::expandedInfoAtIndex(std::size_t index) const {
    return objectAtIndex(index, mArrayExpandedInfoFirmUpdate);
}
Value QVInfoFirmUpdate::valueOfExpandedInfoAtIndex(std::size_t index, std::string_view key) const {
    return valueforKey(key, expandedInfoAtIndex(index));
}

std::string QVInfoFirmUpdate::expandedText(std::size_t index, std::string_view key) const {
    return valueOfExpandedInfoAtIndex(index, key).asString();
}

std::string QVInfoFirmUpdate::printerNameInExpandedInfoAtIndex(std::size_t index) const {
    return expandedText(index, "Name");
}
std::string QVInfoFirmUpdate::firmIDInExpandedInfoAtIndex(std::size_t index) const { return expandedText(index, "Id"); }
std::string QVInfoFirmUpdate::newerVersionInExpandedInfoAtIndex(std::size_t index) const {
    return expandedText(index, "DisplayVersion");
}
std::string QVInfoFirmUpdate::descriptionInExpandedInfoAtIndex(std::size_t index) const {
    return expandedText(index, "Description");
}
std::string QVInfoFirmUpdate::firmUpdateToolJumpPathInExpandedInfoAtIndex(std::size_t index) const {
    const Value tool = valueOfExpandedInfoAtIndex(index, "FirmupdateTool");
    if (!tool.isDict() || tool.size() == 0) return {};
    return tool.getString("Jump");
}

QVInfoFirmUpdate& QVInfoFirmUpdate::mergeForDisplay(const QVInfoFirmUpdate& other) {
    if (!mType || !mArrayModelInfo.isArray()) return *this;
    Value merged = mArrayModelInfo;
    for (Value& model : *merged.mutableArray()) {
        if (!model.isDict()) continue;
        const Value* name = model.find("Name");
        const Value* order = model.find("OrderNumber");
        bool matched = false;
        for (const Value& theirs : other.mArrayModelInfo.asArray()) {
            const Value* theirName = theirs.find("Name");
            const Value* theirOrder = theirs.find("OrderNumber");
            // A missing name or order number matches nothing.
            if (!name || !order || !theirName || !theirOrder || !(*name == *theirName) || !(*order == *theirOrder))
                continue;
            for (const auto& [key, value] : theirs.asDict()) model.set(key, value);
            model.set("Description", "0");
            matched = true;
            name = model.find("Name");
            order = model.find("OrderNumber");
        }
        if (!matched) {
            model.set("Description", "1");
            model.erase("FirmInfo");
        }
    }
    // The models live in the held dictionary in the form they came in.
    Value* root = mDictInfoFirmUpdate.mutableDict() ? &(*mDictInfoFirmUpdate.mutableDict())[*mType] : nullptr;
    if (root && root->isDict()) {
        if ((*root)["ModelInfo"].isDict() && merged.size() == 1)
            root->set("ModelInfo", merged.at(0));
        else
            root->set("ModelInfo", std::move(merged));
    }
    rebuild();
    return *this;
}

QVInfoFirmUpdate& QVInfoFirmUpdate::mergeForDisplay(const QVInfoFirmUpdate& other, int code) {
    mergeForDisplay(other);
    if (Value::Array* entries = mArrayExpandedInfoFirmUpdate.mutableArray())
        for (Value& entry : *entries)
            if (entry.isDict()) entry.set("Description", std::to_string(code));
    return *this;
}

void QVInfoFirmUpdate::setBlankInfo(std::string_view name) {
    mDictInfoFirmUpdate = Value::dict(
        {{"RequestInfo", Value::dict({{"DisplayLevel", "1"}, {"ModelInfo", Value::dict({{"Name", name}})}})}});
    mType = "RequestInfo";
    rebuild();
}

void QVInfoFirmUpdate::setInfo(const Value& info) {
    mDictInfoFirmUpdate = info.isNone() ? Value() : info;
    // Keys come in sorted order, so "RequestInfo" is met before "ResponseInfo".
    for (const auto& [key, value] : mDictInfoFirmUpdate.asDict()) {
        (void)value;
        if (key == "RequestInfo" || key == "ResponseInfo") {
            mType = key;
            break;
        }
    }
    rebuild();
}

void QVInfoFirmUpdate::rebuild() {
    mArrayModelInfo = expandModelInfo();
    mArrayExpandedInfoFirmUpdate = expandDictInfoFirmUpdate();
}

}  // namespace qv
