// Blank pages and driver duplex: which pages are skipped, kept or held back,
// and the held pages sent later (back side first) with the filter's own copies.
#include <algorithm>
#include <cstring>

#include "rasterfilter.h"

HeldPage *blankPagePtr = nullptr;
HeldPage *oddPagePtr = nullptr;
HeldPage *evenPagePtr = nullptr;
int gloopCnt = 0;
sdata *gJobRecord = nullptr;

namespace {

HeldPage *CopyBand(const cups_page_header2_t *header) {
  auto *page = new HeldPage;
  page->header = *header;
  page->bytes.assign(Planes, Planes + gOnePageByte);
  return page;
}

void Release(HeldPage *&page) {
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

// Sends a kept page image as a band of its own page: its own header, its own size.
int SendImage(HeldPage *page, sdata *record, int pageNumber, bool rotate) {
  cups_page_header2_t header = page->header;
  size_t rows = header.cupsHeight;
  if (CreateBandBuf(BandRowBytes(header), rows) != 0) return 1;
  int32_t savedRows = record->bandRows;
  int32_t savedIndex = record->bandIndex;
  record->bandRows = static_cast<int32_t>(rows);
  record->bandIndex = 0;
  int result = fun_table.BeginPage(&header, record, pageNumber);
  if (result != 0) {
    QVPrintErrorMessage("Initializing the printer for new page failed.\n");
  } else {
    size_t kept = std::min(page->bytes.size(), gOnePageByte);
    memcpy(Planes, page->bytes.data(), kept);
    // The band buffer is reused: nothing of the last page may show below the image.
    if (kept < gOnePageByte) memset(Planes + kept, 0, gOnePageByte - kept);
    if (rotate) record->outputFlags |= kOutputRotate;
    result = fun_table.SendBandData(&header, record);
  }
  record->bandRows = savedRows;
  record->bandIndex = savedIndex;
  return result;
}

}  // namespace

int checksupportModel(ppd_file_t *ppd) { return ppd != nullptr && ppd->model_number == 10 ? 0 : -1; }

int driverDuplexModelFlag(ppd_file_t *ppd, cups_page_header2_t *header, sdata *record) {
  if (checksupportModel(ppd) != 0 || !header->Duplex || header->HWResolution[0] != 1200) return 0;
  record->pageControl |= kPageDriverDuplex;
  if (header->NumCopies > 1 && record->collateCopies == 0) record->pageControl |= kPageOwnCopies;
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
  return 1;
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
    record->duplexPage = record->pageCount;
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
  }
  return 0;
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
  const int copies = header->NumCopies > 0 ? static_cast<int>(header->NumCopies) : 1;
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
  int copies = (record->pageControl & kPageOwnCopies) && header.NumCopies > 1 ? static_cast<int>(header.NumCopies) : 1;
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
}
