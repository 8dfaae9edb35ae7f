// Row records of the monochrome laser language: the byte-mode delta-row
// encoder and the block buffer that frames records into output blocks
// (compress.cpp), the sixteen-bit row encoder (sixteen.cpp), and the band
// helpers both use.
#pragma once

#include <cups/raster.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "job.h"

namespace rasterfilter {

constexpr size_t kBlockDataLimit = 16384;
constexpr size_t kBlockBufferSize = kBlockDataLimit + 64;
constexpr size_t kNullDataLength = 16384;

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

// The block being filled with row records.
struct SendBuffer {
    std::vector<unsigned char> bytes;  // kBlockBufferSize bytes
    size_t fill = 0;                   // bytes of records in the block
    int64_t rowsInBlock = 0;           // records in the block
    int64_t rowsSincePageStart = 0;    // records since the page began: a block starts every 128
};

// Row compression state of the current page.
struct CompData {
    bool allocated = false;                 // made for the current page
    std::vector<unsigned char> encode;      // the row record is built here
    std::vector<unsigned char> complement;  // seed of a row that is sent whole
    std::vector<unsigned char> seedCopy;    // last row of the previous band
    std::vector<unsigned char> padded[2];   // odd rows padded to whole words
    const unsigned char* seed = nullptr;    // null until the page's first row
    size_t seedLength = 0;                  // bytes of a row the byte mode compares
    unsigned width = 0;                     // the page width the buffers were sized for
    size_t rowBytes = 0;                    // the longest row they take
};

// The row records of the job.
struct RowState {
    std::unique_ptr<SendBuffer> send_buf;  // made for languages with block output
    CompData compData;                     // made per page
};

// Whether this machine runs AVX2 code (the row routines then use it).
bool HaveAvx2();
// Tests turn the AVX2 routines off to check the ones other machines run.
void AllowAvx2(bool allowed);
[[nodiscard]] int CreateSendBuf(sdata* record);
void DestroySendBuf();
void ResetSendBuf();
[[nodiscard]] int SaveDumb(size_t length, const unsigned char* bytes);
[[nodiscard]] int FlushBuf();
[[nodiscard]] int MSendData();
[[nodiscard]] int MSendBandData(cups_page_header2_t* header, sdata* record);
void AllocateCompMemory(unsigned width, unsigned height);
void DisposeCompMemory();
int checkZero(const unsigned char* row, size_t length);
void copyData(const unsigned char* source, unsigned char* destination, size_t length);
void invertData(const unsigned char* source, unsigned char* destination, size_t length);
void clearData(unsigned char* buffer, size_t length);
void checkOptByte(unsigned char* command, size_t offset, size_t count, size_t* length);
void setCommand(const unsigned char* command, unsigned char* destination, size_t length);
void ReverseProcess(unsigned char* band, size_t bytesPerLine, size_t rows);
// Turns a band by 180 degrees pixel by pixel, keeping each row's padding on the right.
void TurnBand(unsigned char* band, size_t bytesPerLine, size_t rows, unsigned width, unsigned bitsPerPixel);
[[nodiscard]] int sendNULLData();
void DisposGrayMemory();
[[nodiscard]] int EndPageCommand();
// The byte-mode row encoder: the record for `row` against `seed` (first
// `compared` bytes), with `margin` zero bytes in front. Returns its length;
// the record {0} means the row equals its seed.
size_t EncodeRowByteMode(const unsigned char* row, const unsigned char* seed, size_t compared, int margin,
                         unsigned char* record);
// Longest record EncodeRowByteMode can produce for such a row.
size_t MaxByteModeRecordLength(size_t compared, int margin);
// The sixteen-bit row encoder: `rows` rows of `words` words at `strideWords`;
// returns the bytes written, 0 for a single row equal to its seed.
size_t EncodeBAND_MODE9_16bit(const unsigned char* row, const unsigned char* seed, unsigned char* out, size_t words,
                              size_t rows, size_t marginWords, size_t strideWords);
size_t M916MaxLen(size_t words);
size_t MaxSixteenBitRecordLength(size_t words, size_t marginWords);
size_t SixteenBitWorkLength(size_t words, size_t marginWords);
size_t SendBufFill();
int64_t SendBufRowsSincePageStart();

}  // namespace rasterfilter
