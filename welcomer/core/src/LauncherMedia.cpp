#include "qv/welcomer/LauncherMedia.h"

#include "qv/Bundle.h"
#include "qv/media/CommonMessage.h"
#include "qv/media/MediaPath.h"
#include "qv/media/QVWLCCD.h"
#include "qv/setup/QVInstModel.h"

#include <algorithm>

namespace qv::welcomer {

namespace {

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The first of the contained models, sorted as "contained models" is.
std::optional<std::string> firstContainedModel(const Value& cdInfo) {
    std::optional<std::string> first;
    for (const auto& [name, entry] : cdInfo.getDict("ContainedModel")) {
        // Byte order breaks ties, as the summary's stable sort keeps them.
        if (!first || lowerAscii(name) < lowerAscii(*first)) first = name;
    }
    return first;
}

}  // namespace

void useLauncherMediaPaths() { CommonMessage::setPathForm(MediaPathForm::MediaRoot); }

Value readMediaList(const Value* entry) {
    if (!entry || !entry->isString() || !MediaPath::staysOnMedia(entry->asString())) return {};
    auto list =
        Value::readPlistFile(MediaPath::resolve(MediaPathForm::MediaRoot, entry->asString()), MediaPath::kMaxListBytes);
    if (!list || !list->isDict()) return {};
    return std::move(*list);
}

Value readCommonInfo() {
    auto bundle = Bundle::mainBundle();
    if (!bundle) return {};
    return readMediaList(bundle->infoDictionary().find("CommonResourcePath"));
}

std::string localized(std::string_view key, std::string_view value) {
    return CommonMessage::localizedStringForKey(key, value);
}

std::string QVWLCCD::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(MediaPathForm::MediaRoot, relativePath);
}

std::string QVWLCCD::getVenderName() {
    Value common = readCommonInfo();
    return vendorFolderName(common.find("VenderName"));
}

Value QVWLCCD::initWithCDInfoPlist(const Value& cdInfo, const Value& commonInfo) {
    Value summary = qv::QVWLCCD::initWithCDInfoPlist(cdInfo, commonInfo);
    auto first = cdInfo.isDict() ? firstContainedModel(cdInfo) : std::nullopt;
    if (!first) {
        summary.set("CD Model Type", std::string());
        return summary;
    }
    Value models = readMediaList(commonInfo.find("ModelInfo"));
    const Value* type = models["Model"][*first].find("Type");
    if (type && type->isString()) summary.set("CD Model Type", type->asString());
    return summary;
}

Value QVWLCCD::initWithCDInfo() {
    Value common = readCommonInfo();
    return initWithCDInfoPlist(readMediaList(common.find("CDInfo")), common);
}

}  // namespace qv::welcomer
