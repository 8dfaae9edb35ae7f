// Process-wide state and operations of the raster filter. The filter is plain
// operations over job-wide state; every output step returns 0 for success and
// non-zero (as a rule 1) for failure, and its caller tests it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <array>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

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
extern int gGetStatusMode;
extern int64_t gStatus;  // the machine's last status code
extern int32_t margins;  // left margin in bytes, wider than the wire needs

// Where the printer data goes; standard output in the filter, a file in tests.
extern FILE *gOut;
// Set once any write to the printer failed; the job then ends with 1.
extern bool gOutputFailed;

// Each byte with its bits in the opposite order (pixel turns, compare masks,
// bit-order changes).
constexpr std::array<unsigned char, 256> MakeReversedBits() {
  std::array<unsigned char, 256> t{};
  for (int i = 0; i < 256; ++i) {
    int r = 0;
    for (int b = 0; b < 8; ++b) r |= ((i >> b) & 1) << (7 - b);
    t[i] = static_cast<unsigned char>(r);
  }
  return t;
}
inline constexpr std::array<unsigned char, 256> kReversedBits = MakeReversedBits();

// ---- output (output.cpp) ----
int NumericLength(long long n);
int WriteBytes(const void *bytes, size_t length);
int PrintOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
int FlushOut();
void QVPrintErrorMessage(const char *key);
void QVPrintInfoMessage(const char *key);
const char *QVLocalizedString(const char *key);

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
std::string BuildLutFolderPath(ppd_file_t *ppd);
void setupLanguage();

// ---- job loop (jobloop.cpp) ----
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

// ---- raster rows and blocks (compress.cpp) ----
constexpr size_t kBlockDataLimit = 16384;
constexpr size_t kBlockBufferSize = kBlockDataLimit + 64;
constexpr size_t kNullDataLength = 16384;
// A band may be larger than one page of the first page's height, but never
// absurd: well above a 1200 dpi 8-bit A4 page (about 139 MB).
constexpr uint64_t kMaxBandBytes = 512ull * 1024 * 1024;
// Band size for pages that need no whole image.
constexpr uint64_t kWorkingBandBytes = 4ull * 1024 * 1024;
// Set when the raster ended inside a page; the job then ends with 1.
extern bool gRasterEndedEarly;

// Whether this machine runs AVX2 code (the row routines then use it).
bool HaveAvx2();
// Tests turn the AVX2 routines off to check the ones other machines run.
void AllowAvx2(bool allowed);
int CreateSendBuf(sdata *record);
void DestroySendBuf();
void ResetSendBuf();
int SaveDumb(size_t length, const unsigned char *bytes);
int FlushBuf();
int MSendData();
int MSendBandData(cups_page_header2_t *header, sdata *record);
int AllocateCompMemory(unsigned width, unsigned height);
void DisposeCompMemory();
int checkZero(const unsigned char *row, size_t length);
void copyData(const unsigned char *source, unsigned char *destination, size_t length);
void invertData(const unsigned char *source, unsigned char *destination, size_t length);
void clearData(unsigned char *buffer, size_t length);
void checkOptByte(unsigned char *command, size_t offset, size_t count, size_t *length);
void setCommand(const unsigned char *command, unsigned char *destination, size_t length);
void ReverseProcess(unsigned char *band, size_t bytesPerLine, size_t rows);
// Turns a band by 180 degrees pixel by pixel, keeping each row's padding on the right.
void TurnBand(unsigned char *band, size_t bytesPerLine, size_t rows, unsigned width, unsigned bitsPerPixel);
int sendNULLData();
void DisposGrayMemory();
int EndPageCommand();
// The byte-mode row encoder: the record for `row` against `seed` (first
// `compared` bytes), with `margin` zero bytes in front. Returns its length;
// the record {0} means the row equals its seed.
size_t EncodeRowByteMode(const unsigned char *row, const unsigned char *seed, size_t compared,
                         int margin, unsigned char *record);
// Longest record EncodeRowByteMode can produce for such a row.
size_t MaxByteModeRecordLength(size_t compared, int margin);
// The sixteen-bit row encoder: `rows` rows of `words` words at `strideWords`;
// returns the bytes written, 0 for a single row equal to its seed.
size_t EncodeBAND_MODE9_16bit(const unsigned char *row, const unsigned char *seed, unsigned char *out, size_t words,
                              size_t rows, size_t marginWords, size_t strideWords);
size_t M916MaxLen(size_t words);
size_t MaxSixteenBitRecordLength(size_t words, size_t marginWords);
size_t SixteenBitWorkLength(size_t words, size_t marginWords);
size_t SendBufFill();
int64_t SendBufRowsSincePageStart();

// ---- page set-up (pagesetup.cpp) ----
struct PaperEntry {
  std::string name;
  int32_t length = 0;
  int32_t width = 0;
};
// A page dimension in points as the paper arithmetic takes it: absurd sizes
// are cut to a bound that no paper reaches, so no difference can overflow.
constexpr int kMaxPagePoints = 1 << 20;
int PagePoints(unsigned points);
// Header fields of enumeration type hold raw values from the raster: flags
// become 0 or 1, unknown values a known one, before anything reads them.
void NormalizePageHeader(cups_page_header2_t *header);
// cupsPageSizeName, which libcups does not terminate, as a text.
std::string PageSizeName(const cups_page_header2_t &header);
void sortPaperResult(ppd_file_t *ppd);
const std::vector<PaperEntry> &PaperList();
void checkSendCUPSPaper(std::string *command, int pageLength, int pageWidth, int *widthOffset);
void GetMargins(const cups_page_header2_t *header, int widthOffset);
int MBeginPage(cups_page_header2_t *header, sdata *record, int page);
int SendPaperFeed_1030(int page);
int MEndPage(cups_page_header2_t *header, sdata *record);

// ---- halftoning (halftone.cpp) ----
extern unsigned char *pMatrixRow;
extern int lMatrixRow;
const unsigned char *BuiltInMatrix(int index);
int HalftoneMatrixIndex();
int SetHalftoneMatrix(cups_page_header2_t *header, ppd_file_t *ppd, int *loaded);
void FreePMatrixRow(int loaded);
void RestartHalftoneRow();
uint64_t TranslMotorolaLong(uint64_t value);
uint16_t TranslMotorolaShort(uint16_t value);
// Bytes of one halftoned row: ceil(width / 8) rounded up to a multiple of 4.
size_t HalftoneRowBytes(unsigned width);
// Halftones `rows` 8-bit rows of `bytesPerLine` bytes in place into 1-bit rows
// of HalftoneRowBytes(width) bytes; the band must hold rows of either size.
int HalftonePixMap(int rows, unsigned char *band, unsigned width, size_t bytesPerLine);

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
bool StorePage(const unsigned char *bytes, size_t length, StoredPage *page);
// Fills `length` bytes (zeros past what was stored); false with an ERROR line.
bool LoadPage(const StoredPage &page, unsigned char *bytes, size_t length);
void ReleasePage(StoredPage *page);
void ClosePageStore();
uint64_t PageStoreLimit();
uint64_t PageStoreSize();

// Copies as CUPS bounds them (its MaxCopies default).
constexpr unsigned kMaxCopies = 9999;
// NumCopies cut to kMaxCopies; the first cut of a job is noted on standard error.
unsigned BoundedCopies(unsigned copies);
// The page header's NumCopies, at least 1 and at most kMaxCopies.
unsigned JobCopies(const cups_page_header2_t &header);

// A page image kept for later: its own header, its bytes in the page store.
struct HeldPage {
  cups_page_header2_t header{};
  StoredPage stored;
};
extern HeldPage *blankPagePtr;
extern HeldPage *oddPagePtr;
extern HeldPage *evenPagePtr;
extern int gloopCnt;
extern sdata *gJobRecord;
int driverDuplexModelFlag(ppd_file_t *ppd, cups_page_header2_t *header, sdata *record);
int sendDriverDuplexCommad(sdata *record);
int BeginSkipBlankPage(cups_page_header2_t *header, sdata *record);
int skipBlankPagePrint(cups_page_header2_t *header, sdata *record);
int BeginDriverDuplex(cups_page_header2_t *header, sdata *record);
int saveOddPage(cups_page_header2_t *header);
int BeginDriverDXCollate(cups_page_header2_t *header, sdata *record);
int checkdriverduplexPage(sdata *record);
int EndPageDriverDuplex(cups_page_header2_t *header, sdata *record);
int SendBlankPageEND(sdata *record, cups_page_header2_t *header);
int sendOddPage(cups_page_header2_t *header, sdata *record, HeldPage *page);
void SendLoneOddPage(sdata *record);
void FreeBlankPageMemory();
void FreeHeldPages();
// Collated copies of a driver-duplex job: every page goes into the page store
// as it arrives, and the further copies are sent from there at the job's end.
int KeepCollatedPage(cups_page_header2_t *header, sdata *record);
int SendCollatedCopies(sdata *record);
extern bool gReplayingCopies;
int checksupportModel(ppd_file_t *ppd);
// Whether this page must be held in one band: its whole image is needed.
bool NeedsWholePage(const sdata *record);

// ---- job header and trailer (jobheader.cpp) ----
int MBeginJob(cups_page_header2_t *header, ppd_file_t *ppd, sdata *record);
int MEndJob();
int SecureFunc(ppd_file_t *ppd);
void CreateNamefromArray(std::string *buffer, const char *countKey, const char *elementFormat);
int SendSecurePrintPJL(const std::string &jobName, const std::string &userName, const std::string &pin);
int SendHoldOffPJL();
int StartJobLogFunc(const char *user, const char *title);
int EndJobLogFunc(const char *title);
int FunctionLock(ppd_file_t *ppd);
int GetDensityAdjustment(ppd_file_t *ppd);
int GetSleepMode(ppd_file_t *ppd);
void CheckReprintChar(std::string *text);
void ConvString(std::string *text, bool blankControls, int codePage);
void ConvChar(std::string *text, unsigned char firstCode, const unsigned char *table, bool blankControls);
// The job log's time text, "Thu,17 Dec 2026 9:5:3", from fixed English names.
std::string JobLogTime(time_t when);
std::string JobTimeText(time_t when);
// A text for a job-language line: no quote or control character can end it.
std::string PJLText(const std::string &text);
int GetDuplexCommand(const cups_page_header2_t *header, std::string *command);
int GetPaperCommand(const cups_page_header2_t *header, std::string *command, int *widthOffset);
extern const unsigned char kLatin1ToRoman8[96];

// ---- fax (fax.cpp) ----
int MBeginJob_FAX(cups_page_header2_t *header, ppd_file_t *ppd, sdata *record);
int MEndJob_FAX();
int MBeginPage_FAX(cups_page_header2_t *header, sdata *record, int page);
int MEndPage_FAX(cups_page_header2_t *header, sdata *record);
int MSendBandData_FAX(cups_page_header2_t *header, sdata *record);
int MSendData_FAX();
// T.4 one-dimensional coding of `rows` rows of `width` pixels (width / 8 bytes
// each): 1 when it fitted `capacity`, with the coded length.
int RawToG3(size_t width, size_t rows, const unsigned char *raster, unsigned char *output, size_t capacity,
            size_t *length, bool addRTC);
size_t FaxCodedBound(size_t width, size_t rows);
void ChgLsbMsb(const unsigned char *source, unsigned char *destination, size_t length);
std::string GetDateTime_FAX(time_t when);

// ---- status monitoring (status.cpp) ----
int BeginBackChannel();
void EndBackChannel(int mode);
void StartStatusTimer();
void StopStatusTimer();
void PollDeviceStatus();
// The poll timer: the output writer and the raster reader wait on its
// descriptor (-1 while no poll can fall due) and run a due poll themselves.
int StatusTimerFd();
bool StatusPollDue();
void RunDueStatusPoll(bool flushFirst);
