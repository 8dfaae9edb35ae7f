// The job: its record, the output operations of the model's language, the
// job options, the model and the job and page loop with its band buffer and
// the termination signal. Every output step returns 0 for success and
// non-zero (as a rule 1) for failure, and its caller tests it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    int32_t outputFlags = 0;  // 2 rotate, 4 sixteen-bit rows, 8/16 resolution marks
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

using BeginJobProc = int (*)(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record);
using EndJobProc = int (*)();
using BeginPageProc = int (*)(cups_page_header2_t* header, sdata* record, int page);
using EndPageProc = int (*)(cups_page_header2_t* header, sdata* record);
using SendBandDataProc = int (*)(cups_page_header2_t* header, sdata* record);
using SendDataProc = int (*)();

struct FunctionTable {
    BeginJobProc BeginJob = nullptr;
    EndJobProc EndJob = nullptr;
    BeginPageProc BeginPage = nullptr;
    EndPageProc EndPage = nullptr;
    SendBandDataProc SendBandData = nullptr;
    SendDataProc SendData = nullptr;
};

// The job options as cupsParseOptions gave them; they go with their owner.
struct JobOptions {
    int num_options = 0;               // how many there are
    cups_option_t* options = nullptr;  // owned: freed with cupsFreeOptions

    JobOptions() = default;
    JobOptions(JobOptions&& other) noexcept;
    JobOptions& operator=(JobOptions&& other) noexcept;
    JobOptions(const JobOptions&) = delete;
    JobOptions& operator=(const JobOptions&) = delete;
    ~JobOptions();
};

// Who prints what, with which options, on which model.
struct JobState {
    std::string gLoginUserName;     // the job's user, as the job log names it (at most 80 bytes)
    std::string gLogJobName;        // the job's title (at most 80 bytes)
    std::string lutfolderpath;      // the model's halftone folder, ending in '/'
    JobOptions parsed;              // the job's options (names match without regard to case)
    ppd_file_t* thisPPD = nullptr;  // the queue's PPD: defaults for options the job lacks; not owned
    int model_language = 0;         // kLanguage*: which output operations the job uses
    FunctionTable fun_table;        // the output operations of model_language
};

// Frees with free(): the band buffer is malloc'd so that its pages are only
// touched where rows land.
struct FreeBytes {
    void operator()(unsigned char* bytes) const;
};

// Where the raster comes from, as the reader callback of libcups sees it.
struct RasterSource {
    int fd = -1;             // the raster file, or standard input
    uint64_t delivered = 0;  // bytes handed to libcups so far
    // The first bytes of the stream: its sync word tells whether rows are
    // read straight into our buffer (version 3) or decoded by libcups.
    unsigned char sync[4] = {};
    size_t syncBytes = 0;
    // The band being read, and how far reads straight into it have filled it.
    unsigned char* target = nullptr;
    size_t targetLength = 0;
    size_t filled = 0;
};

// The job loop: the band buffer, the raster and how far the job got.
struct LoopState {
    std::unique_ptr<unsigned char, FreeBytes> Planes;  // the band buffer, kept for the whole job
    size_t gOnePageByte = 0;                           // bytes of the current band
    size_t bandCapacity = 0;                           // allocated size of Planes: it only grows
    RasterSource source;                               // the raster being read
    bool jobBegun = false;                             // the job header was begun: the trailer must follow
    bool rasterEndedEarly = false;                     // the raster ended inside a page: the job ends with 1
    bool cancelRunning = false;                        // the cancel path runs: waits no longer start it again
};

// ---- language set-up and the halftone folder (entry.cpp) ----
void setupLanguage();
std::string BuildLutFolderPath(ppd_file_t* ppd);

// ---- options and model (options.cpp, model.cpp) ----
void ParseOptions(const char* text);
void FreeOptions();
void SetThisPPD(ppd_file_t* ppd);
const char* GetOption(const char* name);
int CheckOptionValue(const char* name, const char* value);
// A whole decimal number as the C library reads one (blanks and a sign in
// front, nothing after it), within [minimum, maximum]; false for anything
// else, an overflow too, and `value` is then left alone.
[[nodiscard]] bool ParseWholeNumber(const char* text, long* value, long minimum = LONG_MIN, long maximum = LONG_MAX);
int FindOptions(ppd_file_t* ppd, const char* name);
ppd_option_t* FindPPDOption(ppd_file_t* ppd, const char* keyword);
const char* FindPPDAttrValue(ppd_file_t* ppd, const char* name);
int GetModelType(ppd_file_t* ppd);
[[nodiscard]] int GetModel(ppd_file_t* ppd);
[[nodiscard]] int SetFunctionTable();
void ResetFunctionTable();

// ---- job loop (jobloop.cpp) ----
// A band may be larger than one page of the first page's height, but never
// absurd: well above a 1200 dpi 8-bit A4 page (about 139 MB).
constexpr uint64_t kMaxBandBytes = 512ull * 1024 * 1024;
// Band size for pages that need no whole image.
constexpr uint64_t kWorkingBandBytes = 4ull * 1024 * 1024;
[[nodiscard]] int SendRasterDoc(cups_raster_t* raster, ppd_file_t* ppd);
[[nodiscard]] int BeginPageData(ppd_file_t* ppd, cups_page_header2_t* header, int page, sdata* record);
[[nodiscard]] int SendPageData(cups_raster_t* raster, ppd_file_t* ppd, cups_page_header2_t* header, int page,
                               sdata* record);
[[nodiscard]] int EndPageData(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int CreateBandBuf(size_t bytesPerLine, size_t rows);
[[nodiscard]] int CreateBandBuf2(sdata* record);
void DestroyBandBuf();
[[nodiscard]] int ValidatePageHeader(const cups_page_header2_t& header, int32_t bandLines);
[[nodiscard]] int CheckRowFitsBlock(const cups_page_header2_t& header);
// The termination handler: it only records the request.
void CancelJob(int sig);
// After a termination signal: sends 16384 zero bytes and the trailer and ends
// the process with 0 (it does not return). Otherwise it does nothing.
void ExitIfCancelled();
cups_raster_t* OpenRasterStream(int fd);
bool InstallSignalPipe();
// The read end of the termination signal's self-pipe, or -1.
int SignalPipeReadFd();

}  // namespace rasterfilter
