#include "qv/welcomer/ConnectionDeviceView.h"

#include "qv/welcomer/LauncherMedia.h"

namespace qv::welcomer {

ConnectionPicture ConnectionDeviceView::pictureForModelType(const std::optional<std::string>& modelType) {
    constexpr const char* kLaser = "INST_TXT_CONNECTIONTYPE_DEVICE_DESC_LAN_LASER";
    const std::string type = modelType.value_or("");
    if (type == "FB_INK") return {"INST_TXT_CONNECTIONTYPE_DEVICE_DESC_LAN_INK", "connectionLAN.png"};
    if (type == "PRT_SINK") return {kLaser, "connectionLAN_kestrin.png"};
    if (type == "SCANNER") return {kLaser, "connectionLAN_Scan.png"};
    if (type == "PRT") return {kLaser, "connectionLAN_PRT.png"};
    return {kLaser, "connectionLAN_KMX.png"};
}

void ConnectionDeviceView::awakeFromNib() {
    view_.setTitle(localized("INST_TXT_CONNECTIONTYPE"));
    Value cd = QVWLCCD::initWithCDInfo();
    const Value* type = cd.find("CD Model Type");
    ConnectionPicture picture =
        pictureForModelType(type && type->isString() ? std::optional<std::string>(type->asString()) : std::nullopt);
    view_.setDescription(localized(picture.descriptionKey));
    view_.setPicture(imageFilePath(picture.picture));
}

std::string ConnectionDeviceView::commonImagesFolderPath() const {
    return QVWLCCD::convertRelativePathToFullPath("MacResources/Images");
}

std::string ConnectionDeviceView::imageFilePath(std::string_view fileName) const {
    return commonImagesFolderPath() + "/" + std::string(fileName);
}

}  // namespace qv::welcomer
