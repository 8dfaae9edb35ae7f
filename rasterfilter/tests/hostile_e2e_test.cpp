// Small crafted rasters that ask for huge pages or endless copies: memory
// stays bounded (peak resident memory as the program runner measures it) and
// every run ends.
#include "filter_fixture.h"

namespace {

using namespace filtertest;

// A compressed raster of white pages, written row by row: a page of
// hundreds of megabytes takes a few kilobytes.
bool WhiteRaster(const std::string& path, cups_page_header2_t header, int pages) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_COMPRESSED);
    bool ok = ras != nullptr;
    std::vector<unsigned char> row(header.cupsBytesPerLine, 0);
    for (int p = 0; ok && p < pages; ++p) {
        ok = cupsRasterWriteHeader2(ras, &header);
        for (unsigned y = 0; ok && y < header.cupsHeight; ++y) {
            ok = cupsRasterWritePixels(ras, row.data(), unsigned(row.size())) == row.size();
        }
    }
    if (ras != nullptr) cupsRasterClose(ras);
    close(fd);
    return ok;
}

cups_page_header2_t OneBitHeader(unsigned width, unsigned height, unsigned resolution) {
    cups_page_header2_t h{};
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = h.cupsBitsPerPixel = 1;
    h.cupsBytesPerLine = (width + 7) / 8;
    h.cupsColorSpace = CUPS_CSPACE_K;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = resolution;
    h.PageSize[0] = 612;
    h.PageSize[1] = 792;
    h.ImagingBoundingBox[2] = 612;
    h.ImagingBoundingBox[3] = 792;
    h.NumCopies = 1;
    strcpy(h.cupsPageSizeName, "Letter");
    return h;
}

class Hostile : public Filter {
protected:
    qvtest::RunResult RunRaster(const std::string& raster, const std::string& options) {
        // Under AddressSanitizer freed bands would stay resident in its
        // quarantine: peak memory is measured without one.
        const char* asan = getenv("ASAN_OPTIONS");
        env_.emplace_back("ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":quarantine_size_mb=0");
        return Run({"7", "alice", "Title", "1", options, raster});
    }
    static long MiB(size_t bytes) { return long(bytes >> 20); }
};

// A fax page of 300,000 rows: its band is the page (65 MB), but nothing else
// may grow with its height (the fax raster and the coded page once took five
// times the band).
TEST_F(Hostile, TallFaxPageIsCodedInBoundedMemory) {
    ASSERT_TRUE(qvtest::PpdBuilder()
                    .modelNumber(9)
                    .pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer")
                    .pageSize("Letter", 612, 792)
                    .writeTo(ppd_));
    cups_page_header2_t h = OneBitHeader(1728, 300000, 200);
    const std::string raster = (dir_ / "fax.ras").string();
    ASSERT_TRUE(WhiteRaster(raster, h, 1));
    EXPECT_LT(fs::file_size(raster), 200u * 1024);
    qvtest::RunResult run = RunRaster(raster,
                                      "com.ZLT.print.PrintSettings.outputmenu=Facsimile "
                                      "com.ZLT.print.PrintSettings.faxnum=0123");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    RecordProperty("peakRssKiB", std::to_string(run.peakRssKiB));
    const size_t band = size_t(h.cupsBytesPerLine) * h.cupsHeight;
    EXPECT_LT(run.peakRssKiB, long(band / 1024) + 80 * 1024) << "band " << MiB(band) << " MiB";
    qvtest::DecodeOptions options;
    options.faxDecoder.clear();  // the rows are checked elsewhere; here the framing
    qvtest::DecodedStream stream =
        qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(run.out.data()), run.out.size()), options);
    ASSERT_EQ(stream.faxPages.size(), 1u) << Errors(stream);
    EXPECT_EQ(stream.faxPages[0].codedRows, h.cupsHeight);
}

// Driver duplex with the filter's own uncollated copies holds an odd and an
// even page besides the band: those go to the temporary file, not memory.
TEST_F(Hostile, HeldPagesDoNotMultiplyMemory) {
    ASSERT_TRUE(qvtest::PpdBuilder().modelNumber(10).pageSize("Letter", 612, 792).writeTo(ppd_));
    fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    env_ = {{"TMPDIR", tmp.string()}};
    cups_page_header2_t h = OneBitHeader(9600, 40000, 1200);  // 48 MB a page
    h.Duplex = CUPS_TRUE;
    h.NumCopies = 2;
    const std::string raster = (dir_ / "held.ras").string();
    ASSERT_TRUE(WhiteRaster(raster, h, 2));
    qvtest::RunResult run = RunRaster(raster, "collate=false");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    RecordProperty("peakRssKiB", std::to_string(run.peakRssKiB));
    const size_t page = size_t(h.cupsBytesPerLine) * h.cupsHeight;
    // One band at a time: the held odd and even pages once made it three.
    EXPECT_LT(run.peakRssKiB, long(page / 1024) * 2) << "page " << MiB(page) << " MiB";
    qvtest::DecodedStream stream = Decode(run);
    EXPECT_EQ(stream.pages.size(), 4u) << Errors(stream);
    EXPECT_TRUE(fs::is_empty(tmp));
}

// Copies asked for in the page header are cut as CUPS cuts them, with a note.
TEST_F(Hostile, CopiesAreBoundedWithANote) {
    struct Case {
        const char* what;
        int model;
        bool duplex;
        const char* options;
        size_t pages;
    } cases[] = {
        {"the machine's copies", 9, false, "", 1},
        {"the filter's uncollated copies", 10, true, "collate=false", 2 * 9999},
        {"the filter's collated copies", 10, true, "collate=true", 2 * 9999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(qvtest::PpdBuilder().modelNumber(c.model).pageSize("Letter", 612, 792).writeTo(ppd_));
        cups_page_header2_t h = OneBitHeader(64, 2, 1200);
        h.Duplex = c.duplex ? CUPS_TRUE : CUPS_FALSE;
        h.NumCopies = 1000000000;
        const std::string raster = (dir_ / "copies.ras").string();
        ASSERT_TRUE(WhiteRaster(raster, h, c.duplex ? 2 : 1));
        env_ = {{"TMPDIR", dir_.string()}};
        qvtest::RunResult run = RunRaster(raster, c.options);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.exitStatus, 0) << run.err.substr(0, 2000);
        EXPECT_TRUE(HasLine(run.err, "INFO: 1000000000 copies asked for; 9999 are made.")) << run.err.substr(0, 2000);
        qvtest::DecodedStream stream = Decode(run);
        ASSERT_EQ(stream.pages.size(), c.pages);
        const int copies = c.duplex ? 1 : 9999;
        for (const auto& page : stream.pages) EXPECT_EQ(page.copies, copies);
    }
}

}  // namespace
