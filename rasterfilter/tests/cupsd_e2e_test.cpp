// The filter inside the print system: a private cupsd with a queue on our PPD
// and filter prints a real PDF through pdftopdf and gstoraster, and the job
// stream that reached the device file is decoded and held against the raster
// that the same filter chain makes of the document.
#include <cups/cups.h>
#include <cups/raster.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"
#include "qvtest/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::vector<uint8_t>>;

const char kFilter[] = QV_RASTERFILTER_PATH;
const char kCupsdScript[] = QV_CUPSD_SCRIPT;
const char kSamplePpd[] = QV_SAMPLE_PPD;
const char kSamplePage[] = QV_SAMPLE_PAGE;
const char kThreePages[] = QV_THREE_PAGES;

std::string findProgram(const std::string& name) {
    const char* path = getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    for (const char* dir : {"/usr/sbin", "/sbin"}) {
        const std::string candidate = std::string(dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return name;
}

qvtest::RunResult run(const std::string& program, std::vector<std::string> args,
                      std::chrono::seconds limit = std::chrono::seconds(30)) {
    qvtest::RunOptions o;
    o.program = program.find('/') == std::string::npos ? findProgram(program) : program;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.timeLimit = limit;
    return qvtest::runProgram(o);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

struct RasterPage {
    cups_page_header2_t header;
    Rows rows;
};

std::vector<RasterPage> readRaster(const std::string& path) {
    std::vector<RasterPage> pages;
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    RasterPage page;
    while (ras && cupsRasterReadHeader2(ras, &page.header)) {
        page.rows.assign(page.header.cupsHeight, std::vector<uint8_t>(page.header.cupsBytesPerLine));
        for (auto& row : page.rows) cupsRasterReadPixels(ras, row.data(), unsigned(row.size()));
        pages.push_back(std::move(page));
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    return pages;
}

// The job's option arguments, shared by lp and cupsfilter so that both see
// the same document.
std::vector<std::string> optionArgs(const std::vector<std::string>& options) {
    std::vector<std::string> args;
    for (const auto& o : options) {
        args.push_back("-o");
        args.push_back(o);
    }
    return args;
}

class PrivateCupsd : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
        // The filter runs as lp and reads its files under this folder.
        ASSERT_TRUE(tmp_.letOthersThrough());
        server_ = work_ / "cupsd";
    }

    void TearDown() override {
        if (pid_ > 0) {
            qvtest::RunResult stop = run(kCupsdScript, {"stop", server_.string()});
            EXPECT_EQ(stop.exitStatus, 0) << stop.err;
            // The script stops it by this pid; make sure, whatever the script did.
            if (kill(pid_, 0) == 0 && fs::exists("/proc/" + std::to_string(pid_))) {
                std::string cmdline = readFile("/proc/" + std::to_string(pid_) + "/cmdline");
                if (cmdline.find(server_.string()) != std::string::npos) kill(pid_, SIGKILL);
            }
        }
    }

    // Starts cupsd with a queue on this PPD; false (with a test failure) when
    // it does not come up.
    bool Start(const std::string& ppd) {
        qvtest::RunResult start = run(kCupsdScript, {"start", server_.string(), "--ppd", ppd, "--filter", kFilter,
                                                     "--library-root", (work_ / "library").string()});
        std::istringstream lines(start.out);
        for (std::string line; std::getline(lines, line);) {
            const size_t eq = line.find('=');
            if (eq != std::string::npos) info_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        if (info_.count("pid")) pid_ = std::stoi(info_["pid"]);
        EXPECT_EQ(start.exitStatus, 0) << start.out << start.err;
        EXPECT_GT(pid_, 0) << start.out;
        return start.exitStatus == 0 && pid_ > 0 && info_.count("port") && info_.count("device");
    }

    std::string Pdf(const std::string& ps) {
        const std::string pdf = (work_ / (fs::path(ps).stem().string() + ".pdf")).string();
        qvtest::RunResult r = run("ps2pdf", {ps, pdf});
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        return pdf;
    }

    // Prints with lp and waits for the job to end; the job's final state.
    ipp_jstate_t Print(const std::string& pdf, const std::string& title, const std::vector<std::string>& options,
                       const std::vector<std::string>& lpArgs = {}) {
        std::vector<std::string> args = {"-h", info_["server"], "-d", info_["queue"], "-t", title};
        for (const auto& a : optionArgs(options)) args.push_back(a);
        args.insert(args.end(), lpArgs.begin(), lpArgs.end());
        args.push_back(pdf);
        qvtest::RunResult lp = run("lp", args);
        EXPECT_EQ(lp.exitStatus, 0) << lp.err;
        // "request id is QV-1 (1 file(s))"
        const size_t dash = lp.out.find(info_["queue"] + "-");
        if (dash == std::string::npos) {
            ADD_FAILURE() << "no job id from lp: " << lp.out << lp.err;
            return IPP_JSTATE_ABORTED;
        }
        jobId_ = std::atoi(lp.out.c_str() + dash + info_["queue"].size() + 1);

        http_t* http = httpConnect2("127.0.0.1", std::stoi(info_["port"]), nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                    5000, nullptr);
        if (!http) {
            ADD_FAILURE() << "cannot connect to cupsd on port " << info_["port"];
            return IPP_JSTATE_ABORTED;
        }
        ipp_jstate_t state = IPP_JSTATE_PENDING;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            cups_job_t* jobs = nullptr;
            const int n = cupsGetJobs2(http, &jobs, info_["queue"].c_str(), 0, CUPS_WHICHJOBS_ALL);
            for (int i = 0; i < n; ++i)
                if (jobs[i].id == jobId_) state = jobs[i].state;
            cupsFreeJobs(n, jobs);
            // A job whose filter failed is stopped, not ended: it would wait forever.
            if (state >= IPP_JSTATE_STOPPED) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        httpClose(http);
        return state;
    }

    // The raster that cupsd's filter chain hands our filter, made by the same
    // chain outside cupsd.
    std::vector<RasterPage> ExpectedRaster(const std::string& ppd, const std::string& pdf,
                                           const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-p", ppd, "-m", "application/vnd.cups-raster"};
        for (const auto& a : optionArgs(options)) args.push_back(a);
        args.push_back(pdf);
        qvtest::RunResult r = run("cupsfilter", args, std::chrono::seconds(60));
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        const std::string path = (work_ / "expected.ras").string();
        std::ofstream(path, std::ios::binary) << r.out;
        return readRaster(path);
    }

    qvtest::DecodedStream Decoded() {
        const std::string bytes = readFile(info_["device"]);
        EXPECT_FALSE(bytes.empty()) << "nothing reached " << info_["device"];
        return qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    }

    // cupsd's log lines of the job that say something went wrong: error lines
    // (the filter's "ERROR: " messages among them) and sanitizer reports.
    std::string JobTrouble() {
        std::istringstream log(readFile((server_ / "log" / "error_log").string()));
        const std::string tag = "[Job " + std::to_string(jobId_) + "] ";
        std::string trouble;
        for (std::string line; std::getline(log, line);) {
            if (line.find(tag) == std::string::npos) continue;
            if (line.rfind("E ", 0) == 0 || line.find("Sanitizer") != std::string::npos ||
                line.find("runtime error:") != std::string::npos)
                trouble += line + "\n";
        }
        return trouble;
    }

    static std::string Errors(const qvtest::DecodedStream& s) {
        std::string all;
        for (const auto& e : s.allErrors()) all += e + "\n";
        return all;
    }

    qvtest::TempDir tmp_;
    fs::path work_ = tmp_.path(), server_;
    std::map<std::string, std::string> info_;
    pid_t pid_ = -1;
    int jobId_ = 0;
};

// The sample PPD with 1-bit pages: the filter then sends the raster's rows
// as they are, so every decoded row must equal the row that went in.
std::string oneBitPpd(const fs::path& dir) {
    std::string text = readFile(kSamplePpd);
    size_t replaced = 0;
    for (size_t at; (at = text.find("cupsBitsPerColor 8")) != std::string::npos; ++replaced)
        text.replace(at, 18, "cupsBitsPerColor 1");
    EXPECT_GT(replaced, 0u) << "the sample PPD no longer sets cupsBitsPerColor 8";
    const std::string path = (dir / "onebit.ppd").string();
    std::ofstream(path) << text;
    return path;
}

// A4 at 600 dpi on the sample PPD: the paper fills its table entry (width
// offset 0) and the imageable area starts 12 points in, which is 100 dots, of
// which the machine adds 80 itself: 20 dots of margin, sent as 3 zero bytes.
constexpr size_t kA4MarginBytes = 3;

void ExpectA4At600(const cups_page_header2_t& h) {
    EXPECT_STREQ(h.cupsPageSizeName, "A4");
    EXPECT_EQ(h.HWResolution[0], 600u);
    EXPECT_EQ(h.HWResolution[1], 600u);
    EXPECT_EQ(h.Margins[0], 12u);
}

// The raster rows as the machine must receive them: margin bytes of 0, then
// the row's first ceil(width / 8) bytes (the encoder compares no further).
Rows withMargin(const RasterPage& page, size_t marginBytes) {
    Rows rows;
    const size_t compared = (page.header.cupsWidth + 7) / 8;
    for (const auto& row : page.rows) {
        std::vector<uint8_t> r(marginBytes, 0);
        r.insert(r.end(), row.begin(), row.begin() + std::ptrdiff_t(std::min(compared, row.size())));
        rows.push_back(std::move(r));
    }
    return rows;
}

// The first row where the decoded page and the expected rows differ, for a
// readable failure; -1 when they agree (trailing zero bytes aside).
long firstDifference(const Rows& decoded, const Rows& expected) {
    for (size_t y = 0; y < std::max(decoded.size(), expected.size()); ++y) {
        if (y >= decoded.size() || y >= expected.size()) return long(y);
        std::vector<uint8_t> a = decoded[y], b = expected[y];
        a.resize(std::max(a.size(), b.size()), 0);
        b.resize(a.size(), 0);
        if (a != b) return long(y);
    }
    return -1;
}

TEST_F(PrivateCupsd, OneBitQueuePrintsThePdfRowForRow) {
    const std::string ppd = oneBitPpd(work_);
    ASSERT_TRUE(Start(ppd));
    const std::string pdf = Pdf(kThreePages);
    // Secure print off, as the print dialog sends it: the hold-off lines name the job.
    const std::vector<std::string> options = {"QVInputSlot=Tray2", "TonerSaveMode=ON", "Duplex=DuplexNoTumble",
                                              "com.ZLT.print.PrintSettings.secureprint=OFF"};
    ASSERT_EQ(Print(pdf, "Quarterly report", options), IPP_JSTATE_COMPLETED) << JobTrouble();
    EXPECT_EQ(JobTrouble(), "");

    const auto expected = ExpectedRaster(ppd, pdf, options);
    ASSERT_EQ(expected.size(), 3u);
    const auto s = Decoded();
    ASSERT_TRUE(s.ok()) << Errors(s);

    // The header lines this job's options decide; others may come and go.
    EXPECT_EQ(s.pjlHeader.front(), "@PJL");
    EXPECT_EQ(s.jobName, "Quarterly report");
    EXPECT_EQ(s.setting("ECONOMODE"), "ON");
    EXPECT_EQ(s.settingCount("ECONOMODE"), 1u);
    EXPECT_EQ(s.setting("RESOLUTION"), "600");
    EXPECT_EQ(s.setting("JOBNAME"), "Quarterly report");
    EXPECT_EQ(s.setting("OUTBIN"), "UPPER");
    EXPECT_EQ(s.printLog.count(1), 1u);
    EXPECT_EQ(s.language, "PCL");
    EXPECT_EQ(s.eojName, "Quarterly report");

    ASSERT_EQ(s.pages.size(), expected.size());
    for (size_t i = 0; i < s.pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const auto& page = s.pages[i];
        const auto& want = expected[i];
        ExpectA4At600(want.header);
        EXPECT_EQ(want.header.cupsBitsPerColor, 1u);
        EXPECT_TRUE(page.formFeed);
        EXPECT_EQ(page.rowMode, qvtest::RowMode::Byte);
        EXPECT_EQ(page.copies, 1);
        EXPECT_EQ(page.rows.size(), want.header.cupsHeight);
        EXPECT_EQ(page.widthBytes, kA4MarginBytes + (want.header.cupsWidth + 7) / 8);
        const Rows rows = withMargin(want, kA4MarginBytes);
        EXPECT_EQ(page.fingerprint, qvtest::rowsFingerprint(rows));
        EXPECT_EQ(firstDifference(page.rows, rows), -1);
        EXPECT_FALSE(page.blank());
    }
    // Long-edge duplex, A4 and Tray 2 with the job's first page; no first-page
    // slot, so no tray command on the later pages.
    EXPECT_EQ(s.pages[0].duplexMode, 1);
    EXPECT_EQ(s.pages[0].paper, "26");
    EXPECT_EQ(s.pages[0].traySlot, 5);
    EXPECT_FALSE(s.pages[0].manualFeed);
    for (size_t i = 1; i < s.pages.size(); ++i) {
        EXPECT_EQ(s.pages[i].traySlot, std::nullopt) << "page " << i + 1;
        EXPECT_FALSE(s.pages[i].manualFeed) << "page " << i + 1;
    }
    // Three different pages, in the document's order.
    EXPECT_NE(s.pages[0].fingerprint, s.pages[1].fingerprint);
    EXPECT_NE(s.pages[1].fingerprint, s.pages[2].fingerprint);
}

// Ink coverage of square cells of a page: the share of black pixels.
constexpr size_t kCell = 64;

struct Coverage {
    size_t columns = 0, rows = 0;
    std::vector<double> share;
    double at(size_t cx, size_t cy) const { return share[cy * columns + cx]; }
};

// The decoded 1-bit page, margin bytes dropped.
Coverage decodedCoverage(const qvtest::DecodedPage& page, size_t marginBytes, size_t width, size_t height) {
    Coverage c{(width + kCell - 1) / kCell, (height + kCell - 1) / kCell, {}};
    std::vector<size_t> black(c.columns * c.rows, 0), all(c.columns * c.rows, 0);
    for (size_t y = 0; y < height && y < page.rows.size(); ++y) {
        const auto& row = page.rows[y];
        for (size_t x = 0; x < width; ++x) {
            const size_t byte = marginBytes + x / 8;
            const bool ink = byte < row.size() && (row[byte] & (0x80 >> (x % 8)));
            const size_t cell = (y / kCell) * c.columns + x / kCell;
            black[cell] += ink;
            ++all[cell];
        }
    }
    for (size_t i = 0; i < black.size(); ++i) c.share.push_back(all[i] ? double(black[i]) / double(all[i]) : 0);
    return c;
}

// The 8-bit raster: each pixel's darkness from 0 to 1.
Coverage rasterCoverage(const RasterPage& page) {
    const size_t width = page.header.cupsWidth, height = page.header.cupsHeight;
    Coverage c{(width + kCell - 1) / kCell, (height + kCell - 1) / kCell, {}};
    std::vector<double> dark(c.columns * c.rows, 0);
    std::vector<size_t> all(c.columns * c.rows, 0);
    for (size_t y = 0; y < height; ++y)
        for (size_t x = 0; x < width; ++x) {
            const size_t cell = (y / kCell) * c.columns + x / kCell;
            dark[cell] += page.rows[y][x] / 255.0;
            ++all[cell];
        }
    for (size_t i = 0; i < dark.size(); ++i) c.share.push_back(all[i] ? dark[i] / double(all[i]) : 0);
    return c;
}

// The bundled PPD as it is: 8-bit pages that the filter halftones with its
// own matrices, so rows cannot match bit for bit. Full black and full white
// pixels must still come out exactly, and the grays in proportion.
TEST_F(PrivateCupsd, SampleQueueHalftonesThePageWhereItsInkIs) {
    ASSERT_TRUE(Start(kSamplePpd));
    const std::string pdf = Pdf(kSamplePage);
    const std::vector<std::string> options = {"QVInputSlot=MPTray", "TonerSaveMode=OFF"};
    ASSERT_EQ(Print(pdf, "Sample page", options), IPP_JSTATE_COMPLETED) << JobTrouble();
    EXPECT_EQ(JobTrouble(), "");

    const auto expected = ExpectedRaster(kSamplePpd, pdf, options);
    ASSERT_EQ(expected.size(), 1u);
    const auto& want = expected[0];
    ExpectA4At600(want.header);
    ASSERT_EQ(want.header.cupsBitsPerColor, 8u);
    ASSERT_EQ(want.header.cupsColorSpace, unsigned(CUPS_CSPACE_K));

    const auto s = Decoded();
    ASSERT_TRUE(s.ok()) << Errors(s);
    EXPECT_EQ(s.jobName, "Sample page");
    EXPECT_EQ(s.setting("ECONOMODE"), "OFF");
    ASSERT_EQ(s.pages.size(), 1u);
    const auto& page = s.pages[0];
    EXPECT_EQ(page.traySlot, 4);
    EXPECT_EQ(page.duplexMode, 0);
    const size_t width = want.header.cupsWidth, height = want.header.cupsHeight;
    ASSERT_EQ(page.rows.size(), height);
    EXPECT_LE(page.widthBytes, kA4MarginBytes + (width + 7) / 8);

    size_t wrongBlack = 0, wrongWhite = 0, blackPixels = 0;
    for (size_t y = 0; y < height; ++y) {
        const auto& row = page.rows[y];
        for (size_t x = 0; x < width; ++x) {
            const size_t byte = kA4MarginBytes + x / 8;
            const bool ink = byte < row.size() && (row[byte] & (0x80 >> (x % 8)));
            const uint8_t v = want.rows[y][x];
            if (v == 255) {
                ++blackPixels;
                wrongBlack += !ink;
            } else if (v == 0) {
                wrongWhite += ink;
            }
        }
        for (size_t b = 0; b < kA4MarginBytes && b < row.size(); ++b) EXPECT_EQ(row[b], 0) << "margin, row " << y;
    }
    EXPECT_GT(blackPixels, 10000u) << "the sample page has text and rules";
    EXPECT_EQ(wrongBlack, 0u) << "full black pixels printed white";
    EXPECT_EQ(wrongWhite, 0u) << "white pixels printed black";

    // Cells of 64 pixels hold two periods of a 32-pixel matrix: a gray's share
    // of black dots is close to its darkness.
    const Coverage got = decodedCoverage(page, kA4MarginBytes, width, height);
    const Coverage ref = rasterCoverage(want);
    size_t grayCells = 0, offCells = 0;
    std::string off;
    for (size_t cy = 0; cy < ref.rows; ++cy)
        for (size_t cx = 0; cx < ref.columns; ++cx) {
            const double r = ref.at(cx, cy), g = got.at(cx, cy);
            if (r > 0.05 && r < 0.95) ++grayCells;
            if (std::abs(r - g) > 0.03) {
                if (++offCells <= 5)
                    off += "cell (" + std::to_string(cx) + "," + std::to_string(cy) + "): raster " + std::to_string(r) +
                           ", printed " + std::to_string(g) + "\n";
            }
        }
    EXPECT_GT(grayCells, 20u) << "the sample page has a gray ramp";
    EXPECT_EQ(offCells, 0u) << off;
}

// Black pixels of rows [from, to) of a page, margin bytes included (they are 0).
size_t Ink(const Rows& rows, size_t from, size_t to) {
    size_t ink = 0;
    for (size_t y = from; y < to && y < rows.size(); ++y)
        for (uint8_t b : rows[y]) ink += size_t(__builtin_popcount(b));
    return ink;
}

// A model whose two-sided pages the filter orders itself (cupsModelNumber 10,
// 1200 dpi), with 1-bit pages to keep the job small. Its Collate option makes
// pdftopdf leave collated copies to the device, that is to the filter: without
// it pdftopdf would make them itself.
std::string driverDuplexPpd(const fs::path& dir) {
    std::string text = readFile(kSamplePpd);
    auto replace = [&](const std::string& from, const std::string& to) {
        size_t n = 0;
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; ++n, at += to.size())
            text.replace(at, from.size(), to);
        EXPECT_GT(n, 0u) << "the sample PPD no longer has " << from;
    };
    replace("*cupsModelNumber: 9", "*cupsModelNumber: 10");
    replace("*DefaultQVResolution: 600dpi", "*DefaultQVResolution: 1200dpiFullSpeed");
    replace("cupsBitsPerColor 8", "cupsBitsPerColor 1");
    replace("*OpenUI *Duplex/",
            "*OpenUI *Collate/Collate: Boolean\n*OrderDependency: 20 AnySetup *Collate\n*DefaultCollate: False\n"
            "*Collate True/On: \"<</Collate true>>setpagedevice\"\n"
            "*Collate False/Off: \"<</Collate false>>setpagedevice\"\n*CloseUI: *Collate\n\n*OpenUI *Duplex/");
    EXPECT_NE(text.find("*cupsManualCopies: False"), std::string::npos);
    const std::string path = (dir / "driverduplex.ppd").string();
    std::ofstream(path) << text;
    return path;
}

TEST_F(PrivateCupsd, CollatedCopiesOfAFilterDuplexJobArriveWholeAndInOrder) {
    const std::string ppd = driverDuplexPpd(work_);
    ASSERT_TRUE(Start(ppd));
    const std::string pdf = Pdf(kThreePages);
    const std::vector<std::string> options = {"Duplex=DuplexNoTumble", "collate=true"};
    ASSERT_EQ(Print(pdf, "Three copies", options, {"-n", "3"}), IPP_JSTATE_COMPLETED) << JobTrouble();
    EXPECT_EQ(JobTrouble(), "");

    const auto expected = ExpectedRaster(ppd, pdf, options);
    ASSERT_EQ(expected.size(), 3u);
    for (const auto& page : expected) {
        ASSERT_EQ(page.header.HWResolution[0], 1200u);
        ASSERT_EQ(page.header.cupsBitsPerColor, 1u);
    }
    const auto s = Decoded();
    ASSERT_TRUE(s.ok()) << Errors(s);
    EXPECT_EQ(s.setting("DXBACKSIDEFIRSTSENDMODE"), "ON");

    // Which page each sheet side is: pages differ in ink; a turned page has its
    // bottom half's ink at the top.
    std::vector<std::string> got;
    for (const auto& page : s.pages) {
        const size_t h = page.rows.size(), ink = Ink(page.rows, 0, h), top = Ink(page.rows, 0, h / 2);
        std::string which = "?";
        for (size_t i = 0; i < expected.size(); ++i) {
            const Rows& want = expected[i].rows;
            const size_t n = want.size();
            if (h != n || ink != Ink(want, 0, n)) continue;
            if (top == Ink(want, 0, n / 2))
                which = std::to_string(i + 1);
            else if (top == Ink(want, n - n / 2, n))
                which = std::to_string(i + 1) + " turned";
        }
        got.push_back(which);
        EXPECT_EQ(page.copies, 1) << "the filter makes the copies, not the machine";
    }
    // Back side first, the back turned for long-edge binding; the lone third
    // page ends each copy, so every copy starts on a sheet of its own.
    const std::vector<std::string> oneCopy = {"2 turned", "1", "3"};
    std::vector<std::string> want;
    for (int copy = 0; copy < 3; ++copy) want.insert(want.end(), oneCopy.begin(), oneCopy.end());
    EXPECT_EQ(got, want);
}

// Custom values as a standard dialog sends them, through cupsd's own option
// encoding, reach the job header when no print setting is given. (The
// "{Density=-6}" form becomes a collection that cupsd does not hand filters.)
TEST_F(PrivateCupsd, CustomSleepAndDensityValuesReachTheHeader) {
    ASSERT_TRUE(Start(kSamplePpd));
    const std::string pdf = Pdf(kSamplePage);
    ASSERT_EQ(Print(pdf, "Custom values", {"QVSleepTime=Custom.15", "QVDensityAdjustment=Custom.-6"}),
              IPP_JSTATE_COMPLETED)
        << JobTrouble();
    const auto s = Decoded();
    EXPECT_EQ(s.setting("TIMEOUTSLEEP"), "15");
    EXPECT_EQ(s.setting("TIMEOUTSLEEP", "DEFAULT"), "15");
    EXPECT_EQ(s.setting("DENSITY"), "-6");
    EXPECT_EQ(s.setting("DEVBIASADJUST"), "-6");
}

}  // namespace
