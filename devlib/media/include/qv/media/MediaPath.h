#pragma once
// Paths on the installer media, resolved from where the running application
// lies, and the value rules every media reader shares.

#include "qv/Value.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

enum class MediaPathForm {
    // The launcher lies at the media root: the folder holding the
    // application, then the relative path.
    MediaRoot,
    // The setup wizard lies in the media's "MacPkg" folder: the last
    // "/MacPkg" is taken out of the application's path first.
    MacPkg,
};

class MediaPath {
public:
    // The most any of the media's property lists is read at: a disc's lists
    // name a few dozen models and addresses in some kilobytes.
    static constexpr std::size_t kMaxListBytes = 1u << 20;

    // The running application's bundle path: the main bundle's folder, or
    // the executable itself when it sits in no bundle (so a bare program
    // resolves against the folder that holds it). Tests choose it with
    // Bundle::setMainBundlePathForTesting.
    static std::string applicationBundlePath();

    // MediaRoot: "<folder>/" + path, as a file path (no trailing "/"); a
    // missing path gives the folder.
    // MacPkg: "<folder>/" + "/" + path (the doubled "/" names the same
    // file); a missing path gives an empty text.
    static std::string resolve(MediaPathForm form, std::string_view bundlePath,
                               std::optional<std::string_view> relativePath);
    static std::string resolve(MediaPathForm form, std::optional<std::string_view> relativePath);

    // True for a media-relative path that stays on the media: no ".."
    // component and no NUL. Paths read from the media's own lists must
    // pass this before they are resolved.
    static bool staysOnMedia(std::string_view relativePath);

    // A boolean entry of a media list counts only when it is a number
    // (<true/>, <false/>, an integer or a real); nullopt otherwise.
    static std::optional<bool> boolean(const Value* entry);
};

}  // namespace qv
