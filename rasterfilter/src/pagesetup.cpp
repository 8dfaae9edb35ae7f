// Paper table, left margin and the page commands.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "filterstate.h"
#include "jobheader.h"

namespace rasterfilter {

namespace {

constexpr size_t kMaxPaperEntries = 64;
constexpr size_t kMaxPaperName = 63;

struct PaperName {
    const char* command;  // behind the escape byte
    const char* name;
};

const PaperName paperName[] = {
    {"&l1039A", "3x5"},
    {"&l80A", "EnvMonarch"},
    {"&l71A", "Postcard"},
    {"&l1026A", "A6"},
    {"&l1043A", "210x270mm"},
    {"&l17A", "197x273mm"},
    {"&l89A", "184x260mm"},
    {"&l34A", "195x270mm"},
    {"&l81A", "Env10"},
    {"&l1040A", "EnvYou4"},
    {"&l90A", "EnvDL"},
    {"&l1044A", "EnvChou3"},
    {"&l1045A", "EnvChou4"},
    {"&l1025A", "A5"},
    {"&l91A", "EnvC5"},
    {"&l100A", "ISOB5"},
    {"&l45A", "B5"},
    {"&l44A", "B6"},
    {"&l1A", "Executive"},
    {"&l1042A", "A5Rotated"},
    {"&l26A", "A4"},
    {"&l2A", "Letter"},
    {"&l1038A", "FanFoldGermanLegal"},
    {"&l3A", "Legal"},
    {"&l1046A", "MexicanLegal"},
    {"&l1047A", "IndiaLegal"},
    {"&l101A", "Custom"},
    {"", ""},
};

bool Smaller(const PaperEntry& a, const PaperEntry& b) {
    return a.width < b.width || (a.width == b.width && a.length < b.length);
}

}  // namespace

const std::vector<PaperEntry>& PaperList() { return gFilter.paper.paperArray; }

int PagePoints(unsigned points) {
    return points > static_cast<unsigned>(kMaxPagePoints) ? kMaxPagePoints : static_cast<int>(points);
}

namespace {

// The raw value of a header field of enumeration type, read without loading
// the enumeration (a value outside it would be undefined behaviour).
template <typename E>
unsigned RawValue(const E& field) {
    static_assert(sizeof(E) == sizeof(unsigned));
    unsigned v;
    memcpy(&v, &field, sizeof v);
    return v;
}

template <typename E>
void Bound(E* field, unsigned last, E fallback) {
    if (RawValue(*field) > last) *field = fallback;
}

void Flag(cups_bool_t* field) { *field = RawValue(*field) != 0 ? CUPS_TRUE : CUPS_FALSE; }

}  // namespace

void NormalizePageHeader(cups_page_header2_t* h) {
    for (cups_bool_t* flag : {&h->Collate, &h->Duplex, &h->InsertSheet, &h->ManualFeed, &h->MirrorPrint,
                              &h->NegativePrint, &h->OutputFaceUp, &h->Separations, &h->TraySwitch, &h->Tumble}) {
        Flag(flag);
    }
    Bound(&h->AdvanceMedia, CUPS_ADVANCE_PAGE, CUPS_ADVANCE_NONE);
    Bound(&h->CutMedia, CUPS_CUT_PAGE, CUPS_CUT_NONE);
    Bound(&h->Jog, CUPS_JOG_SET, CUPS_JOG_NONE);
    Bound(&h->LeadingEdge, CUPS_EDGE_LEFT, CUPS_EDGE_TOP);
    Bound(&h->Orientation, CUPS_ORIENT_270, CUPS_ORIENT_0);
    Bound(&h->cupsColorOrder, CUPS_ORDER_PLANAR, CUPS_ORDER_CHUNKED);
    // An unknown colour space is no black page, as any other non-black one.
    Bound(&h->cupsColorSpace, CUPS_CSPACE_DEVICEF, CUPS_CSPACE_RGB);
}

std::string PageSizeName(const cups_page_header2_t& header) {
    return std::string(header.cupsPageSizeName, strnlen(header.cupsPageSizeName, sizeof header.cupsPageSizeName));
}

void sortPaperResult(ppd_file_t* ppd) {
    std::vector<PaperEntry>& paperArray = gFilter.paper.paperArray;
    paperArray.clear();
    if (ppd == nullptr) return;
    for (int i = 0; i < ppd->num_sizes && paperArray.size() < kMaxPaperEntries; ++i) {
        const ppd_size_t& size = ppd->sizes[i];
        PaperEntry entry;
        entry.name.assign(size.name, strnlen(size.name, kMaxPaperName));
        entry.length = static_cast<int32_t>(size.length);
        entry.width = static_cast<int32_t>(size.width);
        paperArray.push_back(entry);
    }
    // The last size takes no part in the sort and keeps its place.
    size_t n = paperArray.size();
    if (n < 3) return;
    for (size_t a = 0; a + 2 < n; ++a) {
        size_t best = a;
        for (size_t b = a + 1; b + 1 < n; ++b) {
            if (Smaller(paperArray[b], paperArray[best])) best = b;
        }
        if (best != a) std::swap(paperArray[a], paperArray[best]);
    }
}

void checkSendCUPSPaper(std::string* command, int pageLength, int pageWidth, int* widthOffset) {
    pageLength = std::clamp(pageLength, -kMaxPagePoints, kMaxPagePoints);
    pageWidth = std::clamp(pageWidth, -kMaxPagePoints, kMaxPagePoints);
    for (const PaperEntry& entry : gFilter.paper.paperArray) {
        if (entry.name.empty()) break;
        for (const PaperName& row : paperName) {
            if (*row.name == '\0') break;
            if (entry.name == row.name && entry.length >= pageLength && entry.width >= pageWidth) {
                *command = std::string("\x1b") + row.command;
                *widthOffset = entry.width - pageWidth;
                return;
            }
        }
    }
    *command = "USERDEF";
    *widthOffset = 5 * (612 - pageWidth);
}

void GetMargins(const cups_page_header2_t* header, int widthOffset) {
    // Far beyond any row that fits a block; such a page is refused later.
    constexpr int64_t kMarginCap = 1 << 24;
    int32_t& margins = gFilter.paper.margins;
    // Header values are outside input: keep the arithmetic from wrapping.
    int64_t resolution = header->HWResolution[1];
    int64_t points = widthOffset / 2 + static_cast<int64_t>(header->Margins[0]);
    if (resolution > (1 << 20) || points > (int64_t{1} << 32)) {
        margins = static_cast<int32_t>(kMarginCap);
        return;
    }
    int64_t dots = resolution * points / 72;
    switch (header->HWResolution[1]) {
    case 150: dots -= 20; break;
    case 300: dots -= 40; break;
    case 1200: dots -= 160; break;
    default: dots -= 80; break;
    }
    if (dots <= 0) {
        margins = 0;
        return;
    }
    int64_t bytes = (dots + 7) / 8;
    margins = static_cast<int32_t>(bytes > kMarginCap ? kMarginCap : bytes);
}

int SendPaperFeed_1030(int page) {
    if (page != 1 && page != 2) return 0;
    const char* first = GetOption("AP_FIRSTPAGE_InputSlot");
    if (GetOption("AP_FIRSTPAGE_ManualFeed") != nullptr) first = "Manual";
    const char* other = GetOption("QVInputSlot");
    if (GetOption("ManualFeed") != nullptr) other = "Manual";
    const char* slot;
    if (page == 1) {
        slot = first != nullptr ? first : other;
    } else {
        if (first == nullptr) return 0;
        slot = other;
    }
    static const struct {
        const char* slot;
        const char* command;
    } kTrays[] = {{"Tray1", "\x1b&l1h1001H"}, {"Tray2", "\x1b&l5h1001H"},  {"Tray3", "\x1b&l8h1001H"},
                  {"Tray4", "\x1b&l9h1001H"}, {"Tray5", "\x1b&l10h1001H"}, {"MPTray", "\x1b&l4h1001H"}};
    const char* command = "\x1b&l7H";
    for (const auto& tray : kTrays) {
        if (slot != nullptr && strcmp(slot, tray.slot) == 0) command = tray.command;
    }
    return PrintOut("%s", command);
}

namespace {

// The set number of a sorter job, written before the first page of every set.
int SendSorterSet(cups_page_header2_t* header, sdata* record) {
    if (!CheckOptionValue("QVOutputBin", "MXSorter") || record->totalPages <= 0) return 0;
    int64_t n = record->pageCount, t = record->totalPages;
    int64_t set;
    if (t == 1) {
        set = n;
    } else if (n % t == 1) {
        set = n / t + 1;
    } else {
        return 0;
    }
    if (PrintOut("\x1b%%-12345X@PJL\n") != 0) return 1;
    if (PrintOut("@PJL SET COPY = %lld\n", static_cast<long long>(set)) != 0) return 1;
    if (PrintOut("@PJL ENTER LANGUAGE = PCL\n") != 0) return 1;
    if (PrintOut("\x1b"
                 "E") != 0)
        return 1;
    std::string duplex, paper;
    int offset = 0;
    GetDuplexCommand(header, &duplex);
    checkSendCUPSPaper(&paper, PagePoints(header->PageSize[1]), PagePoints(header->PageSize[0]), &offset);
    if (WriteBytes(duplex.data(), duplex.size()) != 0) return 1;
    return WriteBytes(paper.data(), paper.size());
}

}  // namespace

int MBeginPage(cups_page_header2_t* header, sdata* record, int page) {
    if (SendSorterSet(header, record) != 0) return 1;
    // A page that cannot be kept for later fails here (its message is written).
    if (KeepCollatedPage(header, record) != 0) return 1;
    int skipped = BeginSkipBlankPage(header, record);
    if (skipped != 0) return skipped < 0 ? 1 : 0;
    int held = BeginDriverDuplex(header, record);
    if (held != 0) return held < 0 ? 1 : 0;
    if (BeginDriverDXCollate(header, record) != 0) return 1;
    if (SendPaperFeed_1030(page) != 0) return 1;
    unsigned copies = (record->pageControl & kPageDriverDuplex) ? 1 : BoundedCopies(header->NumCopies);
    if (PrintOut("\x1b&l%uX", copies) != 0) return 1;
    if (PrintOut(record->outputFlags & kOutputSixteenBit ? "\x1b*b1032m" : "\x1b*b1030m") != 0) return 1;
    ResetSendBuf();
    RestartHalftoneRow();
    AllocateCompMemory(header->cupsWidth, header->cupsHeight);
    return 0;
}

int MEndPage(cups_page_header2_t* header, sdata* record) {
    if (record->pageControl & kPageDriverDuplex) return EndPageDriverDuplex(header, record, -1);
    int result = 0;
    if (!(record->pageControl & kPageSkipped) && EndPageCommand() != 0) result = 1;
    if (!(record->pageControl & kPageBlankResend) && SendBlankPageEND(record, header, -1) != 0) result = 1;
    return result;
}

}  // namespace rasterfilter
