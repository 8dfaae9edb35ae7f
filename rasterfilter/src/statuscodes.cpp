// Status codes to printer-state-reason keywords, their standard forms and
// message texts from the sibling command filter's bundle, and the marker
// attributes of the supplies.
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <string>

#include "filterstate.h"
#include "qv/Paths.h"

namespace rasterfilter {

const char* const kStatusKeywords[kStatusKeywordCount] = {
    "marker-waste-full-warning",
    "marker-waste-almost-full-report",
    "cover-open-warning",
    "media-low-report",
    "media-empty-warning",
    "media-jam-warning",
    "opc-life-over-report",
    "input-tray-missing-warning",
    "output-area-full-warning",
    "output-tray-missing-warning",
    "service-needed-warning",
    "com.quorvel.generic-warning",
    "com.quorvel.toner-low-report",
    "com.quorvel.marker-supply-empty-warning",
    "com.quorvel.drum-low-report",
    "com.quorvel.wait-report",
    "com.quorvel.device-report",
    "com.quorvel.resolution-report",
    "com.quorvel.inside-hot-report",
    "com.quorvel.unit-hot-report",
    "com.quorvel.laser-unit-empty-report",
    "com.quorvel.unit-empty-report",
    "com.quorvel.kit-empty-report",
    "com.quorvel.kit1-empty-report",
    "com.quorvel.kit2-empty-report",
    "com.quorvel.kit3-empty-report",
    "com.quorvel.kit4-empty-report",
    "com.quorvel.kitmp-empty-report",
    "com.quorvel.beltunit-low-report",
    "com.quorvel.beltunit-empty-report",
    "com.quorvel.print-black-report",
    "com.quorvel.print-noblack-warning",
    "com.quorvel.duplex-missing-warning",
    "com.quorvel.memory-out-warning",
    "com.quorvel.overrun-warning",
    "com.quorvel.A1-jam-warning",
    "com.quorvel.A2-jam-warning",
    "com.quorvel.B-jam-warning",
    "com.quorvel.C-jam-warning",
    "com.quorvel.calibrate-warning",
    "com.quorvel.unit-cool-warning",
    "com.quorvel.tray-many-warning",
    "com.quorvel.drum-warning",
    "com.quorvel.drum-dust-warning",
    "com.quorvel.drum-empty-warning",
    "com.quorvel.toner-warning",
    "com.quorvel.toner-empty-report",
    "com.quorvel.toner-empty-warning",
    "com.quorvel.cartridge-warning",
    "com.quorvel.cartridge-report",
    "com.quorvel.cartridge-3rd-report",
    "com.quorvel.cartridge-old-report",
    "com.quorvel.cartridge-color-warning",
    "com.quorvel.cartridge-starter-warning",
    "com.quorvel.version-report",
    "com.quorvel.print-warning",
    "com.quorvel.waste-toner-missing-warning",
    "com.quorvel.belt-missing-warning",
    "com.quorvel.unit-missing-warning",
    "com.quorvel.unit-warning",
    "com.quorvel.beltunit-missing-warning",
    "com.quorvel.beltunit-empty-warning",
    "com.quorvel.roller-missing-warning",
    "com.quorvel.drum-missing-warning",
    "com.quorvel.drum-empty-report",
    "com.quorvel.output-tray-full-warning",
    "com.quorvel.duplex-warning",
    "com.quorvel.size-warning",
    "com.quorvel.T1-size-warning",
    "com.quorvel.T2-size-warning",
    "com.quorvel.MP-size-warning",
    "com.quorvel.manual-size-warning",
    "com.quorvel.tray1-size-warning",
    "com.quorvel.tray2-size-warning",
    "com.quorvel.tray3-size-warning",
    "com.quorvel.tray4-size-warning",
    "com.quorvel.wrong-size-warning",
    "com.quorvel.output-auto-full-warning",
    "com.quorvel.output-regular-full-warning",
    "com.quorvel.output-optional-full-warning",
    "com.quorvel.auto-size-warning",
    "com.quorvel.toner-missing-warning",
    "com.quorvel.tray1-missing-warning",
    "com.quorvel.tray2-missing-warning",
    "com.quorvel.tray3-missing-warning",
    "com.quorvel.tray4-missing-warning",
    "com.quorvel.trayid1-missing-warning",
    "com.quorvel.trayid2-missing-warning",
    "com.quorvel.trayid3-missing-warning",
    "com.quorvel.trayid4-missing-warning",
    "com.quorvel.EL-warning",
    "com.quorvel.regist-warning",
    "com.quorvel.backcover-open-warning",
    "com.quorvel.frontcover-open-warning",
    "com.quorvel.discguide-open-warning",
    "com.quorvel.MP-jam-warning",
    "com.quorvel.tray1-jam-warning",
    "com.quorvel.tray2-jam-warning",
    "com.quorvel.tray3-jam-warning",
    "com.quorvel.tray4-jam-warning",
    "com.quorvel.inside-jam-warning",
    "com.quorvel.rear-jam-warning",
    "com.quorvel.duplex-jam-warning",
    "com.quorvel.duplex-lever-warning",
    "com.quorvel.option-jam-warning",
    "com.quorvel.machine-hot-warning",
    "com.quorvel.print-unable-warning",
    "com.quorvel.init-unable-warning",
    "com.quorvel.short-paper-warning",
    "com.quorvel.small-paper-warning",
    "com.quorvel.condensation-warning",
    "com.quorvel.high-temperature-warning",
    "com.quorvel.low-temperature-warning",
    "com.quorvel.storage-full-warning",
    "com.quorvel.E49-warning",
    "com.quorvel.E50-warning",
    "com.quorvel.E51-warning",
    "com.quorvel.E52-warning",
    "com.quorvel.E54-warning",
    "com.quorvel.E55-warning",
    "com.quorvel.E60-warning",
    "com.quorvel.H61-warning",
    "com.quorvel.H63-warning",
    "com.quorvel.log-access-report",
    "com.quorvel.storage-report",
    "com.quorvel.journal-full-report",
    "com.quorvel.document-jam-report",
    "com.quorvel.wrong-paper-report",
    "com.quorvel.scan-cover-open-report",
    "com.quorvel.scan-lock-report",
    "com.quorvel.scan-unable-report",
    "com.quorvel.comm-report",
    "com.quorvel.printer-lock-report",
};

namespace {

struct CodeRange {
    int64_t low, high;
    const char* keyword;  // null: the code has no keyword
};

// Codes every class maps alike: a code both stages of the look-up know goes here, once.
constexpr CodeRange kSharedCodes[] = {
    {7004, 7004, "com.quorvel.document-jam-report"},
    {7014, 7014, "com.quorvel.scan-cover-open-report"},
    {7020, 7020, "com.quorvel.machine-hot-warning"},
    {7100, 7100, "com.quorvel.scan-lock-report"},
    {7200, 7200, "com.quorvel.comm-report"},
    {7300, 7300, "com.quorvel.print-unable-warning"},
    {7400, 7400, "com.quorvel.scan-unable-report"},
    {7420, 7420, "com.quorvel.scan-unable-report"},
    {7500, 7500, "com.quorvel.init-unable-warning"},
    {7900, 7900, "com.quorvel.printer-lock-report"},
    {10001, 10001, nullptr},
    {10003, 10003, "com.quorvel.wait-report"},
    {10006, 10006, "com.quorvel.toner-low-report"},
    {10023, 10023, nullptr},
    {12201, 12201, "input-tray-missing-warning"},
    {30016, 30016, "com.quorvel.memory-out-warning"},
    {30035, 30035, "service-needed-warning"},
    {40000, 40000, nullptr},
    {40010, 40010, "com.quorvel.toner-missing-warning"},
    {40021, 40021, "com.quorvel.frontcover-open-warning"},
    {40038, 40038, "com.quorvel.marker-supply-empty-warning"},
    {40057, 40057, "service-needed-warning"},
    {40121, 40121, "com.quorvel.duplex-warning"},
    {40309, 40312, "com.quorvel.marker-supply-empty-warning"},
    {40409, 40412, "com.quorvel.toner-missing-warning"},
    {41000, 41000, "media-empty-warning"},
    {41200, 41200, "media-empty-warning"},
    {41300, 41300, "media-empty-warning"},
    {45038, 45038, "com.quorvel.marker-supply-empty-warning"},
    {50030, 50030, "service-needed-warning"},
    {60004, 60004, "service-needed-warning"},
    {60030, 60030, "com.quorvel.print-warning"},
    {60142, 60142, "com.quorvel.size-warning"},
    {60148, 60148, "media-empty-warning"},
    {60152, 60152, "com.quorvel.device-report"},
    {60153, 60153, "com.quorvel.regist-warning"},
    {60157, 60157, "com.quorvel.short-paper-warning"},
    {60158, 60158, "com.quorvel.small-paper-warning"},
    {60159, 60159, "com.quorvel.condensation-warning"},
    {60170, 60170, "com.quorvel.storage-report"},
    {64002, 64002, "cover-open-warning"},
    {64004, 64004, "cover-open-warning"},
    {70001, 70001, "com.quorvel.journal-full-report"},
    {70004, 70004, "com.quorvel.document-jam-report"},
    {70005, 70005, "com.quorvel.size-warning"},
    {70007, 70007, "com.quorvel.wrong-paper-report"},
    {70014, 70014, "com.quorvel.scan-cover-open-report"},
    {70020, 70020, "com.quorvel.machine-hot-warning"},
    {70050, 70050, "marker-waste-almost-full-report"},
    {70051, 70051, "com.quorvel.high-temperature-warning"},
    {70052, 70052, "com.quorvel.low-temperature-warning"},
    {70053, 70053, "com.quorvel.cartridge-warning"},
    {70054, 70054, "com.quorvel.discguide-open-warning"},
    {70055, 70055, "com.quorvel.cartridge-report"},
    {70056, 70056, "com.quorvel.version-report"},
    {70057, 70057, "com.quorvel.cartridge-3rd-report"},
    {70058, 70058, "com.quorvel.cartridge-color-warning"},
    {70059, 70059, "com.quorvel.cartridge-starter-warning"},
    {70060, 70060, "com.quorvel.cartridge-report"},
    {70061, 70061, "com.quorvel.cartridge-old-report"},
    {70100, 70100, "com.quorvel.scan-lock-report"},
    {70200, 70200, "com.quorvel.comm-report"},
    {70300, 70300, "com.quorvel.print-unable-warning"},
    {70400, 70400, "com.quorvel.scan-unable-report"},
    {70420, 70420, "com.quorvel.scan-unable-report"},
    {70500, 70500, "com.quorvel.init-unable-warning"},
    {70501, 70501, "com.quorvel.E51-warning"},
    {70502, 70502, "com.quorvel.E52-warning"},
    {70503, 70503, "com.quorvel.E54-warning"},
    {70504, 70504, "com.quorvel.scan-unable-report"},
    {70900, 70900, "com.quorvel.printer-lock-report"},
};

// The rest of the second stage, for every class but 0 and a PPD that declares
// every keyword; the exceptions by class and by declared keyword are applied on top.
constexpr CodeRange kLaserCodes[] = {
    {10205, 10208, "com.quorvel.drum-low-report"},
    {10209, 10212, "com.quorvel.toner-low-report"},
    {10215, 10215, "com.quorvel.beltunit-low-report"},
    {10305, 10308, "com.quorvel.drum-empty-report"},
    {10315, 10315, "com.quorvel.beltunit-empty-report"},
    {10316, 10316, "com.quorvel.unit-empty-report"},
    {15001, 15001, "output-area-full-warning"},
    {15011, 15011, "output-area-full-warning"},
    {15021, 15021, "output-area-full-warning"},
    {15022, 15022, "com.quorvel.output-optional-full-warning"},
    {30017, 30017, "com.quorvel.overrun-warning"},
    {35040, 35049, "com.quorvel.resolution-report"},
    {40026, 40026, "com.quorvel.waste-toner-missing-warning"},
    {40141, 40141, "marker-waste-full-warning"},
    {40305, 40308, "com.quorvel.drum-warning"},
    {40415, 40415, "com.quorvel.beltunit-missing-warning"},
    {41001, 41009, "com.quorvel.MP-size-warning"},
    {41100, 41199, "com.quorvel.manual-size-warning"},
    {41201, 41299, "com.quorvel.tray1-size-warning"},
    {41301, 41399, "com.quorvel.tray2-size-warning"},
    {41400, 41499, "com.quorvel.tray3-size-warning"},
    {41500, 41599, "com.quorvel.tray4-size-warning"},
    {42101, 42101, "com.quorvel.A1-jam-warning"},
    {42102, 42102, "com.quorvel.A2-jam-warning"},
    {42103, 42103, "com.quorvel.B-jam-warning"},
    {42104, 42104, "com.quorvel.C-jam-warning"},
    {42107, 42107, "com.quorvel.duplex-jam-warning"},
    {44101, 44101, "com.quorvel.MP-jam-warning"},
    {44102, 44102, "com.quorvel.rear-jam-warning"},
    {44114, 44114, "com.quorvel.tray1-jam-warning"},
    {44115, 44115, "com.quorvel.inside-jam-warning"},
    {44116, 44116, "com.quorvel.duplex-jam-warning"},
    {50000, 50000, "com.quorvel.E55-warning"},
    {50001, 50001, "com.quorvel.H61-warning"},
    {50002, 50002, "com.quorvel.H63-warning"},
    {50003, 50003, "com.quorvel.E50-warning"},
    {50004, 50004, "com.quorvel.E51-warning"},
    {50005, 50005, "com.quorvel.E52-warning"},
    {50006, 50006, "com.quorvel.E60-warning"},
    {50007, 50007, "com.quorvel.calibrate-warning"},
    {50008, 50008, "com.quorvel.unit-cool-warning"},
    {50009, 50009, "service-needed-warning"},
    {50010, 50010, "com.quorvel.unit-hot-report"},
    {50076, 50076, "com.quorvel.unit-warning"},
    {60000, 60000, "com.quorvel.storage-full-warning"},
    {60003, 60003, "com.quorvel.inside-hot-report"},
    {60005, 60005, "com.quorvel.drum-dust-warning"},
    {60009, 60009, "com.quorvel.toner-warning"},
    {60021, 60021, "com.quorvel.backcover-open-warning"},
    {60023, 60023, "com.quorvel.auto-size-warning"},
    {60026, 60026, "com.quorvel.duplex-missing-warning"},
    {60027, 60027, "com.quorvel.duplex-lever-warning"},
    {60029, 60029, "com.quorvel.backcover-open-warning"},
    {60102, 60102, "marker-waste-full-warning"},
    {60103, 60103, "com.quorvel.belt-missing-warning"},
    {60104, 60104, "com.quorvel.unit-missing-warning"},
    {60112, 60112, "com.quorvel.roller-missing-warning"},
    {60114, 60114, "com.quorvel.output-tray-full-warning"},
    {60120, 60120, "com.quorvel.duplex-warning"},
    {60122, 60122, "com.quorvel.drum-missing-warning"},
    {60131, 60131, "com.quorvel.T1-size-warning"},
    {60132, 60132, "com.quorvel.T2-size-warning"},
    {60144, 60144, "com.quorvel.cartridge-warning"},
    {60146, 60146, "com.quorvel.tray1-missing-warning"},
    {60147, 60147, "com.quorvel.tray2-missing-warning"},
    {60149, 60149, "com.quorvel.beltunit-missing-warning"},
    {60150, 60150, "com.quorvel.EL-warning"},
    {60151, 60151, "com.quorvel.toner-warning"},
    {60156, 60156, "com.quorvel.drum-warning"},
    {60160, 60160, "com.quorvel.drum-empty-warning"},
    {60161, 60161, "com.quorvel.beltunit-empty-warning"},
    {60163, 60163, "com.quorvel.toner-empty-warning"},
    {60164, 60167, "com.quorvel.log-access-report"},
    {60168, 60168, "com.quorvel.tray3-missing-warning"},
    {60169, 60169, "com.quorvel.tray4-missing-warning"},
    {60171, 60171, "com.quorvel.trayid1-missing-warning"},
    {60172, 60172, "com.quorvel.trayid2-missing-warning"},
    {60173, 60173, "com.quorvel.trayid3-missing-warning"},
    {60174, 60174, "com.quorvel.trayid4-missing-warning"},
    {60175, 60178, "com.quorvel.wrong-size-warning"},
    {60179, 60179, "com.quorvel.tray-many-warning"},
    {62002, 62002, "com.quorvel.laser-unit-empty-report"},
    {62003, 62003, "com.quorvel.drum-low-report"},
    {62102, 62102, "marker-waste-almost-full-report"},
    {62103, 62103, "opc-life-over-report"},
    {62104, 62104, "com.quorvel.unit-empty-report"},
    {62105, 62105, "com.quorvel.kit-empty-report"},
    {62109, 62109, "com.quorvel.kit1-empty-report"},
    {62110, 62110, "com.quorvel.kit2-empty-report"},
    {62111, 62111, "com.quorvel.kit3-empty-report"},
    {62112, 62112, "com.quorvel.kit4-empty-report"},
    {62116, 62116, "com.quorvel.kitmp-empty-report"},
    {62117, 62117, "com.quorvel.beltunit-empty-report"},
    {62119, 62119, "com.quorvel.drum-empty-report"},
    {62120, 62120, "com.quorvel.beltunit-low-report"},
    {62121, 62121, "com.quorvel.toner-empty-report"},
    {62122, 62125, "media-low-report"},
    {65001, 65001, "com.quorvel.MP-jam-warning"},
    {65002, 65003, "com.quorvel.tray1-jam-warning"},
    {65004, 65005, "com.quorvel.tray2-jam-warning"},
    {65008, 65013, "com.quorvel.tray3-jam-warning"},
    {65014, 65015, "com.quorvel.inside-jam-warning"},
    {65016, 65016, "com.quorvel.C-jam-warning"},
    {65032, 65032, "com.quorvel.rear-jam-warning"},
    {65048, 65048, "com.quorvel.option-jam-warning"},
    {65064, 65064, "com.quorvel.duplex-jam-warning"},
};

// The rest of the colour ink models' table, which is also the first stage for every other class.
constexpr CodeRange kInkCodes[] = {
    {40022, 40022, "media-jam-warning"},          {41201, 41201, "input-tray-missing-warning"},
    {41301, 41301, "input-tray-missing-warning"}, {65001, 65002, "media-jam-warning"},
    {65004, 65004, "media-jam-warning"},          {65008, 65008, "media-jam-warning"},
    {65016, 65016, "media-jam-warning"},          {65032, 65032, "media-jam-warning"},
    {65064, 65064, "media-jam-warning"},
};

// Two lists in code order as one; the look-up's binary search needs the
// result ordered and its ranges apart, which the compiler checks below.
template <size_t A, size_t B>
constexpr std::array<CodeRange, A + B> Merged(const CodeRange (&a)[A], const CodeRange (&b)[B]) {
    std::array<CodeRange, A + B> out{};
    size_t i = 0, j = 0;
    for (CodeRange& range : out) range = j == B || (i < A && a[i].low < b[j].low) ? a[i++] : b[j++];
    return out;
}

template <size_t N>
constexpr bool Ordered(const std::array<CodeRange, N>& table) {
    for (size_t k = 0; k < N; ++k) {
        if (table[k].low > table[k].high || (k > 0 && table[k - 1].high >= table[k].low)) return false;
    }
    return true;
}

constexpr auto kLaserTable = Merged(kSharedCodes, kLaserCodes);
constexpr auto kInkTable = Merged(kSharedCodes, kInkCodes);
static_assert(Ordered(kLaserTable) && Ordered(kInkTable), "status codes out of order or overlapping");

template <size_t N>
const CodeRange* Find(const std::array<CodeRange, N>& table, int64_t code) {
    size_t low = 0, high = N;
    while (low < high) {
        size_t mid = (low + high) / 2;
        if (table[mid].high < code) {
            low = mid + 1;
        } else if (table[mid].low > code) {
            high = mid;
        } else {
            return &table[mid];
        }
    }
    return nullptr;
}

bool Is(const char* keyword, const char* other) {
    return keyword != nullptr && other != nullptr && strcmp(keyword, other) == 0;
}

// The codes whose keyword depends on what the PPD declares (not class 0).
const char* DeclaredException(int64_t code) {
    static const char* const kServiceCodes[] = {
        "com.quorvel.E55-warning", "com.quorvel.H61-warning",       "com.quorvel.H63-warning",
        "com.quorvel.E50-warning", "com.quorvel.E51-warning",       "com.quorvel.E52-warning",
        "com.quorvel.E60-warning", "com.quorvel.calibrate-warning", "com.quorvel.unit-cool-warning"};
    switch (code) {
    case 41000: return isMessageAvailable(kScanUnableMsg) ? kPaperOutMsg : "com.quorvel.MP-size-warning";
    case 41200: return isMessageAvailable(kScanUnableMsg) ? kPaperOutMsg : "com.quorvel.tray1-size-warning";
    case 41300: return isMessageAvailable(kScanUnableMsg) ? kPaperOutMsg : "com.quorvel.tray2-size-warning";
    case 50010:
        if (gFilter.status.gModelInfo.modelClass == kClassColorLaser || isMessageAvailable(kScanUnableMsg)) {
            return "com.quorvel.unit-hot-report";
        }
        return isMessageAvailable("com.quorvel.E49-warning") ? "com.quorvel.E49-warning" : "service-needed-warning";
    case 60000:
        return isMessageAvailable("com.quorvel.storage-full-warning") ? "com.quorvel.storage-full-warning"
                                                                      : "com.quorvel.tray-many-warning";
    case 60005:
        return isMessageAvailable("com.quorvel.drum-dust-warning") ? "com.quorvel.drum-dust-warning"
                                                                   : "com.quorvel.drum-warning";
    default: break;
    }
    if (code >= 50000 && code <= 50008) {
        const char* keyword = kServiceCodes[code - 50000];
        return isMessageAvailable(keyword) ? keyword : "service-needed-warning";
    }
    return nullptr;
}

// Our own paths: "/Library/Printers/..." is the printers folder, any other
// "/Library/..." the library root; every component a plain name.
std::optional<std::string> MapLibraryPath(const std::string& path) {
    static const std::string kLibrary = "/Library/";
    if (path.compare(0, kLibrary.size(), kLibrary) != 0) return std::nullopt;
    std::string rest = path.substr(kLibrary.size());
    std::filesystem::path base = qv::Paths::libraryRoot();
    static const std::string kPrinters = "Printers/";
    if (rest.compare(0, kPrinters.size(), kPrinters) == 0) {
        base = qv::Paths::printersFolder();
        rest = rest.substr(kPrinters.size());
    }
    size_t start = 0;
    bool any = false;
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string part = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!part.empty()) {
            if (!qv::Paths::isPlainName(part)) return std::nullopt;
            base /= part;
            any = true;
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (!any) return std::nullopt;
    return base.string();
}

void SetPanelText(std::string text) {
    // The record holds at most 511 bytes; cut on a character boundary.
    if (text.size() > 511) {
        size_t cut = 511;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    gFilter.status.gDeviceStatus.panelText = std::move(text);
}

}  // namespace

const char* determineStatus(int64_t code) {
    StatusState& monitor = gFilter.status;
    const CodeRange* first = Find(kInkTable, code);
    const char* keyword = first != nullptr ? first->keyword : nullptr;
    if (monitor.gModelInfo.modelClass == kClassColorInk) {
        if (first == nullptr && isMessageAvailable(kGenericMsg)) return kGenericMsg;
        return keyword;
    }
    bool second = first == nullptr || keyword == nullptr || Is(keyword, kGenericMsg) ||
                  Is(keyword, "media-jam-warning") || Is(keyword, kPaperOutMsg) ||
                  Is(keyword, "input-tray-missing-warning");
    if (monitor.gModelInfo.modelClass == kClassColorLaser) {
        if (code == 60162) return "com.quorvel.high-temperature-warning";
        if (code == 64004) return "com.quorvel.backcover-open-warning";
    }
    if (monitor.gModelInfo.modelClass == kClassMonoInk && (code == 7500 || code == 70500))
        return "marker-waste-full-warning";
    if (!second || code == 10001 || code == 10023) return keyword;
    if (const char* declared = DeclaredException(code)) return declared;
    if (const CodeRange* laser = Find(kLaserTable, code)) return laser->keyword;
    if (isMessageAvailable(kGenericMsg)) return kGenericMsg;
    return keyword;
}

bool isMessageAvailable(const char* keyword) {
    if (keyword == nullptr) return false;
    const char* path = getenv("PPD");
    if (path == nullptr) return false;
    ppd_file_t* ppd = ppdOpenFile(path);
    if (ppd == nullptr) return false;
    bool found = ppdFindAttr(ppd, "cupsIPPReason", keyword) != nullptr;
    ppdClose(ppd);
    return found;
}

std::optional<std::string> CommandFilterBundlePath(const char* filterLine) {
    if (filterLine == nullptr || strstr(filterLine, "commandto") == nullptr) return std::nullopt;
    const char* library = strstr(filterLine, "/Library");
    if (library == nullptr) return std::nullopt;
    std::string path(library);
    size_t contents = path.find("/Contents");
    if (contents != std::string::npos) path.resize(contents);
    return MapLibraryPath(path);
}

std::shared_ptr<qv::Bundle> copyCommandFilterBundle() {
    const char* ppdPath = getenv("PPD");
    if (ppdPath == nullptr) return nullptr;
    ppd_file_t* ppd = ppdOpenFile(ppdPath);
    if (ppd == nullptr) return nullptr;
    std::optional<std::string> path;
    for (int i = 0; i < ppd->num_filters; ++i) {
        if (ppd->filters[i] != nullptr && strstr(ppd->filters[i], "commandto") != nullptr) {
            path = CommandFilterBundlePath(ppd->filters[i]);
            break;
        }
    }
    ppdClose(ppd);
    if (!path) return nullptr;
    return qv::Bundle::open(*path);
}

std::optional<qv::Value> copyPlistfromBundle(const std::shared_ptr<qv::Bundle>& bundle, const char* name) {
    if (bundle == nullptr) return std::nullopt;
    if (name == nullptr) return bundle->infoDictionary();
    std::optional<std::filesystem::path> path = bundle->pathForResource(name, "plist");
    if (!path) return std::nullopt;
    return qv::Value::readPlistFile(*path);
}

std::optional<std::string> getStatusValue(const qv::Value& dictionary, std::string_view key) {
    const qv::Value* value = dictionary.find(key);
    if (value == nullptr) return std::nullopt;
    if (value->isString()) return value->asString();
    if (value->isArray()) {
        int modelClass = gFilter.status.gModelInfo.modelClass;
        if (modelClass < 0 || static_cast<size_t>(modelClass) >= value->size()) return std::nullopt;
        const qv::Value& element = value->at(static_cast<size_t>(modelClass));
        if (element.isString()) return element.asString();
    }
    return std::nullopt;
}

std::optional<std::string> getStandardStatus(const char* keyword) {
    if (keyword == nullptr) return std::nullopt;
    if (strncmp(keyword, "com", 3) != 0) return std::string(keyword);
    std::optional<qv::Value> table = copyPlistfromBundle(copyCommandFilterBundle(), "StandardStatus");
    if (!table) return std::nullopt;
    std::optional<std::string> standard = getStatusValue(*table, keyword);
    if (standard && (standard->empty() || standard->size() >= 512)) return std::nullopt;
    return standard;
}

int getStatusMessageFromResource(const char* keyword) {
    StatusState& monitor = gFilter.status;
    if (keyword == nullptr) return -1;
    if (!isMessageAvailable(keyword)) {
        monitor.gDeviceStatus.panelText.reset();
        return 0;
    }
    std::shared_ptr<qv::Bundle> bundle = copyCommandFilterBundle();
    std::optional<qv::Value> messages = copyPlistfromBundle(bundle, "StatusMessage");
    if (!messages) return -1;
    char key[48];
    if (isMessageAvailable(kScanUnableMsg)) {
        snprintf(key, sizeof key, "%d", monitor.gModelInfo.modelClass);
    } else {
        snprintf(key, sizeof key, "%d-%d", monitor.gModelInfo.modelClass, monitor.gModelInfo.modelNumber);
    }
    const qv::Value* entry = messages->find(key);
    if (entry == nullptr || !entry->isDict()) return -1;
    std::optional<std::string> prefix = getStatusValue(*entry, "model");
    std::optional<std::string> messageKey = getStatusValue(*entry, keyword);
    if (!prefix || !messageKey) return -1;
    std::string full = *prefix + *messageKey;
    std::string text = bundle->localizedString(full, full);
    if (text == full) return -1;
    SetPanelText(std::move(text));
    return 0;
}

int getStatusMessageFromDevice(double timeout) {
    StatusState& monitor = gFilter.status;
    if (monitor.gGetStatusMode == kStatusModeSNMP) {
        monitor.gDeviceStatus.panelText.reset();
        (void)getSideChannelSNMPData(kStatusMsgID, timeout);  // it sets the panel text
        return monitor.gDeviceStatus.panelText ? 0 : -1;
    }
    if (monitor.gGetStatusMode == kStatusModeBackChannel) return monitor.gDeviceStatus.panelText ? 0 : -1;
    return -1;
}

std::string convertWarningErrorStatusMessage(const char* keyword) {
    if (keyword == nullptr) return {};
    std::string text(keyword, strnlen(keyword, 127));
    auto endsWith = [&text](std::string_view tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    if (endsWith("-report")) {
        text.replace(text.size() - 7, 7, "-warning");
    } else if (endsWith("-warning")) {
        text.replace(text.size() - 8, 8, "-report");
    }
    if (text.size() > 127) text.resize(127);
    return text;
}

void showStatusMessage(int64_t code) {
    StatusState& monitor = gFilter.status;
    const char* keyword = determineStatus(code);
    fprintf(stderr, "DEBUG: %s\n", keyword != nullptr ? keyword : "unknown");
    if (!isMessageAvailable(kGenericMsg) || keyword == nullptr || Is(keyword, kGenericMsg)) return;
    std::optional<std::string> saved = monitor.gDeviceStatus.panelText;
    const char* text = "unknown";
    std::string found;
    if (getStatusMessageFromResource(keyword) == 0 && monitor.gDeviceStatus.panelText) {
        found = InfoText(*monitor.gDeviceStatus.panelText);
        text = found.c_str();
    }
    fprintf(stderr, "DEBUG: Message=%s\n", text);
    monitor.gDeviceStatus.panelText = saved;
}

int getDeviceSupplyLevels(double timeout) {
    StatusState& monitor = gFilter.status;
    for (int64_t& level : monitor.gDeviceStatus.supply) level = -1;
    if (monitor.gGetStatusMode == kStatusModeBackChannel) {
        // Every read starts from a cleared record: keep what each one brought.
        int64_t levels[4] = {-1, -1, -1, -1};
        long n = getBackChannelData(timeout);
        for (int i = 0;; ++i) {
            for (int k = 0; k < 4; ++k) {
                if (monitor.gDeviceStatus.supply[k] >= 0) levels[k] = monitor.gDeviceStatus.supply[k];
            }
            if (i == 3 || n <= 0 || (monitor.gStatus != 0 && monitor.gStatus != 10003)) break;
            n = getBackChannelData(timeout);
        }
        for (int k = 0; k < 4; ++k) monitor.gDeviceStatus.supply[k] = levels[k];
    } else if (monitor.gGetStatusMode == kStatusModeSNMP) {
        // Both set the status record they answer for, read below.
        (void)getSideChannelSNMPData(kSupplyLevelID, timeout);
        if (monitor.gModelInfo.modelClass == kClassMonoLaser && monitor.gModelInfo.modelNumber <= 7) {
            (void)getSideChannelSNMPData(kStatusID, timeout);
        }
    }
    const int64_t* s = monitor.gDeviceStatus.supply;
    int64_t black = s[0];
    if (Is(determineStatus(monitor.gStatus), kTonerOutMsg)) black = 0;
    char line[512];
    int n = 0;
    switch (monitor.gModelInfo.modelClass) {
    case kClassMonoLaser:
        n = snprintf(line, sizeof line,
                     "ATTR: marker-colors=#000000 marker-levels=%" PRId64 " marker-names=Black marker-types=toner",
                     black);
        break;
    case kClassColorLaser:
        n = snprintf(line, sizeof line,
                     "ATTR: marker-colors=#000000,#00ffff,#ff00ff,#ffff00 marker-levels=%" PRId64 ",%" PRId64
                     ",%" PRId64 ",%" PRId64
                     " marker-names=Black,Cyan,Magenta,Yellow marker-types=toner,toner,toner,toner",
                     black, s[1], s[2], s[3]);
        break;
    case kClassMonoInk:
        n = snprintf(line, sizeof line,
                     "ATTR: marker-colors=#000000 marker-levels=%" PRId64 " marker-names=Black marker-types=ink",
                     black);
        break;
    case kClassColorInk:
        n = snprintf(line, sizeof line,
                     "ATTR: marker-colors=#000000,#ffff00,#00ffff,#ff00ff marker-levels=%" PRId64 ",%" PRId64
                     ",%" PRId64 ",%" PRId64 " marker-names=Black,Yellow,Cyan,Magenta marker-types=ink,ink,ink,ink",
                     black, s[1], s[2], s[3]);
        break;
    default:
        n = snprintf(line, sizeof line,
                     "ATTR: marker-colors=none marker-levels=none marker-names=none marker-types=none");
        break;
    }
    if (n < 0 || static_cast<size_t>(n) >= sizeof line) return 1;
    std::string text(line, static_cast<size_t>(n));
    bool four = monitor.gModelInfo.modelClass == kClassColorLaser || monitor.gModelInfo.modelClass == kClassColorInk;
    bool single = monitor.gModelInfo.modelClass == kClassMonoLaser || monitor.gModelInfo.modelClass == kClassMonoInk;
    if (single && monitor.gLowLevel[0] >= 0) {
        text += " marker-low-levels=" + std::to_string(monitor.gLowLevel[0]);
    } else if (four && (monitor.gLowLevel[0] >= 0 || monitor.gLowLevel[1] >= 0 || monitor.gLowLevel[2] >= 0 ||
                        monitor.gLowLevel[3] >= 0)) {
        text += " marker-low-levels=" + std::to_string(monitor.gLowLevel[0]) + "," +
                std::to_string(monitor.gLowLevel[1]) + "," + std::to_string(monitor.gLowLevel[2]) + "," +
                std::to_string(monitor.gLowLevel[3]);
    }
    fprintf(stderr, "%s\n", text.c_str());
    return 0;
}

}  // namespace rasterfilter
