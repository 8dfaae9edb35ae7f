// A raster that ends inside a page: the rows that arrived are printed, the
// page is ended, and the job fails with a message. The band buffer is reused
// from page to page, so a page cut short must show nothing of the page before.
#include "filter_fixture.h"

namespace filtertest {
namespace {

constexpr size_t kHeaderBytes = 1796;  // a version 3 page header

// Byte offset in an uncompressed raster of `byte` in row `row` of page `page`.
size_t OffsetOf(const std::vector<PageDesc>& pages, size_t page, size_t row, size_t byte) {
    size_t offset = 4;
    for (size_t i = 0; i < page; ++i)
        offset += kHeaderBytes + size_t{pages[i].bytesPerLineOrNatural()} * pages[i].height;
    return offset + kHeaderBytes + row * pages[page].bytesPerLineOrNatural() + byte;
}

struct ShortCase {
    const char* what;
    std::vector<PageDesc> pages;
    size_t cutPage, cutRow, cutByte;  // the first byte that does not arrive
    std::string options;
    size_t printedPages;  // pages the machine receives
};

void PrintTo(const ShortCase& c, std::ostream* os) { *os << c.what; }

PageDesc Page(unsigned height, Fill fill, uint64_t seed = 1) {
    PageDesc page;
    page.width = 64;
    page.height = height;
    page.fill = fill;
    page.seed = seed;
    return page;
}

class ShortRaster : public Filter, public ::testing::WithParamInterface<ShortCase> {};

TEST_P(ShortRaster, RowsThatArrivedArePrintedAndTheJobFails) {
    const ShortCase& c = GetParam();
    std::string path = Raster(c.pages);
    fs::resize_file(path, OffsetOf(c.pages, c.cutPage, c.cutRow, c.cutByte));
    qvtest::RunResult run = Run({"7", "alice", "Title", "1", c.options, path});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: The raster data ended early"), std::string::npos) << run.err;

    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    EXPECT_FALSE(stream.trailer.empty()) << "the job is ended";
    ASSERT_EQ(stream.pages.size(), c.printedPages);
    for (size_t i = 0; i < c.printedPages; ++i) {
        const PageDesc& page = c.pages[i];
        const size_t width = (page.width + 7) / 8;
        Rows expected = Expected(page, 0);
        if (i == c.cutPage) {
            // Whole rows up to the cut, then the row cut short, white after the cut.
            expected.resize(c.cutRow + (c.cutByte > 0 ? 1 : 0));
            if (c.cutByte > 0)
                std::fill(expected.back().begin() + static_cast<long>(c.cutByte), expected.back().end(), 0);
        }
        EXPECT_TRUE(stream.pages[i].formFeed) << "page " << i + 1;
        EXPECT_EQ(Cut(stream.pages[i].rows, width), expected) << "page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, ShortRaster,
    ::testing::Values(
        ShortCase{"inside a row of the only page: 5.5 of 10 rows", {Page(10, Fill::Random)}, 0, 5, 4, "", 1},
        // The band buffer still holds the black page: none of it may show.
        ShortCase{
            "inside a row after a black page", {Page(10, Fill::Black), Page(10, Fill::Random, 3)}, 1, 3, 5, "", 2},
        ShortCase{"on a row end in a later band of a taller page",
                  {Page(100, Fill::Text), Page(350, Fill::Stripes)},
                  1,
                  230,
                  0,
                  "",
                  2},
        ShortCase{"after the header, before any row", {Page(10, Fill::Text), Page(10, Fill::Random)}, 1, 0, 0, "", 1},
        ShortCase{"a turned page cut short after a black one",
                  {Page(20, Fill::Black), Page(20, Fill::White)},
                  1,
                  7,
                  0,
                  "QVReverse=ON",
                  2},
        // The blank test sees the white rows that arrived, not the black page before.
        ShortCase{"a white page cut short after a black one is blank",
                  {Page(10, Fill::Black), Page(10, Fill::White)},
                  1,
                  5,
                  0,
                  "QVSkipBlank=ON",
                  1}));

TEST_F(Filter, RasterEndingInsideAPageHeaderFails) {
    std::vector<PageDesc> pages{Page(10, Fill::Text), Page(10, Fill::Random)};
    std::string path = Raster(pages);
    fs::resize_file(path, OffsetOf(pages, 1, 0, 0) - kHeaderBytes + 100);
    qvtest::RunResult run = Run({"7", "alice", "Title", "1", "", path});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: The raster data ended early: page 2"), std::string::npos) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(Cut(stream.pages[0].rows, 8), Expected(pages[0], 0));
}

// Compressed streams are decoded by libcups row by row; every row that came
// whole is printed.
TEST_F(Filter, CompressedRasterCutShortPrintsItsWholeRows) {
    std::vector<PageDesc> pages{Page(40, Fill::Random), Page(300, Fill::Random, 5)};
    std::string path = (dir_ / "job.ras").string();
    ASSERT_TRUE(qvtest::writeRaster(path, pages, qvtest::RasterFormat::Compressed));
    fs::resize_file(path, fs::file_size(path) * 3 / 4);
    qvtest::RunResult run = Run({"7", "alice", "Title", "1", "", path});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: The raster data ended early: page 2"), std::string::npos) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(Cut(stream.pages[0].rows, 8), Expected(pages[0], 0));
    Rows rows = Cut(stream.pages[1].rows, 8);
    Rows expected = Expected(pages[1], 0);
    ASSERT_GT(rows.size(), 0u);
    ASSERT_LT(rows.size(), expected.size());
    expected.resize(rows.size());
    EXPECT_EQ(rows, expected);
    EXPECT_TRUE(stream.pages[1].formFeed);
}

}  // namespace
}  // namespace filtertest
