#include "qv/media/QVWLCCD.h"

#include "MediaLists.h"
#include "qv/media/MediaPath.h"

namespace qv {

using namespace media_detail;

std::string QVWLCCD::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(MediaPathForm::MediaRoot, relativePath);
}

Value QVWLCCD::initWithCDInfoPlist(const Value& cdInfo, const Value& commonInfo) {
    static const Value kNone;
    const bool readable = cdInfo.isDict();
    const Value& cd = readable ? cdInfo : kNone;
    const Value& common = readable ? commonInfo : kNone;
    return Value::dict({
        {"contained models", stringArray(containedModels(cd))},
        {"support Printer Pacakge", boolEntry(cd["Type"], "Printer", true)},
        {"support Scanner Package", boolEntry(cd["Type"], "TWAIN", true)},
        {"support SvE Mosaifont", boolEntry(cd["InstallPKG"], "PKG_Mosaifont", false)},
        {"support Strivo Utility", boolEntry(cd["InstallPKG"], "PKG_SVUtility", false)},
        {"QSC Series Code", textEntry(cd, "QSCSeriesCode")},
        {"bonjour service type for browsing", textEntry(common, "BonjourNetwork")},
    });
}

Value QVWLCCD::initWithCDInfo() {
    Value common = readCommonInfo(MediaPathForm::MediaRoot);
    Value cd = readList(MediaPathForm::MediaRoot, common.find("CDInfo"));
    return initWithCDInfoPlist(cd, common);
}

std::string QVWLCModel::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(MediaPathForm::MediaRoot, relativePath);
}

Value QVWLCModel::initWithName(std::string_view name, const Value& modelInfo) {
    const Value& model = modelEntry(modelInfo, name);
    const Value& interfaces = model["Interfaces"];
    const Value& apps = model["SupportAPP"];
    return Value::dict({
        {"name", std::string(name)},
        {"QSC model ID", storedEntry(model, "QSCID")},
        {"support USB", boolEntry(interfaces, "USB", true)},
        {"support Ethernet", boolEntry(interfaces, "WiredLAN", false)},
        {"support WiFi", boolEntry(interfaces, "WirelessLAN", false)},
        {"support Bluetooth", boolEntry(interfaces, "Bluetooth", false)},
        {"support Feltrix", boolEntry(apps, "Feltrix", false)},
        {"support Verrow", boolEntry(apps, "Verrow", false)},
        {"support Farset", boolEntry(apps, "Farset", true)},
    });
}

Value QVWLCModel::initWithName(std::string_view name) {
    Value common = readCommonInfo(MediaPathForm::MediaRoot);
    return initWithName(name, readList(MediaPathForm::MediaRoot, common.find("ModelInfo")));
}

}  // namespace qv
