// The job: its record, the output operations of the model's language, the
// job options, the model and the job and page loop with its band buffer and
// the termination signal. Every output step returns 0 for success and
// non-zero (as a rule 1) for failure, and its caller tests it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rasterfilter {

// Output languages.
enum : int {
  kLanguageNone = 0,
  kLanguageMono = 3,
  kLanguageInk = 4,
  kLanguageColor = 5,
  kLanguageFax = 10,
};

// The job record handed to every output operation. Counters the machine never
// sees are wider than 16 bits so that long jobs and tall pages cannot wrap.
struct sdata {
  int32_t bandLines = 0;     // rows per band: the first page's height
  int32_t bandIndex = 0;     // bands of the current page already sent
  int32_t pageControl = 0;   // blank-page and driver-duplex bits
  int32_t totalPages = 0;    // the job's page count, -1 when unknown
  int32_t printedPages = 0;  // non-blank pages
  int32_t pageCount = 0;     // pages begun in the job
  int32_t duplexPage = 0;
  int32_t outputFlags = 0;   // 2 rotate, 4 sixteen-bit rows, 8/16 resolution marks
  int32_t collateCopies = 0;
  int32_t faxWidth = 0;
  int32_t rotateResend = 0;
  // Rows that the band buffer holds now: a band never reaches past its page.
  int32_t bandRows = 0;
  // Pages begun before the current collated copy: its pages' sides count from here.
  int32_t copyBase = 0;
};

enum : int32_t {
  kOutputRotate = 2,
  kOutputSixteenBit = 4,
};

enum : int32_t {
  kPageSkipped = 1,
};

using BeginJobProc = int (*)(cups_page_header2_t *header, ppd_file_t *ppd, sdata *record);
using EndJobProc = int (*)();
using BeginPageProc = int (*)(cups_page_header2_t *header, sdata *record, int page);
using EndPageProc = int (*)(cups_page_header2_t *header, sdata *record);
using SendBandDataProc = int (*)(cups_page_header2_t *header, sdata *record);
using SendDataProc = int (*)();

struct FunctionTable {
  BeginJobProc BeginJob = nullptr;
  EndJobProc EndJob = nullptr;
  BeginPageProc BeginPage = nullptr;
  EndPageProc EndPage = nullptr;
  SendBandDataProc SendBandData = nullptr;
  SendDataProc SendData = nullptr;
};

// ---- process-wide state ----
extern std::string gLoginUserName;
extern std::string gLogJobName;
extern std::string lutfolderpath;
extern int num_options;
extern cups_option_t *options;
extern ppd_file_t *thisPPD;
extern int model_language;
extern FunctionTable fun_table;
extern unsigned char *Planes;
extern size_t gOnePageByte;

// ---- language set-up and the halftone folder (entry.cpp) ----
void setupLanguage();
std::string BuildLutFolderPath(ppd_file_t *ppd);

// ---- options and model (options.cpp, model.cpp) ----
void ParseOptions(const char *text);
void FreeOptions();
void SetThisPPD(ppd_file_t *ppd);
const char *GetOption(const char *name);
int CheckOptionValue(const char *name, const char *value);
int FindOptions(ppd_file_t *ppd, const char *name);
ppd_option_t *FindPPDOption(ppd_file_t *ppd, const char *keyword);
const char *FindPPDAttrValue(ppd_file_t *ppd, const char *name);
int GetModelType(ppd_file_t *ppd);
int GetModel(ppd_file_t *ppd);
int SetFunctionTable();
void ResetFunctionTable();

// ---- job loop (jobloop.cpp) ----
// A band may be larger than one page of the first page's height, but never
// absurd: well above a 1200 dpi 8-bit A4 page (about 139 MB).
constexpr uint64_t kMaxBandBytes = 512ull * 1024 * 1024;
// Band size for pages that need no whole image.
constexpr uint64_t kWorkingBandBytes = 4ull * 1024 * 1024;
// Set when the raster ended inside a page; the job then ends with 1.
extern bool gRasterEndedEarly;

int SendRasterDoc(cups_raster_t *raster, ppd_file_t *ppd);
int BeginPageData(ppd_file_t *ppd, cups_page_header2_t *header, int page, sdata *record);
int SendPageData(cups_raster_t *raster, ppd_file_t *ppd, cups_page_header2_t *header, int page,
                 sdata *record);
int EndPageData(cups_page_header2_t *header, sdata *record);
int CreateBandBuf(size_t bytesPerLine, size_t rows);
int CreateBandBuf2(sdata *record);
void DestroyBandBuf();
int ValidatePageHeader(const cups_page_header2_t &header, int32_t bandLines);
int CheckRowFitsBlock(const cups_page_header2_t &header);
extern bool gJobBegun;
void CancelJob(int sig);
void CheckCancel();
cups_raster_t *OpenRasterStream(int fd);
bool InstallSignalPipe();
extern volatile sig_atomic_t gCancelRequested;
// True once the cancel path runs: waits then no longer start it again.
extern bool gCancelRunning;
// The read end of the termination signal's self-pipe, or -1.
int SignalPipeReadFd();

}  // namespace rasterfilter
