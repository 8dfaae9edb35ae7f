#pragma once
// Texts of the applications, from the message bundle on the installer media
// ("MacResources/CDCommonMessage.bundle"), with the caller's English default.

#include "qv/media/MediaPath.h"

#include <optional>
#include <string>
#include <string_view>

namespace qv {

class CommonMessage {
public:
    CommonMessage() = delete;

    // The setup wizard's MacPkg form unless the application chooses
    // another; the launcher sets MediaRoot at start. Process-wide.
    static void setPathForm(MediaPathForm form);
    static MediaPathForm pathForm();

    static std::string convertRelativePathToFullPath(std::optional<std::string_view> relativePath);
    // The text for `key` in `table` ("" for the bundle's default table);
    // `value` when the key is missing or the bundle cannot be loaded.
    static std::string localizedStringForKey(std::string_view key, std::string_view value, std::string_view table = {});
};

}  // namespace qv
