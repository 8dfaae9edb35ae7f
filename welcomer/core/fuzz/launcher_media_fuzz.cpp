// libFuzzer target: what the launcher reads from the media, on arbitrary
// property lists. The input is the common, CD and model list at once, on a
// media tree with the launcher at its root: the locations, the version range
// and its check for a few running versions, the alert texts and the CD
// summary with its model type.

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/QVInstallerInfo.h"
#include "qv/welcomer/SystemVersionCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using qv::Value;
using namespace qv::welcomer;

namespace {

const char* const kLists[] = {"MacResources/CDCommonInfo.plist", "MacResources/CDInfo.plist",
                              "MacResources/ModelInfo.plist"};

// Made once per process in the working folder (the run's own under CTest).
const fs::path& media() {
    static const fs::path root = [] {
        const fs::path r = fs::current_path() / "launcher-media";
        fs::remove_all(r);
        fs::create_directories(r / "Welcomer.app/Contents");
        fs::create_directories(r / "MacResources");
        const Value info = Value::dict({{"CommonResourcePath", kLists[0]}});
        if (!Value::writePlistFile(r / "Welcomer.app/Contents/Info.plist", info)) std::abort();
        qv::Bundle::setMainBundlePathForTesting(r / "Welcomer.app");
        useLauncherMediaPaths();
        return r;
    }();
    return root;
}

bool under(const fs::path& root, const std::optional<fs::path>& p) {
    if (!p) return true;
    std::string s = p->string();
    return s.starts_with(root.string()) && s.find("/../") == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = media();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const char* list : kLists) std::ofstream(root / list, std::ios::binary | std::ios::trunc) << bytes;

    const std::vector<std::vector<std::string>> versions = {{}, {"12"}, {"10", "12", "4"}, {"-1", "x"}};
    for (const auto& version : versions) {
        QVInstallerInfo info(version);
        // Nothing the media says takes a location off the media.
        if (!under(root, info.pkgURL()) || !under(root, info.onboarderURL()) || !under(root, info.WLANtoolURL()))
            std::abort();
        int result = SystemVersionCheck::installationCheck(version, info);
        if (result < 0 || result > 2) std::abort();
        auto alert = SystemVersionCheck::systemNotSpecifiedAlert(result, info.supportSystemMin());
        if (alert.has_value() != (result != 0)) std::abort();
        (void)SystemVersionCheck::systemNotSpecifiedAlert(1, info.supportSystemMin());
    }
    Value cd = QVWLCCD::initWithCDInfo();
    if (!cd.isDict() || cd.size() < 7) std::abort();
    (void)QVWLCCD::getVenderName();
    return 0;
}
