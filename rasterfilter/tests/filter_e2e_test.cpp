// The filter program end to end: raster pages in, job stream out, decoded by
// the independent stream decoder and compared with the rows that went in.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cups/raster.h>

#include "qvtest/PpdBuilder.h"
#include "qvtest/RasterGen.h"
#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"

#include "filter_fixture.h"

namespace {

using namespace filtertest;
using qvtest::Fill;
using qvtest::PageDesc;

// ---- command line, files and PPD ----

TEST_F(Filter, WrongArgumentCountIsRefused) {
    for (size_t count : {0u, 1u, 4u, 7u}) {
        std::vector<std::string> args;
        for (size_t i = 0; i < count; ++i) args.push_back("x");
        qvtest::RunResult run = Run(args);
        EXPECT_EQ(run.exitStatus, 1) << count;
        EXPECT_EQ(run.err, "ERROR: Need arguments: job-id user title copies options [file]\n") << count;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(Filter, MissingRasterFile) {
    qvtest::RunResult run = Run({"7", "alice", "t", "1", "", (dir_ / "none.ras").string()});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_EQ(run.err, "ERROR: Unable to open raster file - No such file or directory\n");
}

TEST_F(Filter, NotARaster) {
    std::string path = (dir_ / "junk").string();
    std::ofstream(path) << "this is no raster stream at all";
    qvtest::RunResult run = Run({"7", "alice", "t", "1", "", path});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(HasLine(run.err, "ERROR: Opening raster file failed!")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST_F(Filter, PpdThatCannotBeOpened) {
    ppd_ = (dir_ / "missing.ppd").string();
    qvtest::RunResult run = Print({PageDesc{}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(HasLine(run.err, "ERROR: Open PPD file Failed!")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST_F(Filter, UnknownModelWritesNothing) {
    ASSERT_TRUE(qvtest::PpdBuilder().colorSpace(std::nullopt).writeTo(ppd_));
    qvtest::RunResult run = Print({PageDesc{}});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(HasLine(run.err, "ERROR: Unknown printer model.")) << run.err;
    EXPECT_TRUE(run.out.empty());
}

TEST_F(Filter, RasterWithoutPagesWritesNothing) {
    qvtest::RunResult run = Print({});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.out.empty());
    EXPECT_EQ(run.err.find("PAGE:"), std::string::npos);
}

TEST_F(Filter, ReadsStandardInputWithSixArguments) {
    PageDesc page;
    page.fill = Fill::Checker;
    std::string raster = Raster({page});
    qvtest::RunResult run = Run({"7", "alice", "t", "1", ""}, raster);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(Cut(stream.pages[0].rows, 8), Expected(page, 0));
}

// ---- pages and rows ----

TEST_F(Filter, PagesAreCountedAndFramed) {
    std::vector<PageDesc> pages(3);
    pages[0].fill = Fill::Text;
    pages[1].fill = Fill::White;
    pages[2].fill = Fill::Random;
    qvtest::RunResult run = Print(pages);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    std::vector<std::string> pageLines;
    for (const std::string& l : Lines(run.err)) {
        if (l.rfind("PAGE: ", 0) == 0) pageLines.push_back(l);
    }
    EXPECT_EQ(pageLines, (std::vector<std::string>{"PAGE: 1", "PAGE: 2", "PAGE: 3"}));

    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    EXPECT_EQ(stream.language, "PCL");
    ASSERT_EQ(stream.pages.size(), 3u);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(stream.pages[i].formFeed) << i;
        EXPECT_EQ(Cut(stream.pages[i].rows, 8), Expected(pages[i], 0)) << "page " << i + 1;
    }
    // The job starts with the printer reset and the paper of the first page.
    std::vector<std::string> first = stream.pages[0].commands;
    EXPECT_NE(std::find(first.begin(), first.end(), "E"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "&l26A"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "*b1030m"), first.end());
}

struct RoundTrip {
    const char* what;
    unsigned width, height;
    Fill fill;
    unsigned patternSize;
    // A4 at 600 dpi: the machine adds 80 dots of left margin itself, so the
    // rows start with (600 x points / 72 - 80) / 8 zero bytes, rounded up.
    unsigned leftPoints = 0;
    size_t marginBytes = 0;
};

void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.what; }

class FilterRoundTrip : public Filter, public ::testing::WithParamInterface<RoundTrip> {};

TEST_P(FilterRoundTrip, DecodedRowsEqualTheInput) {
    const RoundTrip& c = GetParam();
    PageDesc page;
    page.width = c.width;
    page.height = c.height;
    page.fill = c.fill;
    page.patternSize = c.patternSize;
    page.seed = c.width * 31 + c.height;
    page.margins = {c.leftPoints, 0};
    qvtest::RunResult run = Print({page});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << c.what << "\n" << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    const qvtest::DecodedPage& decoded = stream.pages[0];
    EXPECT_EQ(Cut(decoded.rows, c.marginBytes + (c.width + 7) / 8), Expected(page, c.marginBytes)) << c.what;
    for (const qvtest::DecodedBlock& block : decoded.blocks) {
        EXPECT_LE(block.rows, 128u);
        EXPECT_EQ(block.startRow / 128, (block.startRow + block.rows - 1) / 128) << "block crosses a 128-row boundary";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FilterRoundTrip,
    ::testing::Values(
        RoundTrip{"white, 128 rows: one block", 64, 128, Fill::White, 8},
        RoundTrip{"white, 129 rows", 64, 129, Fill::White, 8}, RoundTrip{"black", 200, 300, Fill::Black, 8},
        RoundTrip{"stripes: equal rows across boundaries", 333, 400, Fill::Stripes, 50},
        RoundTrip{"checker, odd width", 1001, 257, Fill::Checker, 7}, RoundTrip{"text", 4960, 600, Fill::Text, 8},
        RoundTrip{"random, full blocks by size", 4960, 300, Fill::Random, 8},
        RoundTrip{"one pixel wide", 1, 140, Fill::Random, 8}, RoundTrip{"long runs", 9600, 40, Fill::Stripes, 3},
        RoundTrip{"left margin of 12 points: 20 dots, 3 bytes", 800, 130, Fill::Random, 8, 12, 3},
        RoundTrip{"left margin of 10 points: 3 dots, one zero byte", 64, 4, Fill::Random, 8, 10, 1},
        RoundTrip{"left margin of 9 points: inside the machine's own, none", 64, 4, Fill::Random, 8, 9, 0}));

TEST_F(Filter, LastByteOfARowIsNotBlank) {
    PageDesc page;
    page.width = 72;  // 9 bytes
    page.height = 3;
    page.fill = Fill::Callback;
    page.rowFill = [](unsigned y, std::span<uint8_t> row) {
        if (y == 1) row[8] = 0x01;
    };
    qvtest::RunResult run = Print({page});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(Cut(stream.pages[0].rows, 9), Expected(page, 0));
}

TEST_F(Filter, At150DpiEveryRowIsSentTwice) {
    PageDesc page;
    page.resX = page.resY = 150;
    page.width = 1240;
    page.height = 100;
    page.fill = Fill::Random;
    qvtest::RunResult run = Print({page});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_EQ(Cut(stream.pages[0].rows, 155), Expected(page, 0, 2));
    // 64 source rows fill a 128-row block.
    ASSERT_FALSE(stream.pages[0].blocks.empty());
    EXPECT_EQ(stream.pages[0].blocks.back().startRow % 128, 0u);
}

TEST_F(Filter, TallerPageIsReadInBandsButSentAsOnePage) {
    std::vector<PageDesc> pages(3);
    pages[0].height = 100;
    pages[0].fill = Fill::Checker;
    pages[1].height = 350;  // bands of 100, 100, 100 and 50 rows
    pages[1].fill = Fill::Stripes;
    pages[1].patternSize = 30;  // equal rows run across the band ends
    pages[2].height = 100;
    pages[2].fill = Fill::Random;
    qvtest::RunResult run = Print(pages);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Cut(stream.pages[i].rows, 8), Expected(pages[i], 0)) << i;
    const auto& commands = stream.pages[1].commands;
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "*b1030m"), 1);
}

TEST_F(Filter, ShorterPageDoesNotSwallowTheNext) {
    std::vector<PageDesc> pages(3);
    pages[0].height = 300;
    pages[0].fill = Fill::Random;
    pages[1].height = 50;
    pages[1].fill = Fill::Text;
    pages[2].height = 300;
    pages[2].fill = Fill::Random;
    pages[2].seed = 9;
    qvtest::RunResult run = Print(pages);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 3u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Cut(stream.pages[i].rows, 8), Expected(pages[i], 0)) << i;
}

TEST_F(Filter, NamesAreCutTo80Characters) {
    std::string title(100, 't');
    title.replace(0, 3, "abc");
    qvtest::RunResult run = Print({PageDesc{}}, "", title);
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    std::string expected = "@PJL EOJ NAME=\"" + title.substr(0, 80) + "\"";
    EXPECT_NE(std::find(stream.trailer.begin(), stream.trailer.end(), expected), stream.trailer.end())
        << ::testing::PrintToString(stream.trailer);
}

TEST_F(Filter, TitleCannotEndTheQuotedName) {
    qvtest::RunResult run = Print({PageDesc{}}, "", "a\"\n@PJL SET X=1");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    EXPECT_NE(std::find(stream.trailer.begin(), stream.trailer.end(), "@PJL EOJ NAME=\"a  @PJL SET X=1\""),
              stream.trailer.end())
        << ::testing::PrintToString(stream.trailer);
}

// ---- formats the encoder does not send ----

TEST_F(Filter, OtherColourSpacesAndDepthsGiveEmptyPages) {
    PageDesc rgb;
    rgb.colorSpace = CUPS_CSPACE_RGB;
    rgb.bitsPerColor = 8;
    rgb.fill = Fill::Random;
    std::string path = (dir_ / "mixed.ras").string();
    {
        // An RGB page, then a 16-bit black page, which no row mode carries.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cups_page_header2_t color{}, deep{};
        color.cupsWidth = deep.cupsWidth = 64;
        color.cupsHeight = deep.cupsHeight = 8;
        color.cupsColorSpace = CUPS_CSPACE_RGB;
        color.cupsBitsPerColor = 8;
        color.cupsBitsPerPixel = 24;
        color.cupsBytesPerLine = 192;
        deep.cupsColorSpace = CUPS_CSPACE_K;
        deep.cupsBitsPerColor = 16;
        deep.cupsBitsPerPixel = 16;
        deep.cupsBytesPerLine = 128;
        for (cups_page_header2_t* h : {&color, &deep}) {
            h->HWResolution[0] = h->HWResolution[1] = 600;
            h->PageSize[0] = 595;
            h->PageSize[1] = 842;
            h->NumCopies = 1;
            cupsRasterWriteHeader2(r, h);
            std::vector<unsigned char> row(h->cupsBytesPerLine, 0x99);
            for (unsigned i = 0; i < h->cupsHeight; ++i) cupsRasterWritePixels(r, row.data(), h->cupsBytesPerLine);
        }
        cupsRasterClose(r);
        close(fd);
    }
    qvtest::RunResult run = Run({"7", "alice", "t", "1", "", path});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(HasLine(run.err, "ERROR: Unsupported data format!")) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_TRUE(stream.ok()) << Errors(stream);
    ASSERT_EQ(stream.pages.size(), 2u);
    for (const auto& page : stream.pages) {
        EXPECT_TRUE(page.rows.empty());
        EXPECT_TRUE(page.formFeed);
    }
}

TEST_F(Filter, ColourLanguagesDropRowsButEndPages) {
    ASSERT_TRUE(qvtest::PpdBuilder().colorSpace("RGB").pageSize("A4", 595, 842).writeTo(ppd_));
    PageDesc page;
    page.width = 4960;
    page.height = 400;
    page.fill = Fill::Random;
    qvtest::RunResult run = Print({page, page});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    qvtest::DecodedStream stream = Decode(run);
    ASSERT_EQ(stream.pages.size(), 2u) << Errors(stream);
    for (const auto& p : stream.pages) {
        EXPECT_TRUE(p.blocks.empty());
        EXPECT_TRUE(p.formFeed);
    }
}

TEST_F(Filter, FaxJobWritesTheFaxStream) {
    ASSERT_TRUE(
        qvtest::PpdBuilder().modelNumber(9).pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer").writeTo(ppd_));
    PageDesc page;
    page.width = 1700;
    page.height = 300;
    page.resX = page.resY = 200;
    page.fill = Fill::Text;
    qvtest::RunResult run = Print({page, page},
                                  "com.ZLT.print.PrintSettings.outputmenu=Facsimile "
                                  "com.ZLT.print.PrintSettings.faxnum=0123 com.ZLT.print.PrintSettings.count=2 "
                                  "com.ZLT.print.PrintSettings.faxarray..a.0=NULL "
                                  "com.ZLT.print.PrintSettings.faxarray..a.1=']x'SENDFAX[]");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string& out = run.out;
    EXPECT_EQ(out.rfind("\x1b%-12345X@PJL\n@PJL ENTER LANGUAGE=FCL\n\x1bUSERNAME[alice]\n\x1b"
                        "DATE[",
                        0),
              0u)
        << out.substr(0, 80);
    EXPECT_NE(out.find("\x1bRESOLUTION[FINE]\n\x1b"
                       "DIALNUM[0123]\n\x1bSENDFAX[]\n"),
              std::string::npos);
    // A bracket in a number cannot close the command and start another.
    EXPECT_NE(out.find("\x1b"
                       "DIALNUM[ xSENDFAX  ]\n"),
              std::string::npos)
        << out.substr(0, 300);
    size_t pages = 0;
    for (size_t at = out.find("\x1bPUTDATA["); at != std::string::npos; at = out.find("\x1bPUTDATA[", at + 1)) ++pages;
    EXPECT_EQ(pages, 2u);
    EXPECT_EQ(out.substr(out.size() - 9), "\x1b%-12345X");
}

// ---- headers the filter must refuse ----

// Writes a raster whose header is as given, with `rows` rows of pixels at most.
std::string RawRaster(const fs::path& path, const cups_page_header2_t& header, size_t rows) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    cups_page_header2_t h = header;
    cupsRasterWriteHeader2(r, &h);
    std::vector<unsigned char> row(header.cupsBytesPerLine, 0x55);
    for (size_t i = 0; i < rows; ++i) cupsRasterWritePixels(r, row.data(), static_cast<unsigned>(row.size()));
    cupsRasterClose(r);
    close(fd);
    return path.string();
}

cups_page_header2_t BlackHeader(unsigned width, unsigned height, unsigned bytesPerLine) {
    cups_page_header2_t h{};
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 1;
    h.cupsBitsPerPixel = 1;
    h.cupsBytesPerLine = bytesPerLine;
    h.cupsColorSpace = CUPS_CSPACE_K;
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.NumCopies = 1;
    strcpy(h.cupsPageSizeName, "A4");
    return h;
}

struct BadHeader {
    const char* what;
    cups_page_header2_t header;
    size_t rows;
    const char* reason;
};

TEST_F(Filter, InconsistentHeadersAreRefused) {
    const BadHeader cases[] = {
        {"bytes per line too small", BlackHeader(1000, 10, 100), 10, "bytes per line too small for the width"},
        {"band above the bound", BlackHeader(80000, 60000, 10000), 0, "band too large"},
        {"row too wide for a block", BlackHeader(160000, 2, 20000), 2, "row too wide"},
    };
    for (const BadHeader& c : cases) {
        std::string path = RawRaster(dir_ / "bad.ras", c.header, c.rows);
        qvtest::RunResult run = Run({"7", "alice", "t", "1", "", path});
        EXPECT_EQ(run.exitStatus, 1) << c.what << "\n" << run.err;
        EXPECT_TRUE(HasLine(run.err, std::string("ERROR: Invalid page header (") + c.reason + ").")) << c.what << "\n"
                                                                                                     << run.err;
    }
}

TEST_F(Filter, LaterBadPageEndsTheJobWithItsTrailer) {
    std::string path = (dir_ / "two.ras").string();
    {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
        cups_page_header2_t good = BlackHeader(64, 4, 8), bad = BlackHeader(64, 4, 2);
        std::vector<unsigned char> row(8, 0xf0);
        cupsRasterWriteHeader2(r, &good);
        for (int i = 0; i < 4; ++i) cupsRasterWritePixels(r, row.data(), 8);
        cupsRasterWriteHeader2(r, &bad);
        for (int i = 0; i < 4; ++i) cupsRasterWritePixels(r, row.data(), 2);
        cupsRasterClose(r);
        close(fd);
    }
    qvtest::RunResult run = Run({"7", "alice", "t", "1", "", path});
    EXPECT_EQ(run.exitStatus, 1);
    qvtest::DecodedStream stream = Decode(run);
    EXPECT_EQ(stream.pages.size(), 1u);
    EXPECT_FALSE(stream.trailer.empty());
}

// ---- output failures ----

TEST_F(Filter, FullOutputFailsTheJob) {
    PageDesc page;
    page.width = 4960;
    page.height = 2000;
    page.fill = Fill::Random;
    std::string raster = Raster({page});
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    qvtest::RunOptions options;
    options.program = kFilter;
    options.argv = {"queue", "7", "alice", "t", "1", "", raster};
    options.env = {{"PPD", ppd_}};
    options.fds = {{1, full}};
    qvtest::RunResult run = qvtest::runProgram(options);
    close(full);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(HasLine(run.err, "ERROR: Sending data failed!")) << run.err;
}

TEST_F(Filter, ClosedOutputIsAFailureNotASignal) {
    PageDesc page;
    page.width = 4960;
    page.height = 2000;
    page.fill = Fill::Random;
    std::string raster = Raster({page});
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    close(fds[0]);
    qvtest::RunOptions options;
    options.program = kFilter;
    options.argv = {"queue", "7", "alice", "t", "1", "", raster};
    options.env = {{"PPD", ppd_}};
    options.fds = {{1, fds[1]}};
    qvtest::RunResult run = qvtest::runProgram(options);
    close(fds[1]);
    EXPECT_EQ(run.signal, 0);
    EXPECT_EQ(run.exitStatus, 1) << run.err;
}

// ---- cancel ----

// Whether the process catches (or ignores) SIGTERM, from /proc.
bool SignalMaskHas(pid_t pid, const char* field, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) {
            unsigned long long mask = std::stoull(line.substr(strlen(field)), nullptr, 16);
            return (mask >> (sig - 1)) & 1;
        }
    }
    return false;
}

bool WaitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < 1000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// The raster bytes of the pages, to be fed through a pipe piece by piece.
std::string RasterBytes(const fs::path& dir, const std::vector<PageDesc>& pages) {
    std::string path = (dir / "feed.ras").string();
    EXPECT_TRUE(qvtest::writeRaster(path, pages));
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Feed {
    qvtest::RunResult run;
    bool signalled = false;
};

// Runs the filter on a pipe: `first` bytes go in, then `whenReady` decides when
// the filter gets SIGTERM, then the rest goes in.
Feed RunFed(const std::string& ppd, const std::string& bytes, size_t first, const char* maskField) {
    // A filter that ends early closes the pipe: the feeder must see EPIPE, not die of it.
    signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::atomic<pid_t> pid{-1};
    Feed feed;
    std::thread feeder([&] {
        if (!WaitFor([&] { return pid.load() > 0; })) return;
        size_t done = 0;
        while (done < first) {
            ssize_t n = write(fds[1], bytes.data() + done, first - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (WaitFor([&] { return SignalMaskHas(pid, maskField, SIGTERM); })) {
            kill(pid, SIGTERM);
            feed.signalled = true;
        }
        while (done < bytes.size()) {
            ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        close(fds[1]);
    });
    qvtest::RunOptions options;
    options.program = kFilter;
    options.argv = {"queue", "7", "alice", "Cancel me", "1", ""};
    options.env = {{"PPD", ppd}};
    options.fds = {{0, fds[0]}};
    options.timeLimit = std::chrono::milliseconds(20000);
    options.watch = [&](pid_t child, std::string_view) { pid = child; };
    feed.run = qvtest::runProgram(options);
    close(fds[0]);
    feeder.join();
    return feed;
}

TEST_F(Filter, CancelInsideAPageEndsWithZerosAndTheTrailer) {
    PageDesc page;
    page.width = 4960;
    page.height = 1000;
    page.fill = Fill::Random;
    std::string bytes = RasterBytes(dir_, {page, page});
    // The header and part of the first page's rows: the filter waits for the rest.
    Feed feed = RunFed(ppd_, bytes, bytes.size() / 5, "SigCgt:");
    ASSERT_TRUE(feed.signalled) << feed.run.exitStatus << " " << feed.run.signal << "\n" << feed.run.err;
    EXPECT_EQ(feed.run.exitStatus, 0) << feed.run.err;
    const std::string& out = feed.run.out;
    std::string trailer = "\x1b%-12345X@PJL\n@PJL EOJ NAME=\"Cancel me\"\n\x1b%-12345X";
    ASSERT_GE(out.size(), 16384 + trailer.size());
    EXPECT_EQ(out.substr(out.size() - trailer.size()), trailer);
    EXPECT_EQ(out.substr(out.size() - trailer.size() - 16384, 16384), std::string(16384, '\0'));
    EXPECT_EQ(feed.run.err.find("PAGE: 2"), std::string::npos);
}

TEST_F(Filter, CancelBetweenPagesIsIgnored) {
    PageDesc page;
    page.width = 640;
    page.height = 200;
    page.fill = Fill::Text;
    std::string one = RasterBytes(dir_, {page});
    std::string two = RasterBytes(dir_, {page, page});
    // All of page 1 (the stream of one page, less nothing), then wait until SIGTERM is ignored.
    Feed feed = RunFed(ppd_, two, one.size(), "SigIgn:");
    ASSERT_TRUE(feed.signalled);
    EXPECT_EQ(feed.run.exitStatus, 0) << feed.run.err;
    qvtest::DecodedStream stream =
        qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(feed.run.out.data()), feed.run.out.size()));
    EXPECT_TRUE(stream.ok()) << Errors(stream);
    EXPECT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(stream.zeroPadding, 0u);
}

TEST_F(Filter, TermBeforeTheFirstPageEndsTheFilter) {
    PageDesc page;
    std::string bytes = RasterBytes(dir_, {page});
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    qvtest::RunOptions options;
    options.program = kFilter;
    options.argv = {"queue", "7", "alice", "t", "1", ""};
    options.env = {{"PPD", ppd_}};
    options.fds = {{0, fds[0]}};
    std::atomic<bool> sent{false};
    options.watch = [&](pid_t child, std::string_view) {
        if (!sent.exchange(true)) {
            // Wait until it sleeps on its input, then signal.
            WaitFor([&] {
                std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
                std::string s;
                std::getline(stat, s);
                size_t close = s.rfind(')');
                return close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'S';
            });
            kill(child, SIGTERM);
        }
    };
    qvtest::RunResult run = qvtest::runProgram(options);
    close(fds[1]);
    close(fds[0]);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_TRUE(run.out.empty());
}

}  // namespace
