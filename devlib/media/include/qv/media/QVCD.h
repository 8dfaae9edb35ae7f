#pragma once
// The setup wizard's readers of the installer media. The wizard lies in the
// media's "MacPkg" folder, so its paths take the MacPkg form.

#include "qv/Value.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// Setup CD summary: "contained models", "delivery", "support Printer Pacakge",
// "support Scanner Package", "support QOL", "QSC Series Code",
// "Interface Type", "CD Model Type", "Support FirmUpdate Tool".
class QVCD {
public:
    QVCD() = delete;

    // A missing path gives an empty text.
    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);
    // 1 USB only (or no USB), 2 USB and wired LAN, 3 USB and wireless LAN,
    // 4 all three, from the media's model list, walking the names in order
    // and stopping as soon as USB and wired LAN are both seen.
    static int getIFType(const std::vector<std::string>& modelNames);
    // The model's "Type" text in the media's model list.
    static std::optional<std::string> getModelType(std::string_view modelName);
    static Value initWithCDInfoPlist(const Value& cdInfo);
    static Value initWithCDInfo();
    // Whether "Support.app" lies beside the application (in the media folder
    // once the package location is taken out of the path).
    static bool doseExistSupportAPP();
};

// Model support summary: "name", "model type", "QSC model ID", the interface
// and application "support ..." booleans with their "URL ..." and "Path ..."
// texts; every key is present in every summary.
class QVModel {
public:
    QVModel() = delete;

    // True when the trial's web location is installed, else the "Feltrix"
    // boolean of the model's "SupportAPP" dictionary.
    static bool isSupportQOL(const Value& supportApps);
    // "URL" of the dictionary when it is a text, else "".
    static std::string getURL(const Value& dict);
    // "Path" of the dictionary resolved as a media path, else "".
    static std::string getPath(const Value& dict);
    static std::string loadEWSHelpPath(std::optional<std::string_view> relativePath);
    static Value initWithName(std::string_view name, const Value& cdInfo, const Value& modelInfo,
                              const Value& commonInfo);
    static Value initWithName(std::string_view name);
};

}  // namespace qv
