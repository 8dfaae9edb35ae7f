#include "qvtest/RasterGen.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace qvtest {
namespace {

unsigned coloursOf(unsigned space) {
    switch (space) {
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_K:
    case CUPS_CSPACE_WHITE:
    case CUPS_CSPACE_GOLD:
    case CUPS_CSPACE_SILVER:
    case CUPS_CSPACE_SW: return 1;
    case CUPS_CSPACE_RGBA:
    case CUPS_CSPACE_CMYK:
    case CUPS_CSPACE_YMCK:
    case CUPS_CSPACE_KCMY:
    case CUPS_CSPACE_GMCK:
    case CUPS_CSPACE_GMCS:
    case CUPS_CSPACE_RGBW: return 4;
    case CUPS_CSPACE_KCMYcm: return 6;
    default: return 3;
    }
}

// splitmix64: small, and the same sequence on every machine.
struct Random {
    uint64_t state;
    uint64_t next() {
        uint64_t z = (state += 0x9e3779b97f4a7c15ull);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
};

uint64_t mix(uint64_t a, uint64_t b) { return Random{a * 0x100000001b3ull ^ b}.next(); }

// Whether pixel (x, y) is dark in the text pattern: lines of 24 rows (16 of
// ink, 8 of leading), in each a row of "glyph" cells 8 pixels wide whose
// columns carry short vertical and horizontal strokes.
bool textDark(unsigned x, unsigned y) {
    unsigned line = y / 24, inLine = y % 24;
    if (inLine >= 16) return false;
    unsigned cell = x / 8, inCell = x % 8;
    uint64_t h = mix(line, cell);
    if ((h & 7) == 0) return false;  // a word gap
    if (inCell == 7) return false;   // gap between glyphs
    bool vertical = inCell == ((h >> 3) % 7) && inLine >= ((h >> 6) % 6);
    bool bar = inLine == 4 + ((h >> 9) % 12) && inCell < 2 + ((h >> 13) % 5);
    return vertical || bar;
}

void setBit(std::vector<uint8_t>& row, unsigned x) { row[x / 8] |= uint8_t(0x80u >> (x % 8)); }

}  // namespace

unsigned PageDesc::bitsPerPixel() const { return bitsPerColor * coloursOf(colorSpace); }

unsigned PageDesc::naturalBytesPerLine() const { return unsigned((uint64_t(width) * bitsPerPixel() + 7) / 8); }

unsigned PageDesc::bytesPerLineOrNatural() const { return bytesPerLine ? *bytesPerLine : naturalBytesPerLine(); }

std::vector<std::vector<uint8_t>> makeRows(const PageDesc& page) {
    const unsigned bpl = page.bytesPerLineOrNatural();
    const unsigned natural = page.naturalBytesPerLine();
    const unsigned bpp = page.bitsPerPixel();
    const unsigned samples = page.width * coloursOf(page.colorSpace);
    const unsigned size = std::max(1u, page.patternSize);
    std::vector<std::vector<uint8_t>> rows(page.height);
    Random random{page.seed};

    for (unsigned y = 0; y < page.height; ++y) {
        std::vector<uint8_t>& out = rows[y];
        if (page.fill == Fill::Callback) {
            out.assign(bpl, 0);
            if (page.rowFill) page.rowFill(y, out);
            continue;
        }
        // Build the row at its natural length, then fit it to bytesPerLine.
        std::vector<uint8_t> row(natural, 0);
        auto dark = [&](unsigned x) -> bool {
            switch (page.fill) {
            case Fill::Black: return true;
            case Fill::Stripes: return (y / size) % 2 == 0;
            case Fill::Checker: return ((x / size) + (y / size)) % 2 == 0;
            case Fill::Text: return textDark(x, y);
            default: return false;
            }
        };
        if (page.fill == Fill::Random) {
            for (auto& b : row) b = uint8_t(random.next() >> 56);
        } else if (page.fill != Fill::White) {
            // Samples of a multi-colour space are all inked alike.
            const unsigned perPixel = coloursOf(page.colorSpace);
            for (unsigned s = 0; s < samples; ++s) {
                if (!dark(s / perPixel)) continue;
                // Full ink: every bit of the sample (8-bit: 255).
                for (unsigned b = 0; b < page.bitsPerColor; ++b) setBit(row, s * page.bitsPerColor + b);
            }
        }
        // Bits past the last pixel stay 0.
        const uint64_t usedBits = uint64_t(page.width) * bpp;
        if (usedBits % 8 && !row.empty()) row[usedBits / 8] &= uint8_t(0xff00u >> (usedBits % 8));
        row.resize(bpl, 0);
        out = std::move(row);
    }
    return rows;
}

bool writeRaster(int fd, std::span<const PageDesc> pages, RasterFormat format) {
    cups_raster_t* ras =
        cupsRasterOpen(fd, format == RasterFormat::Compressed ? CUPS_RASTER_WRITE_COMPRESSED : CUPS_RASTER_WRITE);
    if (!ras) return false;
    bool ok = true;
    for (const PageDesc& page : pages) {
        cups_page_header2_t h;
        std::memset(&h, 0, sizeof h);
        h.cupsWidth = page.width;
        h.cupsHeight = page.height;
        h.cupsBitsPerColor = page.bitsPerColor;
        h.cupsBitsPerPixel = page.bitsPerPixel();
        h.cupsBytesPerLine = page.bytesPerLineOrNatural();
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsColorSpace = cups_cspace_t(page.colorSpace);
        h.cupsNumColors = coloursOf(page.colorSpace);
        h.HWResolution[0] = page.resX;
        h.HWResolution[1] = page.resY;
        h.PageSize[0] = page.pageWidthPt;
        h.PageSize[1] = page.pageLengthPt;
        h.cupsPageSize[0] = float(page.pageWidthPt);
        h.cupsPageSize[1] = float(page.pageLengthPt);
        std::snprintf(h.cupsPageSizeName, sizeof h.cupsPageSizeName, "%s", page.pageSizeName.c_str());
        h.Margins[0] = page.margins[0];
        h.Margins[1] = page.margins[1];
        for (int i = 0; i < 4; ++i) {
            h.ImagingBoundingBox[i] = page.imagingBox[i];
            h.cupsImagingBBox[i] = float(page.imagingBox[i]);
        }
        h.Duplex = page.duplex ? CUPS_TRUE : CUPS_FALSE;
        h.Tumble = page.tumble ? CUPS_TRUE : CUPS_FALSE;
        h.NumCopies = page.numCopies;
        std::snprintf(h.MediaType, sizeof h.MediaType, "%s", page.mediaType.c_str());
        h.cupsMediaType = page.cupsMediaType;

        if (!cupsRasterWriteHeader2(ras, &h)) {
            ok = false;
            break;
        }
        for (const auto& row : makeRows(page)) {
            if (row.empty()) continue;
            if (cupsRasterWritePixels(ras, const_cast<unsigned char*>(row.data()), unsigned(row.size())) !=
                row.size()) {
                ok = false;
                break;
            }
        }
        if (!ok) break;
    }
    cupsRasterClose(ras);
    return ok;
}

bool writeRaster(const std::string& path, std::span<const PageDesc> pages, RasterFormat format) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = writeRaster(fd, pages, format);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace qvtest
