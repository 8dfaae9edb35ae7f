// The two command-line tools, run as programs.
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "TestFiles.h"
#include "qvtest/RasterGen.h"
#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"

namespace qvtest {
namespace {

using testfiles::TempDir;

RunResult run(const char* tool, std::vector<std::string> args) {
    RunOptions o;
    o.program = tool;
    o.argv = {tool};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeLimit = std::chrono::seconds(60);
    return runProgram(o);
}

struct ReadBack {
    std::vector<cups_page_header2_t> headers;
    std::vector<std::vector<std::vector<uint8_t>>> rows;
};

ReadBack readRaster(const std::string& path) {
    ReadBack out;
    int fd = ::open(path.c_str(), O_RDONLY);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    cups_page_header2_t h;
    while (ras && cupsRasterReadHeader2(ras, &h)) {
        out.headers.push_back(h);
        out.rows.emplace_back();
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            std::vector<uint8_t> row(h.cupsBytesPerLine);
            cupsRasterReadPixels(ras, row.data(), unsigned(row.size()));
            out.rows.back().push_back(std::move(row));
        }
    }
    if (ras) cupsRasterClose(ras);
    if (fd >= 0) ::close(fd);
    return out;
}

TEST(RasterGenTool, WritesThePagesItIsGiven) {
    TempDir dir;
    const std::string out = dir.file("job.ras");
    RunResult r = run(QV_RASTERGEN, {"--page", "width=100,height=20,res=300,bits=1,fill=random:42,size=A5", "--page",
                                     "size=A6,res=72,bits=8,fill=checker:4,duplex=1,tumble=1,copies=2,"
                                     "media=3,mediatype=Thick,margins=12:18,bbox=1:2:3:4,bpl=300",
                                     "--compressed", "-o", out});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ReadBack back = readRaster(out);
    ASSERT_EQ(back.headers.size(), 2u);

    PageDesc first;
    first.width = 100;
    first.height = 20;
    first.resX = first.resY = 300;
    first.fill = Fill::Random;
    first.seed = 42;
    const auto& h1 = back.headers[0];
    EXPECT_EQ(h1.cupsWidth, 100u);
    EXPECT_EQ(h1.HWResolution[0], 300u);
    EXPECT_EQ(h1.HWResolution[1], 300u);
    EXPECT_STREQ(h1.cupsPageSizeName, "A5");
    EXPECT_EQ(h1.PageSize[0], 420u);
    EXPECT_EQ(h1.PageSize[1], 595u);
    EXPECT_EQ(h1.ImagingBoundingBox[3], 595u) << "the whole page by default";
    EXPECT_EQ(back.rows[0], makeRows(first));

    // No width or height given: the page size at the resolution.
    const auto& h2 = back.headers[1];
    EXPECT_EQ(h2.cupsWidth, 297u);
    EXPECT_EQ(h2.cupsHeight, 420u);
    EXPECT_EQ(h2.cupsBitsPerColor, 8u);
    EXPECT_EQ(h2.cupsBytesPerLine, 300u);
    EXPECT_EQ(h2.Duplex, CUPS_TRUE);
    EXPECT_EQ(h2.Tumble, CUPS_TRUE);
    EXPECT_EQ(h2.NumCopies, 2u);
    EXPECT_EQ(h2.cupsMediaType, 3u);
    EXPECT_STREQ(h2.MediaType, "Thick");
    EXPECT_EQ(h2.Margins[0], 12u);
    EXPECT_EQ(h2.ImagingBoundingBox[2], 3u);
    PageDesc second;
    second.width = 297;
    second.height = 420;
    second.bitsPerColor = 8;
    second.fill = Fill::Checker;
    second.patternSize = 4;
    second.bytesPerLine = 300;
    EXPECT_EQ(back.rows[1], makeRows(second));
}

TEST(RasterGenTool, StandardOutputWhenNoFileIsNamed) {
    RunResult r = run(QV_RASTERGEN, {"--page", "width=8,height=2,fill=black"});
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    ASSERT_GE(r.out.size(), 4u);
    EXPECT_EQ(r.out.substr(0, 4), "3SaR") << "uncompressed unless told";
    TempDir dir;
    testfiles::writeBytes(dir.file("o.ras"), r.out);
    ReadBack back = readRaster(dir.file("o.ras"));
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0], (std::vector<std::vector<uint8_t>>{{0xff}, {0xff}}));
}

TEST(RasterGenTool, RefusesBadArguments) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{{},
                                                                               {"--page", "colour=red"},
                                                                               {"--page", "width=x"},
                                                                               {"--page", "fill=plaid"},
                                                                               {"--page", "fill=white:3"},
                                                                               {"--page", "size=A4,bbox=1:2"},
                                                                               {"--page"},
                                                                               {"extra"}}) {
        RunResult r = run(QV_RASTERGEN, args);
        EXPECT_EQ(r.exitStatus, 2) << testing::PrintToString(args);
        EXPECT_NE(r.err.find("usage"), std::string::npos);
        EXPECT_TRUE(r.out.empty());
    }
}

// A two-page job written by hand: a blank row and a row of ink bits.
std::string handJob(bool broken) {
    const std::string esc = "\x1b", uel = esc + "%-12345X";
    std::string page =
        esc + "E" + esc + "&l26A" + esc + "*b1030m" + "7w" + std::string("\0\x02\xff\x01\x01\xf0\x0f", 7) + "\x0c";
    if (broken) page[page.size() - 10] = '6';  // the digits no longer match the data
    return uel + "@PJL\n@PJL JOB NAME=\"t\"\n@PJL SET ECONOMODE = ON\n@PJL ENTER LANGUAGE = PCL\n" + page + page + uel +
           "@PJL\n@PJL EOJ NAME=\"t\"\n" + uel;
}

TEST(StreamDecodeTool, SummaryAndOnePicturePerPage) {
    TempDir dir;
    testfiles::writeBytes(dir.file("job.prn"), handJob(false));
    RunResult r = run(QV_STREAMDECODE,
                      {dir.file("job.prn"), "--pbm", dir.file("p.pbm"), "--png", dir.file("p.png"), "--width", "12"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("pages: 2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("page 1: 2 rows, 1 blocks, 2 bytes wide; commands: E &l26A *b1030m\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("job name: \"t\"\n  JOB NAME = \"t\"\n  SET ECONOMODE = ON\npages: 2\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("page 2 setup: paper 26, copies -, tray -, duplex -, set -, row mode byte; ink, fingerprint "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("trailer: 2 lines; end of job: \"t\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("errors: 0\n"), std::string::npos) << r.out;
    for (const char* name : {"p-1.pbm", "p-2.pbm"}) {
        EXPECT_EQ(testfiles::readBytes(dir.file(name)),
                  (std::vector<uint8_t>{'P', '4', '\n', '1', '2', ' ', '2', '\n', 0, 0, 0xf0, 0x00}))
            << name;
    }
    EXPECT_FALSE(testfiles::readBytes(dir.file("p-2.png")).empty());
    EXPECT_TRUE(testfiles::readBytes(dir.file("p.pbm")).empty()) << "numbered names only";
}

TEST(StreamDecodeTool, ErrorsGiveExitOneAndAreListed) {
    TempDir dir;
    testfiles::writeBytes(dir.file("bad.prn"), handJob(true));
    RunResult r = run(QV_STREAMDECODE, {dir.file("bad.prn")});
    EXPECT_EQ(r.exitStatus, 1) << r.out;
    EXPECT_NE(r.out.find("  page 1: "), std::string::npos) << r.out;
}

TEST(StreamDecodeTool, StandardInputAndMarginStrip) {
    TempDir dir;
    testfiles::writeBytes(dir.file("job.prn"), handJob(false));
    RunOptions o;
    o.program = QV_STREAMDECODE;
    o.argv = {"qv-streamdecode", "-", "--pbm", dir.file("s.pbm"), "--strip-margin", "1"};
    o.stdinPath = dir.file("job.prn");
    RunResult r = runProgram(o);
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_EQ(testfiles::readBytes(dir.file("s-1.pbm")),
              (std::vector<uint8_t>{'P', '4', '\n', '8', ' ', '2', '\n', 0, 0x0f}));
}

// A fax job by hand: one page of one row between an EOL and the RTC, the
// row white 10, black 3, white 4, black 2, white 1709 pixels.
std::string handFaxJob() {
    const std::string esc = "\x1b", uel = esc + "%-12345X";
    const std::string coded("\x00\x13\xd7\xb0\x08\x00\x20\x02\x00\x20\x02\x00\x20\x02", 14);
    return uel + "@PJL\n@PJL ENTER LANGUAGE=FCL\n" + esc + "DATE[01/02/2026(03:04:05)\t2]\n" + esc +
           "RESOLUTION[FINE]\n" + esc + "DIALNUM[5]\n" + esc + "SENDFAX[]\n" + esc + "PUTDATA[14," + coded + "]\n" +
           uel;
}

TEST(StreamDecodeTool, FaxCommandsPagesAndPictures) {
    TempDir dir;
    testfiles::writeBytes(dir.file("fax.prn"), handFaxJob());
    // --width is for laser pages: a fax page has its own.
    RunResult r = run(QV_STREAMDECODE,
                      {dir.file("fax.prn"), "--pbm", dir.file("f.pbm"), "--png", dir.file("f.png"), "--width", "12"});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("language: FCL\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fax commands: 5\n  DATE[01/02/2026(03:04:05)\\x092]\n  RESOLUTION[FINE]\n  DIALNUM[5]\n"
                         "  SENDFAX[]\n  PUTDATA[14,...]\nfax pages: 1\n"
                         "fax page 1: 1728 pixels wide, 14 coded bytes, 1 coded rows, 1 decoded rows; ink"),
              std::string::npos)
        << r.out;
    std::vector<uint8_t> want = {'P', '4', '\n', '1', '7', '2', '8', ' ', '1', '\n', 0x00, 0x38, 0x60};
    want.resize(10 + 216, 0);
    EXPECT_EQ(testfiles::readBytes(dir.file("f.pbm")), want);
    EXPECT_FALSE(testfiles::readBytes(dir.file("f.png")).empty());
}

TEST(StreamDecodeTool, UsageAndFileErrorsGiveExitTwo) {
    EXPECT_EQ(run(QV_STREAMDECODE, {}).exitStatus, 2);
    EXPECT_EQ(run(QV_STREAMDECODE, {"/nonexistent/job.prn"}).exitStatus, 2);
    EXPECT_EQ(run(QV_STREAMDECODE, {"a", "--width", "wide"}).exitStatus, 2);
    EXPECT_EQ(run(QV_STREAMDECODE, {"a", "b"}).exitStatus, 2);
}

}  // namespace
}  // namespace qvtest
