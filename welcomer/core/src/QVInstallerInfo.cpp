#include "qv/welcomer/QVInstallerInfo.h"

#include "qv/Paths.h"
#include "qv/media/MediaPath.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/SystemVersionCheck.h"

namespace qv::welcomer {

namespace fs = std::filesystem;

namespace {

Value defaultRange() { return Value::dict({{"Major", "0"}, {"Minor", "0"}, {"BugFix", "0"}}); }

// A media-relative path from the list, only when it stays on the media.
std::optional<std::string> mediaPathEntry(const Value& dict, std::string_view key) {
    const Value* v = dict.find(key);
    if (!v || !v->isString() || !MediaPath::staysOnMedia(v->asString())) return std::nullopt;
    return v->asString();
}

}  // namespace

std::string QVInstallerInfo::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(MediaPathForm::MediaRoot, relativePath);
}

QVInstallerInfo::QVInstallerInfo() : QVInstallerInfo(SystemVersionCheck::getSystemVersion()) {}

QVInstallerInfo::QVInstallerInfo(std::vector<std::string> systemVersion)
    : mSystemVersion(std::move(systemVersion)), mSystemMin(defaultRange()), mSystemMax(defaultRange()) {
    setCDCommonInfoValue(readCommonInfo());
}

void QVInstallerInfo::setCDCommonInfoValue(const Value& commonInfo) {
    loadWLANToolURL(commonInfo);
    loadSupportSystem(commonInfo);
    loadPkgURL(commonInfo);
    loadOnboarderURL(commonInfo);
}

void QVInstallerInfo::loadWLANToolURL(const Value& commonInfo) {
    mWLANToolURL.reset();
    if (!commonInfo.isDict()) return;
    const Value* entry = commonInfo.find("WLANtool");
    if (!entry || !entry->isString()) {
        // Without an entry the launcher's own folder, where no wizard lies.
        mWLANToolURL = fs::path(convertRelativePathToFullPath(std::nullopt));
        return;
    }
    if (auto path = mediaPathEntry(commonInfo, "WLANtool"))
        mWLANToolURL = fs::path(convertRelativePathToFullPath(*path));
}

void QVInstallerInfo::loadSupportSystem(const Value& commonInfo) {
    const Value& min = commonInfo["SystemMin"];
    const Value& max = commonInfo["SystemMax"];
    mSystemMin = min.isDict() ? min : defaultRange();
    mSystemMax = max.isDict() ? max : defaultRange();
}

void QVInstallerInfo::loadPkgURL(const Value& commonInfo) {
    mPkgURL = locate(commonInfo, "PkgInfo", "PkgName", "PkgLocation");
}

void QVInstallerInfo::loadOnboarderURL(const Value& commonInfo) {
    mOnboarderURL = locate(commonInfo, "InstallSetupInfo", "APPName", "APPLocation");
}

std::optional<fs::path> QVInstallerInfo::locate(const Value& commonInfo, std::string_view infoKey,
                                                std::string_view nameKey, std::string_view locationKey) const {
    const Value& info = commonInfo[infoKey];
    if (!info.isDict()) return std::nullopt;
    const Value* name = info.find(nameKey);
    if (!name) {
        // The name kept for this system: major and minor written together,
        // a missing minor counting as 0 ("12" looks up "120").
        std::string major = mSystemVersion.size() > 0 ? mSystemVersion[0] : "0";
        std::string minor = mSystemVersion.size() > 1 ? mSystemVersion[1] : "0";
        name = info.find(major + minor);
    }
    // A file name only: the media must not point outside its folder.
    if (!name || !name->isString() || !Paths::isPlainName(name->asString())) return std::nullopt;
    auto folder = mediaPathEntry(info, locationKey);
    if (!folder) return std::nullopt;
    return fs::path(convertRelativePathToFullPath(*folder) + "/" + name->asString());
}

}  // namespace qv::welcomer
