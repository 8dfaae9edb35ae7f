// Language set-up and the halftone folder of the queue's model.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>

#include "job.h"
#include "qv/Locale.h"
#include "qv/Paths.h"

namespace rasterfilter {

void setupLanguage() {
    const char* language = getenv("APPLE_LANGUAGE");
    if (language == nullptr) language = getenv("LANG");
    if (language == nullptr) return;
    qv::Locale::setPreferredLanguages({std::string(language)});
    setlocale(LC_ALL, "");
}

std::string BuildLutFolderPath(ppd_file_t* ppd) {
    // The icon path names the model's folder in the printers folder:
    // "<printers>/<folder>/Icons/...". Only a plain name may become a folder.
    static const size_t kPrefixLength = strlen("/Library/Printers/");
    std::string folder = "Quorvel";
    const char* icon = FindPPDAttrValue(ppd, "APPrinterIconPath");
    if (icon != nullptr && strlen(icon) > kPrefixLength) {
        std::string rest(icon + kPrefixLength);
        size_t cut = rest.find("/Icons");
        std::string candidate = rest.substr(0, cut);
        if (qv::Paths::isPlainName(candidate)) folder = candidate;
    }
    const char* manufacturer = FindPPDAttrValue(ppd, "Manufacturer");
    const char* lut = manufacturer == nullptr || strcmp(manufacturer, "Quorvel") == 0 ? "Quorvel LUT" : "LUT";
    std::string printers = std::string(qv::Paths::printersFolder());
    if (printers.empty() || printers.back() != '/') printers += '/';
    return printers + folder + "/" + lut + "/";
}

}  // namespace rasterfilter
