#include "qv/printdialog/PlugInLoader.h"

#include "qv/Paths.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

namespace qv::pde {
namespace fs = std::filesystem;

fs::path PlugInLoader::installedFolder() { return Paths::printersFolder() / "Quorvel" / "PDEs"; }

std::vector<fs::path> PlugInLoader::bundlesIn(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() == ".plugin" && it->is_directory(ec)) found.push_back(it->path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::shared_ptr<LoadedPlugIn> PlugInLoader::load(const fs::path& bundlePath, std::string* error) {
    auto fail = [&](const std::string& why) -> std::shared_ptr<LoadedPlugIn> {
        if (error) *error = bundlePath.string() + ": " + why;
        return nullptr;
    };
    std::shared_ptr<const Bundle> bundle = Bundle::open(bundlePath);
    if (!bundle) return fail("not a bundle");
    std::string executable = bundle->infoDictionary().getString("CFBundleExecutable");
    if (!Paths::isPlainName(executable)) return fail("no CFBundleExecutable in Info.plist");
    std::string principal = bundle->infoDictionary().getString("NSPrincipalClass");
    if (principal.empty()) return fail("no NSPrincipalClass in Info.plist");

    fs::path library = bundle->contentsPath() / "MacOS" / executable;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle == nullptr) {
        const char* why = dlerror();
        return fail(why != nullptr ? why : "cannot load the library");
    }
    auto factory = reinterpret_cast<PDEFactory>(dlsym(handle, kFactorySymbol));
    if (factory == nullptr) return fail(std::string("the library exports no ") + kFactorySymbol);

    unsigned pluginAbi = 0;
    PDEPlugIn* made = factory(kAbiVersion, principal.c_str(), &pluginAbi);
    if (pluginAbi != kAbiVersion) {
        // Its classes do not match ours: not even its destructor can be trusted.
        return fail("built for interface version " + std::to_string(pluginAbi) + ", the dialog has " +
                    std::to_string(kAbiVersion));
    }
    if (made == nullptr) return fail("the library makes no " + principal);
    std::shared_ptr<PDEPlugIn> plugIn(made);
    if (!plugIn->initWithBundle(bundle)) return fail(principal + " refused its bundle");
    return std::make_shared<LoadedPlugIn>(LoadedPlugIn{bundle, plugIn});
}

std::vector<std::shared_ptr<PDEPanel>> PlugInLoader::panelsFor(const LoadedPlugIn& plugIn, const std::string& type,
                                                               const std::shared_ptr<PDEPluginCallback>& host) {
    std::vector<std::shared_ptr<PDEPanel>> panels;
    PanelList list = plugIn.plugIn->PDEPanelsForType(type, host);
    if (!list) return panels;
    for (auto& panel : *list) {
        if (panel) panels.push_back(std::move(panel));
    }
    return panels;
}

}  // namespace qv::pde
