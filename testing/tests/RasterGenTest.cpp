#include "qvtest/RasterGen.h"

#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>

#include "TestFiles.h"

namespace qvtest {
namespace {

using testfiles::TempDir;

struct ReadPage {
    cups_page_header2_t header;
    std::vector<std::vector<uint8_t>> rows;
};

// Reads a raster back with the libcups reader, the way the filter will.
std::vector<ReadPage> readRaster(const std::string& path) {
    std::vector<ReadPage> pages;
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    ReadPage p;
    while (ras && cupsRasterReadHeader2(ras, &p.header)) {
        p.rows.clear();
        for (unsigned y = 0; y < p.header.cupsHeight; ++y) {
            std::vector<uint8_t> row(p.header.cupsBytesPerLine);
            if (!row.empty() && cupsRasterReadPixels(ras, row.data(), unsigned(row.size())) != row.size()) break;
            p.rows.push_back(std::move(row));
        }
        pages.push_back(p);
    }
    if (ras) cupsRasterClose(ras);
    ::close(fd);
    return pages;
}

PageDesc page(unsigned w, unsigned h, unsigned bits, Fill fill) {
    PageDesc p;
    p.width = w;
    p.height = h;
    p.bitsPerColor = bits;
    p.fill = fill;
    return p;
}

struct RoundTrip {
    const char* name;
    PageDesc page;
    RasterFormat format;
};

class RasterRoundTrip : public testing::TestWithParam<RoundTrip> {};

// What libcups reads back is exactly what makeRows promised.
TEST_P(RasterRoundTrip, ReaderGetsTheRows) {
    TempDir dir;
    const auto& c = GetParam();
    const std::string path = dir.file("r.ras");
    ASSERT_TRUE(writeRaster(path, std::span(&c.page, 1), c.format));
    auto pages = readRaster(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].header.cupsWidth, c.page.width);
    EXPECT_EQ(pages[0].header.cupsHeight, c.page.height);
    EXPECT_EQ(pages[0].header.cupsBitsPerColor, c.page.bitsPerColor);
    EXPECT_EQ(pages[0].header.cupsBytesPerLine, c.page.bytesPerLineOrNatural());
    EXPECT_EQ(pages[0].rows, makeRows(c.page));
}

INSTANTIATE_TEST_SUITE_P(
    Fills, RasterRoundTrip,
    testing::Values(RoundTrip{"white1", page(37, 5, 1, Fill::White), RasterFormat::Uncompressed},
                    RoundTrip{"black1", page(37, 5, 1, Fill::Black), RasterFormat::Uncompressed},
                    RoundTrip{"stripes1", page(100, 40, 1, Fill::Stripes), RasterFormat::Compressed},
                    RoundTrip{"checker1", page(101, 40, 1, Fill::Checker), RasterFormat::Uncompressed},
                    RoundTrip{"text1", page(300, 60, 1, Fill::Text), RasterFormat::Compressed},
                    RoundTrip{"random1", page(77, 30, 1, Fill::Random), RasterFormat::Compressed},
                    RoundTrip{"black8", page(37, 5, 8, Fill::Black), RasterFormat::Uncompressed},
                    RoundTrip{"text8", page(120, 30, 8, Fill::Text), RasterFormat::Uncompressed},
                    RoundTrip{"random8", page(33, 9, 8, Fill::Random), RasterFormat::Compressed}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(RasterGen, HeaderCarriesTheDescription) {
    TempDir dir;
    PageDesc p = page(16, 2, 1, Fill::Black);
    p.colorSpace = 3;
    p.resX = 1200;
    p.resY = 600;
    p.pageWidthPt = 612;
    p.pageLengthPt = 792;
    p.pageSizeName = "Letter";
    p.margins = {12, 18};
    p.imagingBox = {12, 18, 600, 774};
    p.duplex = true;
    p.tumble = true;
    p.numCopies = 3;
    p.mediaType = "Thick";
    p.cupsMediaType = 3;
    ASSERT_TRUE(writeRaster(dir.file("h.ras"), std::span(&p, 1)));
    auto pages = readRaster(dir.file("h.ras"));
    ASSERT_EQ(pages.size(), 1u);
    const auto& h = pages[0].header;
    EXPECT_EQ(h.cupsColorSpace, CUPS_CSPACE_K);
    EXPECT_EQ(h.cupsBitsPerPixel, 1u);
    EXPECT_EQ(h.HWResolution[0], 1200u);
    EXPECT_EQ(h.HWResolution[1], 600u);
    EXPECT_EQ(h.PageSize[0], 612u);
    EXPECT_EQ(h.PageSize[1], 792u);
    EXPECT_STREQ(h.cupsPageSizeName, "Letter");
    EXPECT_EQ(h.Margins[0], 12u);
    EXPECT_EQ(h.Margins[1], 18u);
    EXPECT_EQ(h.ImagingBoundingBox[2], 600u);
    EXPECT_EQ(h.ImagingBoundingBox[3], 774u);
    EXPECT_EQ(h.Duplex, CUPS_TRUE);
    EXPECT_EQ(h.Tumble, CUPS_TRUE);
    EXPECT_EQ(h.NumCopies, 3u);
    EXPECT_STREQ(h.MediaType, "Thick");
    EXPECT_EQ(h.cupsMediaType, 3u);
}

TEST(RasterGen, OneBitRowsAreInkBitsWithCleanPadding) {
    // 10 pixels: the second byte keeps only its two top bits.
    EXPECT_EQ(makeRows(page(10, 1, 1, Fill::Black))[0], (std::vector<uint8_t>{0xff, 0xc0}));
    EXPECT_EQ(makeRows(page(10, 1, 1, Fill::White))[0], (std::vector<uint8_t>{0x00, 0x00}));
    EXPECT_EQ(makeRows(page(3, 1, 8, Fill::Black))[0], (std::vector<uint8_t>{255, 255, 255}));
    for (const auto& row : makeRows(page(13, 50, 1, Fill::Random))) EXPECT_EQ(row[1] & 0x07, 0) << "padding bits";
}

TEST(RasterGen, PatternsHaveTheirShape) {
    PageDesc stripes = page(16, 32, 1, Fill::Stripes);
    stripes.patternSize = 4;
    auto rows = makeRows(stripes);
    EXPECT_EQ(rows[0], (std::vector<uint8_t>{0xff, 0xff}));
    EXPECT_EQ(rows[3], rows[0]);
    EXPECT_EQ(rows[4], (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(rows[8], rows[0]);

    PageDesc checker = page(16, 16, 1, Fill::Checker);
    rows = makeRows(checker);
    EXPECT_EQ(rows[0], (std::vector<uint8_t>{0xff, 0x00}));
    EXPECT_EQ(rows[7], rows[0]);
    EXPECT_EQ(rows[8], (std::vector<uint8_t>{0x00, 0xff}));

    // Text: ink on some rows, blank leading between lines, no long solid runs.
    rows = makeRows(page(400, 48, 1, Fill::Text));
    size_t inkRows = 0, longest = 0;
    for (const auto& row : rows) {
        bool ink = false;
        size_t run = 0;
        for (unsigned x = 0; x < 400; ++x) {
            bool dark = row[x / 8] & (0x80 >> (x % 8));
            run = dark ? run + 1 : 0;
            longest = std::max(longest, run);
            ink = ink || dark;
        }
        inkRows += ink;
    }
    EXPECT_GT(inkRows, 10u);
    EXPECT_LT(inkRows, 48u);
    EXPECT_LE(longest, 7u);
    EXPECT_EQ(rows[20], std::vector<uint8_t>(50, 0)) << "leading between text lines";
}

TEST(RasterGen, RandomFillIsSeeded) {
    PageDesc a = page(64, 16, 1, Fill::Random), b = a, c = a;
    c.seed = 2;
    EXPECT_EQ(makeRows(a), makeRows(b));
    EXPECT_NE(makeRows(a), makeRows(c));
    EXPECT_NE(makeRows(a)[0], makeRows(a)[1]);
}

TEST(RasterGen, CallbackRowsAreWrittenAsGiven) {
    PageDesc p = page(10, 3, 1, Fill::Callback);
    p.rowFill = [](unsigned y, std::span<uint8_t> row) {
        ASSERT_EQ(row.size(), 2u);
        row[0] = uint8_t(y);
        row[1] = 0xff;  // padding bits included: tests use them
    };
    TempDir dir;
    ASSERT_TRUE(writeRaster(dir.file("c.ras"), std::span(&p, 1)));
    auto pages = readRaster(dir.file("c.ras"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].rows, (std::vector<std::vector<uint8_t>>{{0, 0xff}, {1, 0xff}, {2, 0xff}}));
}

TEST(RasterGen, BytesPerLineOverrideMakesInconsistentHeaders) {
    TempDir dir;
    for (unsigned bpl : {3u, 20u}) {
        PageDesc p = page(80, 4, 1, Fill::Black);  // 10 bytes of ink per row
        p.bytesPerLine = bpl;
        auto rows = makeRows(p);
        ASSERT_EQ(rows.size(), 4u);
        std::vector<uint8_t> expect(bpl, 0);
        std::fill_n(expect.begin(), std::min(bpl, 10u), 0xff);
        EXPECT_EQ(rows[0], expect) << bpl;
        const std::string path = dir.file("b" + std::to_string(bpl) + ".ras");
        ASSERT_TRUE(writeRaster(path, std::span(&p, 1))) << bpl;
        auto pages = readRaster(path);
        ASSERT_EQ(pages.size(), 1u) << bpl;
        EXPECT_EQ(pages[0].header.cupsBytesPerLine, bpl);
        EXPECT_EQ(pages[0].header.cupsWidth, 80u);
        EXPECT_EQ(pages[0].rows, rows) << bpl;
    }
}

TEST(RasterGen, SeveralPagesAndDescriptorOutput) {
    TempDir dir;
    std::vector<PageDesc> pages = {page(40, 3, 1, Fill::Black), page(24, 5, 8, Fill::Checker),
                                   page(8, 1, 1, Fill::White)};
    pages[1].pageSizeName = "A5";
    const std::string path = dir.file("m.ras");
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeRaster(fd, pages, RasterFormat::Compressed));
    EXPECT_EQ(::write(fd, "", 0), 0) << "the descriptor stays open";
    ::close(fd);
    auto read = readRaster(path);
    ASSERT_EQ(read.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(read[i].rows, makeRows(pages[i])) << i;
    EXPECT_STREQ(read[1].header.cupsPageSizeName, "A5");
}

TEST(RasterGen, UnwritablePathFails) {
    PageDesc p;
    EXPECT_FALSE(writeRaster("/nonexistent-folder/x.ras", std::span(&p, 1)));
}

}  // namespace
}  // namespace qvtest
