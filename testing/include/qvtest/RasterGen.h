// Test raster pages: describe a page, get its exact rows, write a CUPS raster
// stream of such pages through the libcups writer.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qvtest {

enum class Fill {
    White,     // all 0
    Black,     // every pixel black (1-bit: bit 1; 8-bit: 255)
    Stripes,   // horizontal bands of patternSize rows, black first
    Checker,   // squares of patternSize pixels, black at the top left
    Text,      // lines of short dark runs, like printed text
    Random,    // every pixel from a generator seeded with `seed`
    Callback,  // `rowFill` writes each row
};

struct PageDesc {
    unsigned width = 64;              // cupsWidth, pixels
    unsigned height = 64;             // cupsHeight, rows
    unsigned bitsPerColor = 1;        // 1 or 8
    unsigned colorSpace = 3;          // cupsColorSpace; 3 = black (K)
    unsigned resX = 600, resY = 600;  // HWResolution
    // PageSize in points and cupsPageSizeName; A4 unless told otherwise.
    unsigned pageWidthPt = 595, pageLengthPt = 842;
    std::string pageSizeName = "A4";
    std::array<unsigned, 2> margins{0, 0};               // left, bottom (points)
    std::array<unsigned, 4> imagingBox{0, 0, 595, 842};  // left, bottom, right, top
    bool duplex = false, tumble = false;
    unsigned numCopies = 1;
    std::string mediaType;  // MediaType text
    unsigned cupsMediaType = 0;
    // Written as cupsBytesPerLine instead of the value the width gives, to make
    // inconsistent headers. The rows then have this many bytes.
    std::optional<unsigned> bytesPerLine;

    Fill fill = Fill::White;
    unsigned patternSize = 8;  // stripe height, checker square
    uint64_t seed = 1;         // Fill::Random
    // Fill::Callback: fills row `y`; the span has bytesPerLine() bytes, all 0 on
    // entry. Bits past the width are written as the callback leaves them.
    std::function<void(unsigned y, std::span<uint8_t> row)> rowFill;

    unsigned naturalBytesPerLine() const;  // ceil(width * bitsPerPixel / 8)
    unsigned bytesPerLineOrNatural() const;
    unsigned bitsPerPixel() const;  // bitsPerColor x colours of the space
};

// The rows exactly as writeRaster writes them: height rows of
// bytesPerLineOrNatural() bytes. 1-bit: most significant bit first, 1 = black,
// bits past the width 0 (except what a callback writes).
std::vector<std::vector<uint8_t>> makeRows(const PageDesc& page);

enum class RasterFormat {
    Uncompressed,  // version 3
    Compressed,    // version 2
};

// Writes all pages to the file (created or truncated) or to the descriptor,
// which stays open. False when a header or pixels could not be written.
bool writeRaster(const std::string& path, std::span<const PageDesc> pages,
                 RasterFormat format = RasterFormat::Uncompressed);
bool writeRaster(int fd, std::span<const PageDesc> pages, RasterFormat format = RasterFormat::Uncompressed);

}  // namespace qvtest
