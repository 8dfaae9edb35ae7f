// Blank pages and driver duplex: which pages are skipped, kept or held back,
// and the held pages sent later (back side first) with the filter's own copies.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "filterstate.h"

namespace rasterfilter {

namespace {

// The band's bytes go to the page store; null (with an ERROR line) when they cannot.
std::unique_ptr<HeldPage> CopyBand(const cups_page_header2_t* header) {
    auto page = std::make_unique<HeldPage>();
    page->header = *header;
    const LoopState& loop = gFilter.loop;
    if (loop.Planes == nullptr || !StorePage(loop.Planes.get(), loop.gOnePageByte, &page->stored)) return nullptr;
    return page;
}

void Release(std::unique_ptr<HeldPage>& page) {
    if (page != nullptr) ReleasePage(&page->stored);
    page.reset();
}

// Bytes a band of this page needs: halftoned rows may be wider than 8-bit ones
// only on the narrowest pages.
size_t BandRowBytes(const cups_page_header2_t& header) {
    size_t bytes = header.cupsBytesPerLine;
    if (header.cupsBitsPerColor == 8) bytes = std::max(bytes, HalftoneRowBytes(header.cupsWidth));
    return bytes;
}

// Fills a band of the page's own size from the store; 1 (message written) when it cannot.
int LoadBand(const HeldPage* page) {
    if (CreateBandBuf(BandRowBytes(page->header), page->header.cupsHeight) != 0) return 1;
    if (!LoadPage(page->stored, gFilter.loop.Planes.get(), gFilter.loop.gOnePageByte)) {
        DestroyBandBuf();
        return 1;
    }
    return 0;
}

// Sends a kept page image as a band of its own page: its own header, its own size.
int SendImage(HeldPage* page, sdata* record, int pageNumber, bool rotate) {
    cups_page_header2_t header = page->header;
    size_t rows = header.cupsHeight;
    if (LoadBand(page) != 0) return 1;
    int32_t savedRows = record->bandRows;
    int32_t savedIndex = record->bandIndex;
    record->bandRows = static_cast<int32_t>(rows);
    record->bandIndex = 0;
    const FunctionTable& fun_table = gFilter.job.fun_table;
    int result = fun_table.BeginPage(&header, record, pageNumber);
    if (result != 0) {
        QVPrintErrorMessage("Initializing the printer for new page failed.\n");
    } else {
        if (rotate) record->outputFlags |= kOutputRotate;
        result = fun_table.SendBandData(&header, record);
    }
    record->bandRows = savedRows;
    record->bandIndex = savedIndex;
    return result;
}

void CatchTerm(bool on) {
    struct sigaction action {};
    action.sa_handler = on ? CancelJob : SIG_IGN;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGTERM, &action, nullptr);  // cannot fail for SIGTERM
}

// One page of a further collated copy, as the page loop sends a page read
// from the raster: page start, its one band, page end.
int SendStoredPage(HeldPage* page, int pageNumber, sdata* record) {
    cups_page_header2_t header = page->header;
    CatchTerm(true);
    ExitIfCancelled();
    ++record->pageCount;
    record->bandIndex = 0;
    if (header.cupsHeight == 0) return 0;
    const FunctionTable& fun_table = gFilter.job.fun_table;
    if (gFilter.status.gGetStatusMode > 0) StartStatusTimer();
    int result = LoadBand(page);
    if (result == 0) {
        record->bandRows = static_cast<int32_t>(header.cupsHeight);
        result = fun_table.BeginPage(&header, record, pageNumber);
        if (result != 0) {
            QVPrintErrorMessage("Initializing the printer for new page failed.\n");
        } else {
            ExitIfCancelled();
            result = fun_table.SendBandData(&header, record);
            if (result != 0) fputs("ERROR: Sending line No.0 failed!\n", stderr);
        }
        DestroyBandBuf();
    }
    if (gFilter.status.gGetStatusMode > 0) StopStatusTimer();
    if (result != 0) return result;
    ExitIfCancelled();
    ++record->bandIndex;
    result = fun_table.EndPage(&header, record);
    if (FlushOut() != 0) result = 1;
    if (gFilter.status.gGetStatusMode > 0) PollDeviceStatus();
    CatchTerm(false);
    ExitIfCancelled();
    return result;
}

// A copy ends on a whole sheet: a lone front side goes out, and the next copy
// starts on a front side, as if its set had been padded to an even count.
int EndCollatedCopy(sdata* record) {
    int result = SendLoneOddPage(record);
    if (record->pageCount % 2 != 0) ++record->pageCount;
    if (record->printedPages % 2 != 0) ++record->printedPages;
    record->copyBase = record->pageCount;
    return result;
}

}  // namespace

int checksupportModel(ppd_file_t* ppd) { return ppd != nullptr && ppd->model_number == 10 ? 0 : -1; }

unsigned BoundedCopies(unsigned copies) {
    if (copies <= kMaxCopies) return copies;
    if (!gFilter.held.copiesNoted) {
        fprintf(stderr, "INFO: %u copies asked for; %u are made.\n", copies, kMaxCopies);
        gFilter.held.copiesNoted = true;
    }
    return kMaxCopies;
}

unsigned JobCopies(const cups_page_header2_t& header) {
    return header.NumCopies > 0 ? BoundedCopies(header.NumCopies) : 1;
}

int driverDuplexModelFlag(ppd_file_t* ppd, cups_page_header2_t* header, sdata* record) {
    gFilter.held.copiesNoted = false;
    if (checksupportModel(ppd) != 0 || !header->Duplex || header->HWResolution[0] != 1200) return 0;
    record->pageControl |= kPageDriverDuplex;
    if (header->NumCopies > 1) {
        // The machine's own copies command is 1 here: the filter makes them all,
        // uncollated pair by pair, or collated from the stored job at its end.
        record->pageControl |= record->collateCopies == 0 ? kPageOwnCopies : kPageCollatedCopies;
    }
    return 1;
}

int sendDriverDuplexCommad(const sdata* record) {
    if (!(record->pageControl & kPageDriverDuplex)) return 0;
    if (PrintOut("@PJL SET DXBACKSIDEFIRSTSENDMODE=%s", "ON\n") != 0) return 1;
    if (PrintOut("@PJL SET PCLCONPULSORYFFIGNOREMODE=%s", "ON\n") != 0) return 1;
    return 0;
}

bool NeedsWholePage(const sdata* record) {
    // A fax page is coded as one page: its band is the whole page.
    if (gFilter.job.model_language == kLanguageFax) return true;
    return (record->outputFlags & kOutputRotate) || (record->pageControl & (kPageSkipBlankOn | kPageDriverDuplex));
}

int skipBlankPagePrint(cups_page_header2_t* header, sdata* record) {
    const LoopState& loop = gFilter.loop;
    if (loop.Planes == nullptr || !checkZero(loop.Planes.get(), loop.gOnePageByte)) {
        ++record->printedPages;
        return 0;
    }
    record->pageControl |= kPageSkipped;
    if (!(record->pageControl & kPageBlankKept) && GetOption("collate") != nullptr && header->Duplex &&
        record->totalPages >= 2) {
        FreeBlankPageMemory();
        gFilter.held.blankPagePtr = CopyBand(header);
        if (gFilter.held.blankPagePtr == nullptr) return -1;
        record->pageControl |= kPageBlankKept;
    }
    return 1;
}

int BeginSkipBlankPage(cups_page_header2_t* header, sdata* record) {
    if (record->pageControl & (kPageBlankResend | kPageHeldResend)) return 0;
    const char* skip = GetOption("QVSkipBlank");
    if (skip == nullptr) return 0;
    record->pageControl &= ~kPageSkipped;
    if (strcmp(skip, "ON") != 0) return 0;
    return skipBlankPagePrint(header, record);
}

int saveOddPage(cups_page_header2_t* header) {
    std::unique_ptr<HeldPage>& oddPagePtr = gFilter.held.oddPagePtr;
    Release(oddPagePtr);
    oddPagePtr = CopyBand(header);
    return oddPagePtr != nullptr ? 1 : -1;
}

int BeginDriverDuplex(cups_page_header2_t* header, sdata* record) {
    if (record->pageControl & kPageHeldResend) {
        record->outputFlags &= ~kOutputRotate;
        return 0;
    }
    if (!(record->pageControl & kPageDriverDuplex)) return 0;
    record->outputFlags &= ~kOutputRotate;
    if (record->pageControl & kPageSkipBlankOn) {
        record->duplexPage = record->printedPages + ((record->pageControl & kPageBlankResend) ? 1 : 0);
    } else {
        record->duplexPage = record->pageCount - record->copyBase;
    }
    if (record->duplexPage % 2 == 0) {
        if (header->Duplex && !header->Tumble) record->outputFlags |= kOutputRotate;
        return 0;
    }
    return saveOddPage(header);
}

int BeginDriverDXCollate(cups_page_header2_t* header, sdata* record) {
    if ((record->pageControl & kPageOwnCopies) && !(record->pageControl & kPageHeldResend)) {
        std::unique_ptr<HeldPage>& evenPagePtr = gFilter.held.evenPagePtr;
        Release(evenPagePtr);
        evenPagePtr = CopyBand(header);
        if (evenPagePtr == nullptr) return 1;
    }
    return 0;
}

int KeepCollatedPage(cups_page_header2_t* header, sdata* record) {
    if (!(record->pageControl & kPageCollatedCopies) || gFilter.held.replayingCopies || record->bandIndex != 0 ||
        (record->pageControl & (kPageBlankResend | kPageHeldResend))) {
        return 0;
    }
    std::unique_ptr<HeldPage> page = CopyBand(header);
    if (page == nullptr) return 1;
    gFilter.held.collatedPages.push_back(*page);
    return 0;
}

int SendCollatedCopies(sdata* record) {
    HeldPages& held = gFilter.held;
    std::vector<HeldPage>& pages = held.collatedPages;
    if (record == nullptr || !(record->pageControl & kPageCollatedCopies) || pages.empty()) return 0;
    const unsigned copies = JobCopies(pages.front().header);
    int result = EndCollatedCopy(record);
    held.replayingCopies = true;
    for (unsigned copy = 2; copy <= copies && result == 0; ++copy) {
        for (size_t i = 0; i < pages.size() && result == 0; ++i) {
            result = SendStoredPage(&pages[i], static_cast<int>(i + 1), record);
        }
        if (result == 0) result = EndCollatedCopy(record);
    }
    held.replayingCopies = false;
    for (HeldPage& page : pages) ReleasePage(&page.stored);
    pages.clear();
    return result;
}

int checkdriverduplexPage(sdata* record) {
    // A held page being sent again is encoded whatever its number.
    return (record->pageControl & kPageDriverDuplex) && !(record->pageControl & kPageHeldResend) &&
                   record->duplexPage % 2 != 0
               ? 1
               : 0;
}

int sendOddPage(cups_page_header2_t*, sdata* record, HeldPage* page) {
    if (page == nullptr) return 0;
    record->pageControl |= kPageHeldResend;
    int result = SendImage(page, record, record->duplexPage, record->rotateResend == 1);
    if (result == 0) result = EndPageCommand();
    record->pageControl &= ~kPageHeldResend;
    return result;
}

int SendBlankPageEND(sdata* record, cups_page_header2_t* header, int gloopCnt) {
    record->pageControl &= ~kPageSkipped;
    HeldPage* blankPagePtr = gFilter.held.blankPagePtr.get();
    if (!(record->pageControl & kPageBlankKept) || blankPagePtr == nullptr || record->totalPages <= 0 ||
        record->pageCount % record->totalPages != 0 || record->printedPages % 2 == 0 || !header->Duplex) {
        return 0;
    }
    record->pageControl |= kPageBlankResend;
    int result = SendImage(blankPagePtr, record, record->pageCount, false);
    if (result == 0) {
        cups_page_header2_t blankHeader = blankPagePtr->header;
        // A copy of the blank page ends as driver-duplex pages end (the only
        // pages that make such copies), told which copy it is.
        if (record->pageControl & kPageBlankCopiesLoop) {
            result = EndPageDriverDuplex(&blankHeader, record, gloopCnt);
        } else {
            result = gFilter.job.fun_table.EndPage(&blankHeader, record);
        }
        if (!(record->pageControl & kPageOwnCopies)) record->printedPages = 0;
    }
    record->pageControl &= ~kPageBlankResend;
    return result;
}

int EndPageDriverDuplex(cups_page_header2_t* header, sdata* record, int gloopCnt) {
    std::unique_ptr<HeldPage>& oddPagePtr = gFilter.held.oddPagePtr;
    std::unique_ptr<HeldPage>& evenPagePtr = gFilter.held.evenPagePtr;
    const int copies = static_cast<int>(JobCopies(*header));
    record->rotateResend = 0;
    const int32_t control = record->pageControl;
    // A step that fails fails the page; the steps after it still run, so that
    // the held pages are released as they would be.
    int result = 0;
    auto step = [&result](int stepResult) {
        if (stepResult != 0) result = 1;
    };

    if ((control & kPageBlankResend) && !(control & kPageBlankCopiesLoop)) {
        // The kept blank page has just been sent.
        step(EndPageCommand());
        if (oddPagePtr != nullptr) step(sendOddPage(header, record, oddPagePtr.get()));
        if (control & kPageOwnCopies) {
            for (int copy = 0; copy < copies - 1; ++copy) {
                record->pageControl |= kPageBlankCopiesLoop;
                step(SendBlankPageEND(record, header, copy));
                record->pageControl &= ~kPageBlankCopiesLoop;
            }
        } else {
            Release(oddPagePtr);
        }
        return result;
    }
    if (control & kPageBlankCopiesLoop) {
        step(EndPageCommand());
        if (oddPagePtr != nullptr) {
            step(sendOddPage(header, record, oddPagePtr.get()));
            if (gloopCnt == copies - 2) Release(oddPagePtr);
        }
        return result;
    }

    // A page that printed now is an even page: its held odd page follows it.
    bool printed = !(control & kPageSkipped) && record->duplexPage % 2 == 0;
    if (printed) {
        step(EndPageCommand());
        if (header->Duplex && oddPagePtr != nullptr) {
            step(sendOddPage(header, record, oddPagePtr.get()));
            if ((control & kPageOwnCopies) && evenPagePtr != nullptr) {
                for (int i = 0; i < copies - 1; ++i) {
                    record->rotateResend = header->Tumble ? 0 : 1;
                    step(sendOddPage(header, record, evenPagePtr.get()));
                    record->rotateResend = 0;
                    step(sendOddPage(header, record, oddPagePtr.get()));
                }
            }
            Release(evenPagePtr);
            Release(oddPagePtr);
        }
    }
    step(SendBlankPageEND(record, header, -1));
    return result;
}

int SendLoneOddPage(sdata* record) {
    // The machine takes the back side first; a lone front side is sent as the
    // odd pages are (unturned), as often as the filter makes the copies itself.
    HeldPages& held = gFilter.held;
    if (held.oddPagePtr == nullptr || record == nullptr) return 0;
    cups_page_header2_t header = held.oddPagePtr->header;
    int copies = (record->pageControl & kPageOwnCopies) ? static_cast<int>(JobCopies(header)) : 1;
    record->rotateResend = 0;
    int result = 0;
    for (int i = 0; i < copies; ++i) {
        if (sendOddPage(&header, record, held.oddPagePtr.get()) != 0) result = 1;
    }
    Release(held.oddPagePtr);
    Release(held.evenPagePtr);
    return result;
}

void FreeBlankPageMemory() { Release(gFilter.held.blankPagePtr); }

void FreeHeldPages() {
    HeldPages& held = gFilter.held;
    Release(held.blankPagePtr);
    Release(held.oddPagePtr);
    Release(held.evenPagePtr);
    for (HeldPage& page : held.collatedPages) ReleasePage(&page.stored);
    held.collatedPages.clear();
    ClosePageStore();
}

}  // namespace rasterfilter
