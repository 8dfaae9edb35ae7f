// Halftoning of 8-bit black pages with a 32 x 32 threshold matrix: a built-in
// one or a matrix file of the model's halftone folder (halftone.cpp).
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rasterfilter {

// The job's threshold matrix and where in it the next row starts.
struct HalftoneState {
    std::vector<unsigned char> loadedMatrix;  // a matrix file's copy; empty for a built-in matrix
    const unsigned char* pMatrixRow;          // the matrix in use, row after row
    int lMatrixRow = 32;                      // its rows
    int halftoneRow = 0;                      // the matrix row of the page's next row
    int matrixLoaded = 0;                     // 1 when pMatrixRow is loadedMatrix

    HalftoneState();
};
const unsigned char* BuiltInMatrix(int index);
int HalftoneMatrixIndex();
[[nodiscard]] int SetHalftoneMatrix(cups_page_header2_t* header, ppd_file_t* ppd, int* loaded);
void FreePMatrixRow(int loaded);
void RestartHalftoneRow();
uint64_t TranslMotorolaLong(uint64_t value);
uint16_t TranslMotorolaShort(uint16_t value);
// Bytes of one halftoned row: ceil(width / 8) rounded up to a multiple of 4.
size_t HalftoneRowBytes(unsigned width);
// Halftones `rows` 8-bit rows of `bytesPerLine` bytes in place into 1-bit rows
// of HalftoneRowBytes(width) bytes; the band must hold rows of either size.
void HalftonePixMap(int rows, unsigned char* band, unsigned width, size_t bytesPerLine);
// The same with a 32 x 32 `matrix` of the caller's from its first row; the
// job's matrix and its row stay as they are.
void HalftoneWithMatrix(int rows, unsigned char* band, unsigned width, size_t bytesPerLine,
                        const unsigned char* matrix);

}  // namespace rasterfilter
