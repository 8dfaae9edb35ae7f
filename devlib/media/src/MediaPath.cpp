#include "qv/media/MediaPath.h"

#include "MediaLists.h"
#include "qv/Bundle.h"
#include "qv/Locale.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

namespace {

// Every component of the bundle path but the last, each followed by "/".
std::string folderWithSlash(std::string_view bundlePath) {
    while (bundlePath.size() > 1 && bundlePath.back() == '/') bundlePath.remove_suffix(1);
    std::size_t cut = bundlePath.rfind('/');
    if (cut == std::string_view::npos) return {};  // a relative bare name: the current folder
    return std::string(bundlePath.substr(0, cut + 1));
}

}  // namespace

std::string MediaPath::applicationBundlePath() {
    if (auto bundle = Bundle::mainBundle()) return bundle->bundlePath().string();
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

std::string MediaPath::resolve(MediaPathForm form, std::string_view bundlePath,
                               std::optional<std::string_view> relativePath) {
    if (form == MediaPathForm::MediaRoot) {
        std::string path = folderWithSlash(bundlePath);
        path.append(relativePath.value_or(std::string_view{}));
        // A file URL's path keeps no trailing "/".
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    }
    if (!relativePath) return {};
    std::string app(bundlePath);
    if (std::size_t at = app.rfind("/MacPkg"); at != std::string::npos) app.erase(at, 7);
    return folderWithSlash(app) + "/" + std::string(*relativePath);
}

std::string MediaPath::resolve(MediaPathForm form, std::optional<std::string_view> relativePath) {
    return resolve(form, applicationBundlePath(), relativePath);
}

bool MediaPath::staysOnMedia(std::string_view relativePath) {
    if (relativePath.find('\0') != std::string_view::npos) return false;
    while (true) {
        std::size_t cut = relativePath.find('/');
        if (relativePath.substr(0, cut) == "..") return false;
        if (cut == std::string_view::npos) return true;
        relativePath.remove_prefix(cut + 1);
    }
}

std::optional<bool> MediaPath::boolean(const Value* entry) {
    if (!entry) return std::nullopt;
    if (entry->isBool()) return entry->asBool();
    if (entry->isInt()) return entry->asInt() != 0;
    if (entry->isDouble()) return entry->asDouble() != 0.0;
    return std::nullopt;
}

namespace media_detail {

Value readList(MediaPathForm form, const Value* entry) {
    if (!entry || !entry->isString() || !MediaPath::staysOnMedia(entry->asString())) return {};
    std::string path = MediaPath::resolve(form, entry->asString());
    if (path.empty()) return {};
    auto list = Value::readPlistFile(path, MediaPath::kMaxListBytes);
    if (!list || !list->isDict()) return {};
    return std::move(*list);
}

Value readCommonInfo(MediaPathForm form) {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return {};
    return readList(form, bundle->infoDictionary().find("CommonResourcePath"));
}

bool boolEntry(const Value& dict, std::string_view key, bool fallback) {
    return MediaPath::boolean(dict.find(key)).value_or(fallback);
}

std::string textEntry(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    return v && v->isString() ? v->asString() : std::string();
}

Value storedEntry(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    return v ? *v : Value(std::string());
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) { return lowerAscii(a) == lowerAscii(b); }

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::vector<std::string> containedModels(const Value& cdInfo) {
    std::vector<std::string> names;
    for (const auto& [name, entry] : cdInfo.getDict("ContainedModel")) names.push_back(name);
    // The map gives byte order, so names equal but for case keep it.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return lowerAscii(a) < lowerAscii(b); });
    return names;
}

Value stringArray(const std::vector<std::string>& items) {
    Value out = Value::array();
    for (const auto& s : items) out.append(s);
    return out;
}

const Value& modelEntry(const Value& modelInfo, std::string_view name) {
    static const Value kEmpty = Value::dict();
    const Value* entry = modelInfo["Model"].find(name);
    return entry && entry->isDict() ? *entry : kEmpty;
}

std::string deliveryRegion(const LocaleCodes& codes) {
    if (codes.language == "zh") return codes.country == "HK" || codes.country == "TW" ? "delivery CHT" : "delivery CHS";
    if (codes.language == "ja") return "delivery JPN";
    return "delivery GROBAL";
}

std::string percentEncode(std::string_view s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '.' || c == '_' || c == '~';
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

}  // namespace media_detail

LocaleCodes localeCodes(std::string_view identifier) {
    // Normalized as language[_Script][_REGION].
    std::string id = Locale::normalize(identifier);
    LocaleCodes codes;
    std::size_t cut = id.find('_');
    codes.language = id.substr(0, cut);
    while (cut != std::string::npos) {
        std::size_t next = id.find('_', cut + 1);
        std::string part = id.substr(cut + 1, next == std::string::npos ? std::string::npos : next - cut - 1);
        if (part.size() != 4) codes.country = part;
        cut = next;
    }
    return codes;
}

LocaleCodes currentLocaleCodes() { return localeCodes(Locale::current()); }

}  // namespace qv
