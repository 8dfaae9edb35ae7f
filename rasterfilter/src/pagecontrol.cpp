// Blank pages and driver duplex: which pages are skipped, kept or held back,
// and the held pages sent later (back side first) with the filter's own copies.
#include <algorithm>
#include <csignal>
#include <cstring>
#include <vector>

#include "halftone.h"
#include "job.h"
#include "output.h"
#include "pagecontrol.h"
#include "rows.h"
#include "status.h"

namespace rasterfilter {

HeldPage *blankPagePtr = nullptr;
HeldPage *oddPagePtr = nullptr;
HeldPage *evenPagePtr = nullptr;
int gloopCnt = 0;
sdata *gJobRecord = nullptr;
bool gReplayingCopies = false;

namespace {

// The job's pages in order, for collated copies made by the filter.
std::vector<HeldPage> gCollatedPages;
bool gCopiesNoted = false;

// The band's bytes go to the page store; null (with an ERROR line) when they cannot.
HeldPage *CopyBand(const cups_page_header2_t *header) {
  auto *page = new HeldPage;
  page->header = *header;
  if (Planes == nullptr || !StorePage(Planes, gOnePageByte, &page->stored)) {
    delete page;
    return nullptr;
  }
  return page;
}

void Release(HeldPage *&page) {
  if (page != nullptr) ReleasePage(&page->stored);
  delete page;
  page = nullptr;
}

// Bytes a band of this page needs: halftoned rows may be wider than 8-bit ones
// only on the narrowest pages.
size_t BandRowBytes(const cups_page_header2_t &header) {
  size_t bytes = header.cupsBytesPerLine;
  if (header.cupsBitsPerColor == 8) bytes = std::max(bytes, HalftoneRowBytes(header.cupsWidth));
  return bytes;
}

// Fills a band of the page's own size from the store; 1 (message written) when it cannot.
int LoadBand(const HeldPage *page) {
  if (CreateBandBuf(BandRowBytes(page->header), page->header.cupsHeight) != 0) return 1;
  if (!LoadPage(page->stored, Planes, gOnePageByte)) {
    DestroyBandBuf();
    return 1;
  }
  return 0;
}

// Sends a kept page image as a band of its own page: its own header, its own size.
int SendImage(HeldPage *page, sdata *record, int pageNumber, bool rotate) {
  cups_page_header2_t header = page->header;
  size_t rows = header.cupsHeight;
  if (LoadBand(page) != 0) return 1;
  int32_t savedRows = record->bandRows;
  int32_t savedIndex = record->bandIndex;
  record->bandRows = static_cast<int32_t>(rows);
  record->bandIndex = 0;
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
  sigaction(SIGTERM, &action, nullptr);
}

// One page of a further collated copy, as the page loop sends a page read
// from the raster: page start, its one band, page end.
int SendStoredPage(HeldPage *page, int pageNumber, sdata *record) {
  cups_page_header2_t header = page->header;
  CatchTerm(true);
  CheckCancel();
  ++record->pageCount;
  record->bandIndex = 0;
  if (header.cupsHeight == 0) return 0;
  if (gGetStatusMode > 0) StartStatusTimer();
  int result = LoadBand(page);
  if (result == 0) {
    record->bandRows = static_cast<int32_t>(header.cupsHeight);
    result = fun_table.BeginPage(&header, record, pageNumber);
    if (result != 0) {
      QVPrintErrorMessage("Initializing the printer for new page failed.\n");
    } else {
      CheckCancel();
      result = fun_table.SendBandData(&header, record);
      if (result != 0) fputs("ERROR: Sending line No.0 failed!\n", stderr);
    }
    DestroyBandBuf();
  }
  if (gGetStatusMode > 0) StopStatusTimer();
  if (result != 0) return result;
  CheckCancel();
  ++record->bandIndex;
  fun_table.EndPage(&header, record);
  FlushOut();
  if (gGetStatusMode > 0) PollDeviceStatus();
  CatchTerm(false);
  CheckCancel();
  return 0;
}

// A copy ends on a whole sheet: a lone front side goes out, and the next copy
// starts on a front side, as if its set had been padded to an even count.
void EndCollatedCopy(sdata *record) {
  SendLoneOddPage(record);
  if (record->pageCount % 2 != 0) ++record->pageCount;
  if (record->printedPages % 2 != 0) ++record->printedPages;
  record->copyBase = record->pageCount;
}

}  // namespace

int checksupportModel(ppd_file_t *ppd) { return ppd != nullptr && ppd->model_number == 10 ? 0 : -1; }

unsigned BoundedCopies(unsigned copies) {
  if (copies <= kMaxCopies) return copies;
  if (!gCopiesNoted) {
    fprintf(stderr, "INFO: %u copies asked for; %u are made.\n", copies, kMaxCopies);
    gCopiesNoted = true;
  }
  return kMaxCopies;
}

unsigned JobCopies(const cups_page_header2_t &header) {
  return header.NumCopies > 0 ? BoundedCopies(header.NumCopies) : 1;
}

int driverDuplexModelFlag(ppd_file_t *ppd, cups_page_header2_t *header, sdata *record) {
  gCopiesNoted = false;
  if (checksupportModel(ppd) != 0 || !header->Duplex || header->HWResolution[0] != 1200) return 0;
  record->pageControl |= kPageDriverDuplex;
  if (header->NumCopies > 1) {
    // The machine's own copies command is 1 here: the filter makes them all,
    // uncollated pair by pair, or collated from the stored job at its end.
    record->pageControl |= record->collateCopies == 0 ? kPageOwnCopies : kPageCollatedCopies;
  }
  return 1;
}

int sendDriverDuplexCommad(sdata *record) {
  if (!(record->pageControl & kPageDriverDuplex)) return 0;
  if (PrintOut("@PJL SET DXBACKSIDEFIRSTSENDMODE=%s", "ON\n") != 0) return 1;
  if (PrintOut("@PJL SET PCLCONPULSORYFFIGNOREMODE=%s", "ON\n") != 0) return 1;
  return 0;
}

bool NeedsWholePage(const sdata *record) {
  // A fax page is coded as one page: its band is the whole page.
  if (model_language == kLanguageFax) return true;
  return (record->outputFlags & kOutputRotate) || (record->pageControl & (kPageSkipBlankOn | kPageDriverDuplex));
}

int skipBlankPagePrint(cups_page_header2_t *header, sdata *record) {
  if (Planes == nullptr || !checkZero(Planes, gOnePageByte)) {
    ++record->printedPages;
    return 0;
  }
  record->pageControl |= kPageSkipped;
  if (!(record->pageControl & kPageBlankKept) && GetOption("collate") != nullptr && header->Duplex &&
      record->totalPages >= 2) {
    FreeBlankPageMemory();
    blankPagePtr = CopyBand(header);
    if (blankPagePtr == nullptr) return -1;
    record->pageControl |= kPageBlankKept;
  }
  return 1;
}

int BeginSkipBlankPage(cups_page_header2_t *header, sdata *record) {
  if (record->pageControl & (kPageBlankResend | kPageHeldResend)) return 0;
  const char *skip = GetOption("QVSkipBlank");
  if (skip == nullptr) return 0;
  record->pageControl &= ~kPageSkipped;
  if (strcmp(skip, "ON") != 0) return 0;
  return skipBlankPagePrint(header, record);
}

int saveOddPage(cups_page_header2_t *header) {
  Release(oddPagePtr);
  oddPagePtr = CopyBand(header);
  return oddPagePtr != nullptr ? 1 : -1;
}

int BeginDriverDuplex(cups_page_header2_t *header, sdata *record) {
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

int BeginDriverDXCollate(cups_page_header2_t *header, sdata *record) {
  if ((record->pageControl & kPageOwnCopies) && !(record->pageControl & kPageHeldResend)) {
    Release(evenPagePtr);
    evenPagePtr = CopyBand(header);
    if (evenPagePtr == nullptr) return 1;
  }
  return 0;
}

int KeepCollatedPage(cups_page_header2_t *header, sdata *record) {
  if (!(record->pageControl & kPageCollatedCopies) || gReplayingCopies || record->bandIndex != 0 ||
      (record->pageControl & (kPageBlankResend | kPageHeldResend))) {
    return 0;
  }
  HeldPage *page = CopyBand(header);
  if (page == nullptr) return 1;
  gCollatedPages.push_back(*page);
  delete page;
  return 0;
}

int SendCollatedCopies(sdata *record) {
  if (record == nullptr || !(record->pageControl & kPageCollatedCopies) || gCollatedPages.empty()) return 0;
  const unsigned copies = JobCopies(gCollatedPages.front().header);
  int result = 0;
  EndCollatedCopy(record);
  gReplayingCopies = true;
  for (unsigned copy = 2; copy <= copies && result == 0; ++copy) {
    for (size_t i = 0; i < gCollatedPages.size() && result == 0; ++i) {
      result = SendStoredPage(&gCollatedPages[i], static_cast<int>(i + 1), record);
    }
    if (result == 0) EndCollatedCopy(record);
  }
  gReplayingCopies = false;
  for (HeldPage &page : gCollatedPages) ReleasePage(&page.stored);
  gCollatedPages.clear();
  return result;
}

int checkdriverduplexPage(sdata *record) {
  // A held page being sent again is encoded whatever its number.
  return (record->pageControl & kPageDriverDuplex) && !(record->pageControl & kPageHeldResend) &&
                 record->duplexPage % 2 != 0
             ? 1
             : 0;
}

int sendOddPage(cups_page_header2_t *, sdata *record, HeldPage *page) {
  if (page == nullptr) return 0;
  record->pageControl |= kPageHeldResend;
  int result = SendImage(page, record, record->duplexPage, record->rotateResend == 1);
  if (result == 0) result = EndPageCommand();
  record->pageControl &= ~kPageHeldResend;
  return result;
}

int SendBlankPageEND(sdata *record, cups_page_header2_t *header) {
  record->pageControl &= ~kPageSkipped;
  if (!(record->pageControl & kPageBlankKept) || blankPagePtr == nullptr || record->totalPages <= 0 ||
      record->pageCount % record->totalPages != 0 || record->printedPages % 2 == 0 || !header->Duplex) {
    return 0;
  }
  record->pageControl |= kPageBlankResend;
  int result = SendImage(blankPagePtr, record, record->pageCount, false);
  if (result == 0) {
    cups_page_header2_t blankHeader = blankPagePtr->header;
    fun_table.EndPage(&blankHeader, record);
    if (!(record->pageControl & kPageOwnCopies)) record->printedPages = 0;
  }
  record->pageControl &= ~kPageBlankResend;
  return result;
}

int EndPageDriverDuplex(cups_page_header2_t *header, sdata *record) {
  const int copies = static_cast<int>(JobCopies(*header));
  record->rotateResend = 0;
  const int32_t control = record->pageControl;

  if ((control & kPageBlankResend) && !(control & kPageBlankCopiesLoop)) {
    // The kept blank page has just been sent.
    EndPageCommand();
    if (oddPagePtr != nullptr) sendOddPage(header, record, oddPagePtr);
    if (control & kPageOwnCopies) {
      for (gloopCnt = 0; gloopCnt < copies - 1; ++gloopCnt) {
        record->pageControl |= kPageBlankCopiesLoop;
        SendBlankPageEND(record, header);
        record->pageControl &= ~kPageBlankCopiesLoop;
      }
    } else {
      Release(oddPagePtr);
    }
    return 0;
  }
  if (control & kPageBlankCopiesLoop) {
    EndPageCommand();
    if (oddPagePtr != nullptr) {
      sendOddPage(header, record, oddPagePtr);
      if (gloopCnt == copies - 2) Release(oddPagePtr);
    }
    return 0;
  }

  // A page that printed now is an even page: its held odd page follows it.
  bool printed = !(control & kPageSkipped) && record->duplexPage % 2 == 0;
  if (printed) {
    EndPageCommand();
    if (header->Duplex && oddPagePtr != nullptr) {
      sendOddPage(header, record, oddPagePtr);
      if ((control & kPageOwnCopies) && evenPagePtr != nullptr) {
        for (int i = 0; i < copies - 1; ++i) {
          record->rotateResend = header->Tumble ? 0 : 1;
          sendOddPage(header, record, evenPagePtr);
          record->rotateResend = 0;
          sendOddPage(header, record, oddPagePtr);
        }
      }
      Release(evenPagePtr);
      Release(oddPagePtr);
    }
  }
  SendBlankPageEND(record, header);
  return 0;
}

void SendLoneOddPage(sdata *record) {
  // The machine takes the back side first; a lone front side is sent as the
  // odd pages are (unturned), as often as the filter makes the copies itself.
  if (oddPagePtr == nullptr || record == nullptr) return;
  cups_page_header2_t header = oddPagePtr->header;
  int copies = (record->pageControl & kPageOwnCopies) ? static_cast<int>(JobCopies(header)) : 1;
  record->rotateResend = 0;
  for (int i = 0; i < copies; ++i) sendOddPage(&header, record, oddPagePtr);
  Release(oddPagePtr);
  Release(evenPagePtr);
}

void FreeBlankPageMemory() { Release(blankPagePtr); }

void FreeHeldPages() {
  Release(blankPagePtr);
  Release(oddPagePtr);
  Release(evenPagePtr);
  for (HeldPage &page : gCollatedPages) ReleasePage(&page.stored);
  gCollatedPages.clear();
  ClosePageStore();
}

}  // namespace rasterfilter
