#include "qv/airwizard/QVWirelessWizInfo.h"

#include "qv/Locale.h"
#include "qv/airwizard/WizardLog.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace qv::airwizard {

namespace {

// The media's lists are small; anything bigger is not one of them.
constexpr std::size_t kMaxListBytes = 4u << 20;

std::optional<Value> readList(const std::optional<std::string>& path) {
    if (!path) return std::nullopt;
    auto v = Value::readPlistFile(*path, kMaxListBytes);
    if (!v || !v->isDict()) return std::nullopt;
    return v;
}

// A list value is joined to its folder as it stands, as the media writes it:
// a media-relative path, possibly with sub-folders.
std::string joined(const fs::path& folder, const std::string& value) {
    std::string base = folder.string();
    if (!base.empty() && base.back() == '/') base.pop_back();
    if (!value.empty() && value.front() == '/') return base + value;
    return base + "/" + value;
}

}  // namespace

QVWirelessWizInfo::QVWirelessWizInfo(std::vector<std::string> arguments, std::shared_ptr<const Bundle> application)
    : arguments_(std::move(arguments)), application_(std::move(application)) {}

std::unique_ptr<QVWirelessWizInfo> QVWirelessWizInfo::init(std::vector<std::string> arguments,
                                                           std::shared_ptr<const Bundle> application) {
    if (!application) return nullptr;
    auto info = std::make_unique<QVWirelessWizInfo>(std::move(arguments), std::move(application));
    info->mStartFromInstaller = info->checkAppArgument("-installer");
    if (info->setPathInfo() != 0) return nullptr;
    if (info->setTargetModel() != 0) return nullptr;
    info->setDebugInfo();
    return info;
}

bool QVWirelessWizInfo::checkAppArgument(std::string_view argument) const {
    return std::any_of(arguments_.begin(), arguments_.end(), [&](const std::string& a) { return a == argument; });
}

std::optional<std::string> QVWirelessWizInfo::getAppArgumentParameter(std::string_view prefix) const {
    for (const auto& a : arguments_) {
        if (a.size() >= prefix.size() && a.compare(0, prefix.size(), prefix) == 0) return a.substr(prefix.size());
    }
    return std::nullopt;
}

int QVWirelessWizInfo::setPathInfo() {
    auto resource = application_->pathForResource("pathInfo", "plist");
    if (!resource) return 1;
    auto list = Value::readPlistFile(*resource, kMaxListBytes);
    if (!list || !list->isDict()) return 1;

    fs::path bundle = application_->bundlePath();
    while (!bundle.empty() && !bundle.has_filename()) bundle = bundle.parent_path();
    fs::path mediaRoot = bundle.parent_path().parent_path();
    if (bundle.empty() || mediaRoot.empty()) return 1;
    fs::path tools = application_->resourcePath() / "ExternalResources.bundle" / "Contents" / "Resources";

    auto text = [&](const char* key) -> std::optional<std::string> {
        const Value* v = list->find(key);
        if (v == nullptr || !v->isString()) return std::nullopt;
        return v->asString();
    };
    auto under = [&](const char* key, const fs::path& folder, std::optional<std::string>& field) {
        auto v = text(key);
        if (!v) return false;
        field = joined(folder, *v);
        return true;
    };
    if (!under("USBToolPath", tools, mUSBToolPath)) return 1;
    if (!under("APCheckerPath", tools, mAPCheckerPath)) return 1;
    if (!under("HelpFolderPath", tools, mHelpFolderPath)) return 1;
    auto wifi = text("WiFiInfoPath");
    if (!wifi) return 1;
    mWiFiInfoPath = *wifi;
    if (!under("ModelInfoPath", mediaRoot, mModelInfoPath)) return 1;
    if (!under("CDInfoPath", mediaRoot, mCDInfoPath)) return 1;
    const Value* languages = list->find("MacLangNameToWinLangFolder");
    if (languages == nullptr || !languages->isDict()) return 1;
    mResourceLangFolderName = decideLanguage(*languages);
    return mResourceLangFolderName ? 0 : 1;
}

std::optional<std::string> QVWirelessWizInfo::decideLanguage(const Value& languageFolders) const {
    std::vector<std::string> candidates = application_->localizations();
    const auto preferred = Locale::preferredLanguages();
    while (!candidates.empty()) {
        // As the system does, a candidate is always picked: the best match
        // for the user's languages, else the first left.
        auto pick = Locale::matchLocalization(candidates, preferred, application_->developmentRegion());
        if (!pick) pick = candidates.front();
        const Value* folder = languageFolders.find(*pick);
        if (folder != nullptr && folder->isString() && !folder->asString().empty()) return folder->asString();
        candidates.erase(std::remove(candidates.begin(), candidates.end(), *pick), candidates.end());
    }
    return std::nullopt;
}

Value QVWirelessWizInfo::getModelInfo(const std::string& modelName) const {
    auto list = readList(mModelInfoPath);
    if (!list) return {};
    const Value* model = (*list)["Model"].find(modelName);
    if (model == nullptr || !model->isDict()) return {};
    return *model;
}

int QVWirelessWizInfo::setTargetModel() {
    auto cd = readList(mCDInfoPath);
    if (!cd) return 1;
    const Value* contained = cd->find("ContainedModel");
    const Value* type = cd->find("Type");
    if (contained == nullptr || !contained->isDict() || type == nullptr || !type->isDict()) return 1;
    mHaveWirelessBox = type->getBool("WirelessBox");
    const Value* button = type->find("WiFiButton");
    if (button == nullptr || !button->isString()) return 1;
    mWiFiButtonType = button->asString();

    Value names = Value::array();
    for (const auto& [name, unused] : contained->asDict()) {
        Value model = getModelInfo(name);
        if (model["Interfaces"].getBool("WirelessLAN")) names.append(name);
    }
    if (names.size() == 0) return 1;
    mModelNames = names;
    return setModelInfo(names.at(0).asString());
}

int QVWirelessWizInfo::setModelInfo(const std::string& modelName) {
    Value model = getModelInfo(modelName);
    if (!model.isDict()) return 1;
    if (const Value* interfaces = model.find("Interfaces"); interfaces != nullptr && interfaces->isDict()) {
        mHaveUSB = interfaces->getBool("USB");
        mHaveWiredLAN = interfaces->getBool("WiredLAN");
        const Value* wireless = interfaces->find("WirelessLAN");
        if (wireless == nullptr) return 1;
        mHaveWirelessLAN = wireless->asBool();
    }
    const Value* type = model.find("Type");
    if (type == nullptr || !type->isString()) return 1;
    mModelType = type->asString();
    return 0;
}

void QVWirelessWizInfo::setDebugInfo() {
    mDebugNoLanuchKTRV = checkAppArgument("-debugNoKTRV");
    mDebugWindowMessage = checkAppArgument("-debugWindowMessage");
    if (auto model = getAppArgumentParameter("-debugUSBModel=")) setModelNames(Value::array({Value(*model)}));
}

void QVWirelessWizInfo::debugWirelessWizInfo() const {
    auto opt = [](const std::optional<std::string>& v) { return v ? *v : std::string("(none)"); };
    auto flag = [](bool b) { return std::string(b ? "YES" : "NO"); };
    std::string models;
    for (const auto& m : mModelNames.asArray()) models += (models.empty() ? "" : ", ") + m.asString();
    log("// Model Information");
    log("mModelNames = " + models);
    log("mModelType = " + mModelType);
    log("mWiFiButtonType = " + mWiFiButtonType);
    log("mHaveWirelessBox = " + flag(mHaveWirelessBox));
    log("mHaveUSB = " + flag(mHaveUSB));
    log("mHaveWiredLAN = " + flag(mHaveWiredLAN));
    log("mHaveWirelessLAN = " + flag(mHaveWirelessLAN));
    log("// Path");
    log("mUSBToolPath = " + opt(mUSBToolPath));
    log("mAPCheckerPath = " + opt(mAPCheckerPath));
    log("mHelpFolderPath = " + opt(mHelpFolderPath));
    log("mWiFiInfoPath = " + opt(mWiFiInfoPath));
    log("mModelInfoPath = " + opt(mModelInfoPath));
    log("mCDInfoPath = " + opt(mCDInfoPath));
    log("// Others");
    log("mStartFromInstaller = " + flag(mStartFromInstaller));
    log("mResourceLangFolderName = " + opt(mResourceLangFolderName));
    log("// For Debug");
    log("mDebugNoLanuchKTRV = " + flag(mDebugNoLanuchKTRV));
    log("mDebugWindowMessage = " + flag(mDebugWindowMessage));
}

}  // namespace qv::airwizard
