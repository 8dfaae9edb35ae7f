#include "qv/devlib/QVCFHelpers.h"

#include "qv/Bundle.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

bool usableKey(const char* key) { return key != nullptr && QVIsValidUTF8(key); }

qv::Value::Dict* dictOf(qv::Value* dict) { return dict != nullptr && dict->isDict() ? dict->mutableDict() : nullptr; }

void put(qv::Value* dict, const char* key, qv::Value value, bool replace) {
    qv::Value::Dict* d = dictOf(dict);
    if (d == nullptr || !usableKey(key) || value.isNone()) return;
    if (replace)
        (*d)[key] = std::move(value);
    else
        d->try_emplace(key, std::move(value));
}

qv::Value textValue(const char* text) {
    if (text == nullptr || !QVIsValidUTF8(text)) return {};
    return qv::Value(std::string(text));
}

std::int32_t toSInt32(const qv::Value* v) {
    if (v == nullptr) return 0;
    if (v->isInt()) {
        const std::int64_t i = v->asInt();
        if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max()) return 0;
        return static_cast<std::int32_t>(i);
    }
    if (v->isDouble()) {
        const double d = v->asDouble();
        if (!std::isfinite(d) || d < -2147483648.0 || d >= 2147483648.0) return 0;
        return static_cast<std::int32_t>(d);
    }
    return 0;
}

}  // namespace

bool QVIsValidUTF8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (s.size() - i - 1 < n) return false;
        for (std::size_t k = 1; k <= n; ++k) {
            const auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

const qv::Value* QVCFDictGetValue(const qv::Value* dict, const char* key) {
    if (dict == nullptr || !dict->isDict() || !usableKey(key)) return nullptr;
    return dict->find(key);
}

std::int32_t QVCFDictGetInt(const qv::Value* dict, const char* key) { return toSInt32(QVCFDictGetValue(dict, key)); }
std::int32_t QVCFDictGetSInt32(const qv::Value* dict, const char* key) { return QVCFDictGetInt(dict, key); }

bool QVCFDictGetBoolean(const qv::Value* dict, const char* key) {
    const qv::Value* v = QVCFDictGetValue(dict, key);
    return v != nullptr && v->isBool() && v->asBool();
}
int QVCFDictGetBool(const qv::Value* dict, const char* key) { return QVCFDictGetBoolean(dict, key) ? 1 : 0; }

void QVCFDictAddValue(qv::Value* dict, const char* key, const qv::Value& value) { put(dict, key, value, false); }
void QVCFDictAddSInt32(qv::Value* dict, const char* key, std::int32_t value) { put(dict, key, value, false); }
void QVCFDictAddCString(qv::Value* dict, const char* key, const char* text) { put(dict, key, textValue(text), false); }
void QVCFDictSetValue(qv::Value* dict, const char* key, const qv::Value& value) { put(dict, key, value, true); }
void QVCFDictSetSInt32(qv::Value* dict, const char* key, std::int32_t value) { put(dict, key, value, true); }
void QVCFDictSetCString(qv::Value* dict, const char* key, const char* text) { put(dict, key, textValue(text), true); }
void QVCFDictSetBoolean(qv::Value* dict, const char* key, int flag) { put(dict, key, qv::Value(flag != 0), true); }

void QVCFDictSetCStringData(qv::Value* dict, const char* key, const char* text) {
    if (text == nullptr) return;
    put(dict, key, qv::Value::data(text), true);
}

void QVCFDictMergeEntry(const std::string& key, const qv::Value& value, void* context) {
    if (qv::Value::Dict* d = dictOf(static_cast<qv::Value*>(context))) (*d)[key] = value;
}

int QVCFDictMerge(qv::Value* destination, const qv::Value* source) {
    if (source == nullptr || !source->isDict()) return 1;
    if (dictOf(destination) == nullptr) return 0;
    for (const auto& [key, value] : source->asDict()) QVCFDictMergeEntry(key, value, destination);
    return 0;
}

void QVCFArrayAppendUniqueValue(qv::Value* array, const qv::Value& value) {
    if (array == nullptr || !array->isArray() || value.isNone()) return;
    qv::Value::Array* a = array->mutableArray();
    if (std::find(a->begin(), a->end(), value) == a->end()) a->push_back(value);
}

void QVCFArrayAppendUniqueCString(qv::Value* array, const char* text) {
    QVCFArrayAppendUniqueValue(array, textValue(text));
}

void QVCFArrayRemoveString(qv::Value* array, const char* text) {
    if (array == nullptr || !array->isArray() || text == nullptr) return;
    qv::Value::Array* a = array->mutableArray();
    const auto it =
        std::find_if(a->begin(), a->end(), [&](const qv::Value& v) { return v.isString() && v.asString() == text; });
    if (it != a->end()) a->erase(it);
}

int QVCFReadPropertyListFromURL(std::optional<qv::Value>* out, const std::filesystem::path& file) {
    if (out == nullptr || file.empty()) return 0;
    int status = 0;
    if (auto parsed = qv::Value::readPlistFile(file, qv::Value::kMaxPlistBytes, &status)) *out = std::move(*parsed);
    return status;
}

int QVCFWritePropertyListToURL(const std::filesystem::path& file, const qv::Value& list) {
    if (file.empty()) return 1;
    int status = 0;
    qv::Value::writePlistFile(file, list, &status);
    return status;
}

std::optional<std::string> QVCopyLocalizedStringForCString(const char* key) {
    if (key == nullptr || !QVIsValidUTF8(key)) return std::nullopt;
    if (auto bundle = qv::Bundle::mainBundle()) return bundle->localizedString(key, key);
    return std::string(key);
}
