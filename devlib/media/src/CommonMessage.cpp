#include "qv/media/CommonMessage.h"

#include "qv/Bundle.h"

#include <atomic>

namespace qv {

namespace {
std::atomic<MediaPathForm> gForm{MediaPathForm::MacPkg};
}

void CommonMessage::setPathForm(MediaPathForm form) { gForm = form; }

MediaPathForm CommonMessage::pathForm() { return gForm; }

std::string CommonMessage::convertRelativePathToFullPath(std::optional<std::string_view> relativePath) {
    return MediaPath::resolve(gForm, relativePath);
}

std::string CommonMessage::localizedStringForKey(std::string_view key, std::string_view value, std::string_view table) {
    // Opened afresh each time: the media may have been swapped.
    auto bundle = Bundle::open(convertRelativePathToFullPath("MacResources/CDCommonMessage.bundle"));
    if (!bundle) return std::string(value);
    return bundle->localizedString(key, value, table.empty() ? std::string_view("Localizable") : table);
}

}  // namespace qv
