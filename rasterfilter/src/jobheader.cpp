// The job-language header that opens a job and the trailer that closes it.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rasterfilter.h"

namespace {

const char kUEL[] = "\x1b%-12345X";

// Names from the job go inside quoted job-language values: a quote or a
// line break there would end the value and start a command of the sender's.
std::string QuotedValue(const std::string &text) {
  std::string out = text;
  for (char &c : out) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 32 || u == 127 || c == '"') c = ' ';
  }
  return out;
}

}  // namespace

int MBeginJob(cups_page_header2_t *header, ppd_file_t *, sdata *record) {
  record->outputFlags = 0;
  record->bandLines = header->cupsHeight > INT32_MAX ? INT32_MAX : static_cast<int32_t>(header->cupsHeight);

  if (PrintOut("%s@PJL\n", kUEL) != 0) return 1;

  std::string paper;
  int widthOffset = 0;
  if (strstr(header->cupsPageSizeName, "Custom") != nullptr) {
    paper = "\x1b&l101A";
    widthOffset = 612 - static_cast<int>(header->PageSize[0]);
  } else {
    checkSendCUPSPaper(&paper, static_cast<int>(header->PageSize[1]), static_cast<int>(header->PageSize[0]),
                       &widthOffset);
  }
  GetMargins(header, widthOffset);

  const char *collate = GetOption("collate");
  record->collateCopies = collate != nullptr && strcmp(collate, "false") != 0 ? 1 : 0;
  record->pageControl = 0;
  record->duplexPage = 0;

  if (PrintOut("@PJL ENTER LANGUAGE = PCL\n") != 0) return 1;
  if (PrintOut("\x1b" "E") != 0) return 1;
  const char *duplex = !header->Duplex ? "\x1b&l0S" : header->Tumble ? "\x1b&l2S" : "\x1b&l1S";
  if (PrintOut("%s", duplex) != 0) return 1;
  if (WriteBytes(paper.data(), paper.size()) != 0) return 1;

  record->printedPages = 0;
  record->pageCount = 0;
  record->totalPages = -1;
  const char *total = GetOption("com.apple.print.PrintSettings.PMTotalBeginPages..n.");
  if (total != nullptr) {
    char *end = nullptr;
    errno = 0;
    long pages = strtol(total, &end, 10);
    if (errno != 0 || pages > INT32_MAX - 1 || pages < INT32_MIN) pages = 0;
    if (header->Duplex && pages > 1 && pages % 2 == 1) ++pages;
    record->totalPages = static_cast<int32_t>(pages);
  }
  return 0;
}

int MEndJob() {
  int result = 0;
  if (PrintOut("%s@PJL\n", kUEL) != 0) result = 1;
  PrintOut("@PJL EOJ NAME=\"%s\"\n", QuotedValue(gLogJobName).c_str());
  if (PrintOut("%s", kUEL) != 0) result = 1;
  DisposeCompMemory();
  return result;
}
