#pragma once
// Finds and loads panel plug-ins: bundle folders "<Name>.plugin" whose
// Info.plist names the library in Contents/MacOS (CFBundleExecutable) and
// the principal class (NSPrincipalClass) the library's factory makes.

#include "qv/Bundle.h"
#include "qv/printdialog/PDE.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv::pde {

struct LoadedPlugIn {
    std::shared_ptr<const Bundle> bundle;
    std::shared_ptr<PDEPlugIn> plugIn;
};

class PlugInLoader {
public:
    // Where installed plug-ins live: <printers folder>/Quorvel/PDEs.
    static std::filesystem::path installedFolder();

    // The "*.plugin" folders in `folder`, sorted by name; none when it is missing.
    static std::vector<std::filesystem::path> bundlesIn(const std::filesystem::path& folder);

    // Null with *error set when the bundle, its library, its factory, the
    // ABI version or the principal class fails. A library, once loaded,
    // stays loaded: objects and types it made may outlive any point at
    // which it could be closed.
    static std::shared_ptr<LoadedPlugIn> load(const std::filesystem::path& bundlePath, std::string* error);

    // The plug-in's panels for `type`; a plug-in that answers with nothing at
    // all counts as one that answers with an empty list, and null entries are
    // dropped.
    static std::vector<std::shared_ptr<PDEPanel>> panelsFor(const LoadedPlugIn& plugIn, const std::string& type,
                                                            const std::shared_ptr<PDEPluginCallback>& host);
};

}  // namespace qv::pde
