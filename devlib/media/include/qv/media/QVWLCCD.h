#pragma once
// The launcher's readers of the installer media. The launcher lies at the
// media root, so its paths take the MediaRoot form.

#include "qv/Value.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Launcher CD summary: "contained models", "support Printer Pacakge",
// "support Scanner Package", "support SvE Mosaifont", "support Strivo Utility",
// "QSC Series Code", "bonjour service type for browsing".
class QVWLCCD {
public:
    QVWLCCD() = delete;

    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);
    // A CD list that is no dictionary gives every default, and the common
    // list is then not consulted.
    static Value initWithCDInfoPlist(const Value& cdInfo, const Value& commonInfo);
    // From the lists on the media.
    static Value initWithCDInfo();
};

// Launcher model summary: "name", "QSC model ID", "support USB",
// "support Ethernet", "support WiFi", "support Bluetooth", "support Feltrix",
// "support Verrow", "support Farset".
class QVWLCModel {
public:
    QVWLCModel() = delete;

    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);
    static Value initWithName(std::string_view name, const Value& modelInfo);
    static Value initWithName(std::string_view name);
};

}  // namespace qv
