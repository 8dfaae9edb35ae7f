// The fax command stream: the job-language entry into the fax language, the
// bracket commands, and pages coded with the one-dimensional T.4 coding
// (fax.cpp).
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstddef>
#include <ctime>
#include <string>

#include "job.h"

namespace rasterfilter {

// The fax width the job was set to.
struct FaxState {
    int gFAXMAX_WIDTH = 1728;           // pixels of a fax row
    int gFAXMAX_WIDTH_BYTE = 1728 / 8;  // bytes of a fax row
};

[[nodiscard]] int MBeginJob_FAX(cups_page_header2_t* header, ppd_file_t* ppd, sdata* record);
[[nodiscard]] int MEndJob_FAX();
[[nodiscard]] int MBeginPage_FAX(cups_page_header2_t* header, sdata* record, int page);
[[nodiscard]] int MEndPage_FAX(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int MSendBandData_FAX(cups_page_header2_t* header, sdata* record);
[[nodiscard]] int MSendData_FAX();
// T.4 one-dimensional coding of `rows` rows of `width` pixels (width / 8 bytes
// each): 1 when it fitted `capacity`, with the coded length.
[[nodiscard]] int RawToG3(size_t width, size_t rows, const unsigned char* raster, unsigned char* output,
                          size_t capacity, size_t* length, bool addRTC);
size_t FaxCodedBound(size_t width, size_t rows);
void ChgLsbMsb(const unsigned char* source, unsigned char* destination, size_t length);
std::string GetDateTime_FAX(time_t when);

}  // namespace rasterfilter
