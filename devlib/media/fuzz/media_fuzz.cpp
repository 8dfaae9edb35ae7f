// libFuzzer target: the installer-media readers on arbitrary property lists.
// The input serves as the common, CD and model list at once, both handed to
// the readers as dictionaries and read from a media tree on disk, so one
// real list of any kind drives the readers of its keys. Every summary must
// hold all of its keys, whatever the lists say.

#include "qv/Bundle.h"
#include "qv/Value.h"
#include "qv/media/QVCD.h"
#include "qv/media/QVWLCCD.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;
using qv::Value;

namespace {

const char* const kLists[] = {"MacResources/CDCommonInfo.plist", "MacResources/CDInfo.plist",
                              "MacResources/ModelInfo.plist"};

// A media tree with the setup wizard in "MacPkg", made once per process in
// the working folder (the run's own folder under CTest, removed before each
// run): libFuzzer ends without running exit handlers.
const fs::path& media() {
    static const fs::path root = [] {
        const fs::path r = fs::current_path() / "media-tree";
        fs::remove_all(r);
        fs::create_directories(r / "MacPkg/Onboarder.app/Contents");
        fs::create_directories(r / "MacResources");
        const Value info =
            Value::dict({{"CFBundleIdentifier", "com.Quorvel.Onboarder"}, {"CommonResourcePath", kLists[0]}});
        if (!Value::writePlistFile(r / "MacPkg/Onboarder.app/Contents/Info.plist", info)) std::abort();
        qv::Bundle::setMainBundlePathForTesting(r / "MacPkg/Onboarder.app");
        return r;
    }();
    return root;
}

void requireKeys(const Value& summary, std::initializer_list<const char*> keys) {
    if (!summary.isDict() || summary.size() != keys.size()) std::abort();
    for (const char* k : keys)
        if (!summary.contains(k)) std::abort();
}

void checkLauncherCD(const Value& s) {
    requireKeys(s, {"contained models", "support Printer Pacakge", "support Scanner Package", "support SvE Mosaifont",
                    "support Strivo Utility", "QSC Series Code", "bonjour service type for browsing"});
}

void checkLauncherModel(const Value& s) {
    requireKeys(s, {"name", "QSC model ID", "support USB", "support Ethernet", "support WiFi", "support Bluetooth",
                    "support Feltrix", "support Verrow", "support Farset"});
}

void checkSetupCD(const Value& s) {
    requireKeys(s, {"contained models", "delivery", "support Printer Pacakge", "support Scanner Package", "support QOL",
                    "QSC Series Code", "Interface Type", "CD Model Type", "Support FirmUpdate Tool"});
    const std::int64_t type = s.getInt("Interface Type", -1);
    if (type < 0 || type > 4) std::abort();
}

void checkModel(const Value& s) {
    requireKeys(s, {"name",
                    "model type",
                    "QSC model ID",
                    "support USB",
                    "support Ethernet",
                    "support WiFi",
                    "support SuppliesInfomation",
                    "support Pravik & Scan",
                    "URL Pravik & Scan",
                    "support Verrow",
                    "URL Verrow",
                    "support Online Registration",
                    "URL Online Registration",
                    "support Leafdesk",
                    "URL Leafdesk",
                    "Path Leafdesk",
                    "support DiscTagger",
                    "URL DiscTagger",
                    "support Karteo",
                    "URL Karteo",
                    "Path Karteo",
                    "support EWS Help",
                    "Path EWS Help",
                    "support QVReceipt",
                    "URL QVReceipt",
                    "Path QVReceipt"});
}

// Model names the readers walk: the CD's and the model list's, a few of each.
std::vector<std::string> namesIn(const Value& v) {
    std::vector<std::string> names;
    for (const char* list : {"ContainedModel", "Model"}) {
        std::size_t n = 0;
        for (const auto& [name, entry] : v.getDict(list)) {
            if (++n > 4) break;
            names.push_back(name);
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path& root = media();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Value v = Value::fromPlistData(bytes).value_or(Value());
    const std::vector<std::string> names = namesIn(v);

    checkLauncherCD(qv::QVWLCCD::initWithCDInfoPlist(v, v));
    checkSetupCD(qv::QVCD::initWithCDInfoPlist(v));
    for (const auto& name : names) {
        checkLauncherModel(qv::QVWLCModel::initWithName(name, v));
        checkModel(qv::QVModel::initWithName(name, v, v, v));
    }

    // The same bytes as the lists on the media.
    for (const char* list : kLists) std::ofstream(root / list, std::ios::binary | std::ios::trunc) << bytes;
    checkSetupCD(qv::QVCD::initWithCDInfo());
    const int type = qv::QVCD::getIFType(names);
    if (type < 1 || type > 4) std::abort();
    for (const auto& name : names) {
        checkModel(qv::QVModel::initWithName(name));
        (void)qv::QVCD::getModelType(name);
    }
    (void)qv::QVCD::doseExistSupportAPP();
    return 0;
}
