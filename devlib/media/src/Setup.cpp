#include "qv/media/QVCD.h"

#include "Hosts.h"
#include "MediaLists.h"
#include "qv/Bundle.h"
#include "qv/Format.h"
#include "qv/Paths.h"
#include "qv/media/MediaPath.h"

#include <filesystem>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;
using namespace media_detail;

namespace {

bool itemExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec)) && !ec;
}

// The stored address with its "us" path component turned into the user's
// country, for any country but the United States.
std::string localizedPravikAddress(const std::string& stored, const LocaleCodes& codes) {
    // Without a country there is nothing to put in; the stored page beats
    // an address with an empty component.
    if (codes.country.empty() || equalsIgnoreCase(codes.country, "us")) return stored;
    std::string country = lowerAscii(codes.country);
    std::string out;
    std::string_view rest(stored);
    while (!rest.empty()) {
        std::size_t cut = rest.find('/');
        std::string_view part = rest.substr(0, cut);
        out.append(equalsIgnoreCase(part, "us") ? std::string_view(country) : part);
        out += '/';
        // A trailing "/" ends the address here rather than adding "//".
        rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + 1);
    }
    return out;
}

std::string idText(const Value& id) {
    if (id.isString()) return id.asString();
    if (id.isInt()) return std::to_string(id.asInt());
    return {};
}

std::string registrationAddress(std::string_view name, const Value& cdInfo, const Value& common,
                                const std::string& region) {
    if (!cdInfo.getDict("ContainedModel").contains(name)) return kRegistrationPage;
    const Value& registration = common["OnlineRegistration"];
    if (registration.contains("URL")) return textEntry(registration, "URL");
    const char* key = region == "delivery GROBAL" ? "Grobal"
                      : region == "delivery JPN"  ? "JPN"
                      : region == "delivery CHT"  ? "CHT"
                      : region == "delivery CHS"  ? "CHS"
                                                  : "Default";
    return textEntry(registration, key);
}

// Region of the setup CD summary for the same CD list.
std::string cdDeliveryRegion(const Value& cdInfo, const LocaleCodes& codes) {
    return cdInfo.isDict() ? deliveryRegion(codes) : "delivery GROBAL";
}

}  // namespace

// ---- QVCD ----

std::string QVCD::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(MediaPathForm::MacPkg, relativePath);
}

int QVCD::getIFType(const std::vector<std::string>& modelNames) {
    Value common = readCommonInfo(MediaPathForm::MacPkg);
    Value modelInfo = readList(MediaPathForm::MacPkg, common.find("ModelInfo"));
    bool usb = false, wired = false, wireless = false;
    for (const auto& name : modelNames) {
        const Value& interfaces = modelEntry(modelInfo, name)["Interfaces"];
        if (!usb) usb = boolEntry(interfaces, "USB", false);
        if (!wired) wired = boolEntry(interfaces, "WiredLAN", false);
        if (!wireless) wireless = boolEntry(interfaces, "WirelessLAN", false);
        if (usb && wired) return wireless ? 4 : 2;
    }
    return usb && wireless ? 3 : 1;
}

std::optional<std::string> QVCD::getModelType(std::string_view modelName) {
    Value common = readCommonInfo(MediaPathForm::MacPkg);
    Value modelInfo = readList(MediaPathForm::MacPkg, common.find("ModelInfo"));
    const Value* type = modelEntry(modelInfo, modelName).find("Type");
    if (!type || !type->isString()) return std::nullopt;
    return type->asString();
}

Value QVCD::initWithCDInfoPlist(const Value& cdInfo) {
    if (!cdInfo.isDict()) {
        return Value::dict({
            {"contained models", Value::array()},
            {"delivery", "delivery GROBAL"},
            {"support Printer Pacakge", true},
            {"support Scanner Package", true},
            {"support QOL", true},
            {"QSC Series Code", ""},
            {"Interface Type", 0},
            {"CD Model Type", ""},
            {"Support FirmUpdate Tool", false},
        });
    }
    std::vector<std::string> models = containedModels(cdInfo);
    std::string modelType;
    if (!models.empty()) modelType = getModelType(models.front()).value_or("");
    return Value::dict({
        {"contained models", stringArray(models)},
        {"delivery", deliveryRegion(currentLocaleCodes())},
        {"support Printer Pacakge", boolEntry(cdInfo["Type"], "Printer", true)},
        {"support Scanner Package", boolEntry(cdInfo["Type"], "TWAIN", true)},
        {"support QOL", boolEntry(cdInfo["InstallPKG"], "PKG_QuorvelOnline", true)},
        {"QSC Series Code", textEntry(cdInfo, "QSCSeriesCode")},
        {"Interface Type", getIFType(models)},
        {"CD Model Type", modelType},
        {"Support FirmUpdate Tool", boolEntry(cdInfo, "FirmUpdateTool", false)},
    });
}

Value QVCD::initWithCDInfo() {
    Value common = readCommonInfo(MediaPathForm::MacPkg);
    return initWithCDInfoPlist(readList(MediaPathForm::MacPkg, common.find("CDInfo")));
}

bool QVCD::doseExistSupportAPP() {
    std::string folder = MediaPath::applicationBundlePath();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (std::size_t cut = folder.rfind('/'); cut != std::string::npos)
        folder.erase(cut == 0 ? 1 : cut);
    else
        folder = ".";
    Value common = readCommonInfo(MediaPathForm::MacPkg);
    std::string location = textEntry(common["PkgInfo"], "PkgLocation");
    if (!location.empty())
        if (std::size_t at = folder.rfind(location); at != std::string::npos) folder.erase(at, location.size());
    return itemExists(fs::path(folder.empty() ? "." : folder) / "Support.app");
}

// ---- QVModel ----

bool QVModel::isSupportQOL(const Value& supportApps) {
    if (itemExists(Paths::applicationsFolder() / "Quorvel" / "Feltrix Trial.webloc")) return true;
    return boolEntry(supportApps, "Feltrix", false);
}

std::string QVModel::getURL(const Value& dict) { return textEntry(dict, "URL"); }

std::string QVModel::getPath(const Value& dict) {
    const Value* path = dict.find("Path");
    if (!path || !path->isString()) return {};
    return loadEWSHelpPath(path->asString());
}

std::string QVModel::loadEWSHelpPath(std::optional<std::string_view> relativePath) {
    if (!relativePath || !MediaPath::staysOnMedia(*relativePath)) return {};
    return QVCD::convertRelativePathToFullPath(relativePath);
}

Value QVModel::initWithName(std::string_view name, const Value& cdInfo, const Value& modelInfo,
                            const Value& commonInfo) {
    static const Value kNone;
    const Value& cd = cdInfo.isDict() ? cdInfo : kNone;
    const Value& common = commonInfo.isDict() ? commonInfo : kNone;
    const Value& model = modelEntry(modelInfo, name);
    const Value& interfaces = model["Interfaces"];
    const Value& apps = model["SupportAPP"];
    const LocaleCodes codes = currentLocaleCodes();
    const std::string region = cdDeliveryRegion(cd, codes);
    const Value qscID = storedEntry(model, "QSCID");

    Value s = Value::dict({
        {"name", std::string(name)},
        {"model type", textEntry(model, "Type")},
        {"QSC model ID", qscID},
        {"support USB", boolEntry(interfaces, "USB", true)},
        {"support Ethernet", boolEntry(interfaces, "WiredLAN", false)},
        {"support WiFi", boolEntry(interfaces, "WirelessLAN", false)},
        {"support SuppliesInfomation", boolEntry(cd, "SuppliesInfo", true)},
    });

    const bool pravik = boolEntry(cd, "PravikScan", false);
    s.set("support Pravik & Scan", pravik);
    const Value* pravikAddress = common.find("PravikScan");
    s.set("URL Pravik & Scan", pravik && pravikAddress && pravikAddress->isString()
                                   ? localizedPravikAddress(pravikAddress->asString(), codes)
                                   : std::string());

    const bool verrow = boolEntry(apps, "Verrow", false) && region != "delivery CHS";
    s.set("support Verrow", verrow);
    s.set("URL Verrow", verrow ? formatAt(kVerrowPortalFormat, percentEncode(codes.country),
                                          percentEncode(codes.language), percentEncode(idText(qscID)))
                               : std::string());

    s.set("support Online Registration", true);
    s.set("URL Online Registration", registrationAddress(name, cd, common, region));

    // Applications with a web address and a media path in the common list.
    auto urlAndPath = [&](const char* app, const char* key, bool supported) {
        s.set(std::string("support ") + key, supported);
        const Value& entry = common[app];
        s.set(std::string("URL ") + key, supported ? getURL(entry) : std::string());
        s.set(std::string("Path ") + key, supported ? getPath(entry) : std::string());
    };
    urlAndPath("Leafdesk", "Leafdesk", boolEntry(apps, "Leafdesk", false));

    const bool discTagger = boolEntry(apps, "DiscTagger", false);
    s.set("support DiscTagger", discTagger);
    s.set("URL DiscTagger", discTagger ? storedEntry(common, "DiscTagger") : Value(std::string()));

    urlAndPath("Karteo", "Karteo", boolEntry(apps, "Karteo", false));

    const bool ewsHelp = boolEntry(apps, "EWSHelp", false);
    s.set("support EWS Help", ewsHelp);
    const Value* ewsPath = common.find("EWSHelp");
    s.set("Path EWS Help",
          ewsHelp && ewsPath && ewsPath->isString() ? loadEWSHelpPath(ewsPath->asString()) : std::string());

    bool receipt = MediaPath::boolean(apps.find("QVReceipt")).has_value() && isSupportQOL(apps) &&
                   boolEntry(apps, "QVReceipt", false);
    if (receipt) {
        for (const Value& language : common["QVReceipt"].getArray("UnsupportedCountry"))
            if (language.isString() && language.asString() == codes.language) receipt = false;
    }
    urlAndPath("QVReceipt", "QVReceipt", receipt);
    return s;
}

Value QVModel::initWithName(std::string_view name) {
    Value common = readCommonInfo(MediaPathForm::MacPkg);
    Value cd = readList(MediaPathForm::MacPkg, common.find("CDInfo"));
    Value modelInfo = readList(MediaPathForm::MacPkg, common.find("ModelInfo"));
    return initWithName(name, cd, modelInfo, common);
}

}  // namespace qv
