// The job-language header that opens a job and the trailer that closes it
// (jobheader.cpp).
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <ctime>
#include <string>

#include "job.h"

namespace rasterfilter {

// The job header: ComputeJobRecord, then WriteJobLines.
[[nodiscard]] int MBeginJob(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record);
// The job record and what else the header decides for the whole job (the left
// margin, the halftone matrix); writes nothing.
[[nodiscard]] int ComputeJobRecord(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record);
// The header's lines, up to the page language, for the job `record` describes.
[[nodiscard]] int WriteJobLines(const cups_page_header2_t* header, ppd_file_t* ppd, const sdata* record);
[[nodiscard]] int MEndJob();
[[nodiscard]] int SecureFunc(ppd_file_t* ppd);
void CreateNamefromArray(std::string* buffer, const char* countKey, const char* elementFormat);
[[nodiscard]] int SendSecurePrintPJL(const std::string& jobName, const std::string& userName, const std::string& pin);
[[nodiscard]] int SendHoldOffPJL();
[[nodiscard]] int StartJobLogFunc(const char* user, const char* title);
[[nodiscard]] int EndJobLogFunc(const char* title);
[[nodiscard]] int FunctionLock(ppd_file_t* ppd);
[[nodiscard]] int GetDensityAdjustment(ppd_file_t* ppd);
[[nodiscard]] int GetSleepMode(ppd_file_t* ppd);
void CheckReprintChar(std::string* text);
void ConvString(std::string* text, bool blankControls, int codePage);
void ConvChar(std::string* text, unsigned char firstCode, const unsigned char* table, bool blankControls);
// The job log's time text, "Thu,17 Dec 2026 9:5:3", from fixed English names.
std::string JobLogTime(time_t when);
std::string JobTimeText(time_t when);
// A text for a job-language line: no quote or control character can end it.
std::string PJLText(const std::string& text);
void GetDuplexCommand(const cups_page_header2_t* header, std::string* command);
void GetPaperCommand(const cups_page_header2_t* header, std::string* command, int* widthOffset);
// Latin-1 0xA0..0xFF in Roman-8; a blank where Roman-8 has no such character.
extern const unsigned char kLatin1ToRoman8[96];

}  // namespace rasterfilter
