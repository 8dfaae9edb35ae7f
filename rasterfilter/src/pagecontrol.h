// Page control: the paper table, the left margin and the page commands
// (pagesetup.cpp); blank pages and the driver duplex, with the pages held
// back and the filter's own copies (pagecontrol.cpp); the temporary file
// that holds those pages (pagestore.cpp).
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "job.h"

namespace rasterfilter {

// ---- page set-up (pagesetup.cpp) ----
struct PaperEntry {
    std::string name;
    int32_t length = 0;
    int32_t width = 0;
};

// The PPD's paper sizes and the page's left margin.
struct PaperState {
    std::vector<PaperEntry> paperArray;  // the PPD's sizes, sorted by sortPaperResult
    int32_t margins = 0;                 // left margin in bytes, wider than the wire needs
};
// A page dimension in points as the paper arithmetic takes it: absurd sizes
// are cut to a bound that no paper reaches, so no difference can overflow.
constexpr int kMaxPagePoints = 1 << 20;
int PagePoints(unsigned points);
// Header fields of enumeration type hold raw values from the raster: flags
// become 0 or 1, unknown values a known one, before anything reads them.
void NormalizePageHeader(cups_page_header2_t* header);
// cupsPageSizeName, which libcups does not terminate, as a text.
std::string PageSizeName(const cups_page_header2_t& header);
void sortPaperResult(ppd_file_t* ppd);
const std::vector<PaperEntry>& PaperList();
void checkSendCUPSPaper(std::string* command, int pageLength, int pageWidth, int* widthOffset);
void GetMargins(const cups_page_header2_t* header, int widthOffset);
[[nodiscard]] int MBeginPage(cups_page_header2_t* header, sdata* record, int page);
[[nodiscard]] int SendPaperFeed_1030(int page);
[[nodiscard]] int MEndPage(cups_page_header2_t* header, sdata* record);

// ---- blank pages and driver duplex (pagecontrol.cpp) ----
enum : int32_t {
    kPageBlankKept = 2,
    kPageBlankResend = 4,
    kPageSkipBlankOn = 8,
    kPageDriverDuplex = 256,
    kPageHeldResend = 512,
    kPageOwnCopies = 1024,
    kPageBlankCopiesLoop = 2048,
    kPageCollatedCopies = 4096,  // the filter makes collated copies from the stored job
};

// ---- page store (pagestore.cpp) ----
// Whole pages kept for later sit in one unlinked temporary file under TMPDIR;
// memory holds one band at a time.
constexpr uint64_t kPageStoreLimit = 16ull * 1024 * 1024 * 1024;
struct StoredPage {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool valid = false;
};
// False, with an ERROR line written, when the page cannot be kept.
[[nodiscard]] bool StorePage(const unsigned char* bytes, size_t length, StoredPage* page);
// Fills `length` bytes (zeros past what was stored); false with an ERROR line.
[[nodiscard]] bool LoadPage(const StoredPage& page, unsigned char* bytes, size_t length);
void ReleasePage(StoredPage* page);
void ClosePageStore();
uint64_t PageStoreLimit();
uint64_t PageStoreSize();

// Copies as CUPS bounds them (its MaxCopies default).
constexpr unsigned kMaxCopies = 9999;
// NumCopies cut to kMaxCopies; the first cut of a job is noted on standard error.
unsigned BoundedCopies(unsigned copies);
// The page header's NumCopies, at least 1 and at most kMaxCopies.
unsigned JobCopies(const cups_page_header2_t& header);

// A page image kept for later: its own header, its bytes in the page store.
struct HeldPage {
    cups_page_header2_t header{};
    StoredPage stored;
};
// The pages held back for later, and the copies the filter makes itself.
struct HeldPages {
    std::unique_ptr<HeldPage> blankPagePtr;  // the kept blank page, sent again to end an odd set
    std::unique_ptr<HeldPage> oddPagePtr;    // a front side waiting for its back side
    std::unique_ptr<HeldPage> evenPagePtr;   // the back side, kept for the filter's own copies
    std::vector<HeldPage> collatedPages;     // the job's pages in order, for collated copies
    bool replayingCopies = false;            // the further collated copies are being sent
    bool copiesNoted = false;                // the cut to kMaxCopies was noted once
    sdata* jobRecord = nullptr;              // the record the job header began, for the trailer
};

// The temporary file of the held pages.
struct PageStore {
    int fd = -1;                            // the unlinked file, or -1
    bool failed = false;                    // creating it failed once: do not retry every page
    uint64_t end = 0;                       // the file's size
    std::map<uint64_t, uint64_t> released;  // released extents by offset, merged with their neighbours

    PageStore() = default;
    PageStore(PageStore&& other) noexcept;
    PageStore& operator=(PageStore&& other) noexcept;
    PageStore(const PageStore&) = delete;
    PageStore& operator=(const PageStore&) = delete;
    ~PageStore();
};
int driverDuplexModelFlag(ppd_file_t* ppd, cups_page_header2_t* header, sdata* record);
[[nodiscard]] int sendDriverDuplexCommad(const sdata* record);
[[nodiscard]] int BeginSkipBlankPage(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int skipBlankPagePrint(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int BeginDriverDuplex(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int saveOddPage(cups_page_header2_t* header);
[[nodiscard]] int BeginDriverDXCollate(cups_page_header2_t* header, sdata* record);
int checkdriverduplexPage(sdata* record);
// `gloopCnt` is the copy of the kept blank page being ended, -1 outside that loop.
[[nodiscard]] int EndPageDriverDuplex(cups_page_header2_t* header, sdata* record, int gloopCnt);
[[nodiscard]] int SendBlankPageEND(sdata* record, cups_page_header2_t* header, int gloopCnt);
[[nodiscard]] int sendOddPage(cups_page_header2_t* header, sdata* record, HeldPage* page);
[[nodiscard]] int SendLoneOddPage(sdata* record);
void FreeBlankPageMemory();
void FreeHeldPages();
// Collated copies of a driver-duplex job: every page goes into the page store
// as it arrives, and the further copies are sent from there at the job's end.
[[nodiscard]] int KeepCollatedPage(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int SendCollatedCopies(sdata* record);
int checksupportModel(ppd_file_t* ppd);
// Whether this page must be held in one band: its whole image is needed.
bool NeedsWholePage(const sdata* record);

}  // namespace rasterfilter
