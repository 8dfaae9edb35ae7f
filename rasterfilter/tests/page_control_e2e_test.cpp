// Page commands and page order end to end: trays, copies, sorter sets, blank
// pages, driver duplex with its held pages, turned pages and halftoned pages.
#include "filter_fixture.h"

namespace {

using namespace filtertest;
using qvtest::Fill;
using qvtest::PageDesc;

// A page turned by 180 degrees, pixel by pixel.
Rows Turned(const Rows& rows, unsigned width) {
    Rows out(rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto& source = rows[rows.size() - 1 - r];
        std::vector<uint8_t> row(source.size(), 0);
        for (unsigned x = 0; x < width; ++x) {
            unsigned from = width - 1 - x;
            if (source[from / 8] & (0x80 >> (from % 8))) row[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        out[r] = row;
    }
    return out;
}

bool HasCommand(const qvtest::DecodedPage& page, const std::string& command) {
    return std::find(page.commands.begin(), page.commands.end(), command) != page.commands.end();
}

std::string Tray(const qvtest::DecodedPage& page) {
    for (const std::string& c : page.commands) {
        if (c.size() > 5 && c.compare(c.size() - 5, 5, "1001H") == 0) return c;
        if (c == "&l7H") return c;
    }
    return "";
}

class Pages : public Filter {
protected:
    // Distinct small pages, each recognisable by its random rows.
    static std::vector<PageDesc> Distinct(int count, unsigned res = 600, bool duplex = false, bool tumble = false) {
        std::vector<PageDesc> pages(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            pages[i].width = 203;  // odd: the turn must keep the padding on the right
            pages[i].height = 40;
            pages[i].resX = pages[i].resY = res;
            pages[i].fill = Fill::Random;
            pages[i].seed = 100 + static_cast<uint64_t>(i);
            pages[i].duplex = duplex;
            pages[i].tumble = tumble;
        }
        return pages;
    }
    // Which source page (1-based) each decoded page is, and whether it is turned; 0 if none.
    static std::vector<std::pair<int, bool>> Identify(const qvtest::DecodedStream& stream,
                                                      const std::vector<PageDesc>& pages) {
        std::vector<std::pair<int, bool>> found;
        for (const auto& decoded : stream.pages) {
            std::pair<int, bool> which{0, false};
            for (size_t i = 0; i < pages.size(); ++i) {
                size_t width = (pages[i].width + 7) / 8;
                Rows rows = Cut(decoded.rows, width);
                Rows expected = Expected(pages[i], 0);
                // A page that looks the same turned (a white one) counts as unturned.
                if (rows == Turned(expected, pages[i].width)) which = {static_cast<int>(i) + 1, true};
                if (rows == expected) which = {static_cast<int>(i) + 1, false};
            }
            found.push_back(which);
        }
        return found;
    }
    qvtest::DecodedStream PrintOk(const std::vector<PageDesc>& pages, const std::string& options) {
        qvtest::RunResult run = Print(pages, options);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        qvtest::DecodedStream stream = Decode(run);
        EXPECT_TRUE(stream.ok()) << Errors(stream);
        err_ = run.err;
        return stream;
    }
    void DriverDuplexModel() {
        ASSERT_TRUE(qvtest::PpdBuilder().modelNumber(10).pageSize("A4", 595, 842).writeTo(ppd_));
    }
    std::string err_;
};

struct TrayCase {
    const char* options;
    std::vector<std::string> trays;  // per page
};

void PrintTo(const TrayCase& c, std::ostream* os) { *os << c.options; }

class Trays : public Pages, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(Trays, ForTheFirstPagesOnly) {
    const TrayCase& c = GetParam();
    qvtest::DecodedStream stream = PrintOk(Distinct(3), c.options);
    ASSERT_EQ(stream.pages.size(), 3u);
    std::vector<std::string> trays;
    for (const auto& page : stream.pages) trays.push_back(Tray(page));
    EXPECT_EQ(trays, c.trays);
}

INSTANTIATE_TEST_SUITE_P(
    PageCommands, Trays,
    ::testing::Values(TrayCase{"AP_FIRSTPAGE_InputSlot=Tray2 QVInputSlot=Tray1", {"&l5h1001H", "&l1h1001H", ""}},
                      TrayCase{"QVInputSlot=MPTray", {"&l4h1001H", "", ""}},
                      TrayCase{"QVInputSlot=Tray5", {"&l10h1001H", "", ""}},
                      TrayCase{"QVInputSlot=Tray1 ManualFeed=True", {"&l7H", "", ""}},
                      TrayCase{"AP_FIRSTPAGE_InputSlot=Tray3 AP_FIRSTPAGE_ManualFeed=1 QVInputSlot=Tray4",
                               {"&l7H", "&l9h1001H", ""}},
                      TrayCase{"", {"&l7H", "", ""}}));

TEST_F(Pages, CopiesComeFromThePageHeader) {
    std::vector<PageDesc> pages = Distinct(1);
    pages[0].numCopies = 3;
    qvtest::DecodedStream stream = PrintOk(pages, "");
    ASSERT_EQ(stream.pages.size(), 1u);
    EXPECT_TRUE(HasCommand(stream.pages[0], "&l3X"));
}

TEST_F(Pages, SorterNumbersEachSet) {
    qvtest::DecodedStream stream =
        PrintOk(Distinct(4), "QVOutputBin=MXSorter com.apple.print.PrintSettings.PMTotalBeginPages..n.=2");
    ASSERT_EQ(stream.pages.size(), 4u);
    auto has = [](const qvtest::DecodedPage& p, const std::string& line) {
        return std::find(p.pjl.begin(), p.pjl.end(), line) != p.pjl.end();
    };
    EXPECT_TRUE(has(stream.pages[0], "@PJL SET COPY = 1")) << ::testing::PrintToString(stream.pages[0].pjl);
    EXPECT_TRUE(stream.pages[1].pjl.empty());
    EXPECT_TRUE(has(stream.pages[2], "@PJL SET COPY = 2")) << ::testing::PrintToString(stream.pages[2].pjl);
    EXPECT_TRUE(stream.pages[3].pjl.empty());
    EXPECT_EQ(Identify(stream, Distinct(4)),
              (std::vector<std::pair<int, bool>>{{1, false}, {2, false}, {3, false}, {4, false}}));
}

TEST_F(Pages, BlankPagesAreSkippedButCounted) {
    std::vector<PageDesc> pages = Distinct(3);
    pages[1].fill = Fill::White;
    qvtest::DecodedStream stream = PrintOk(pages, "QVSkipBlank=ON");
    EXPECT_EQ(Identify(stream, pages), (std::vector<std::pair<int, bool>>{{1, false}, {3, false}}));
    EXPECT_TRUE(HasLine(err_, "PAGE: 3"));
    // Without the option the white page prints.
    EXPECT_EQ(PrintOk(pages, "").pages.size(), 3u);
}

TEST_F(Pages, KeptBlankPageEndsAnOddSetOnABackSide) {
    std::vector<PageDesc> pages = Distinct(4, 600, true);
    pages[1].fill = Fill::White;
    qvtest::DecodedStream stream =
        PrintOk(pages, "QVSkipBlank=ON collate=true com.apple.print.PrintSettings.PMTotalBeginPages..n.=4");
    ASSERT_EQ(stream.pages.size(), 4u);
    EXPECT_EQ(Identify(stream, pages),
              (std::vector<std::pair<int, bool>>{{1, false}, {3, false}, {4, false}, {2, false}}));
}

TEST_F(Pages, DriverDuplexSendsTheBackSideFirst) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(4, 1200, true, false);
    qvtest::DecodedStream stream = PrintOk(pages, "");
    // Long-edge binding: the even (back) pages are turned.
    EXPECT_EQ(Identify(stream, pages),
              (std::vector<std::pair<int, bool>>{{2, true}, {1, false}, {4, true}, {3, false}}));
    for (const auto& page : stream.pages) EXPECT_TRUE(HasCommand(page, "&l1X"));
}

TEST_F(Pages, DriverDuplexShortEdgeTurnsNothing) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(2, 1200, true, true);
    EXPECT_EQ(Identify(PrintOk(pages, ""), pages), (std::vector<std::pair<int, bool>>{{2, false}, {1, false}}));
}

TEST_F(Pages, DriverDuplexMakesUncollatedCopiesItself) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(4, 1200, true, false);
    for (auto& p : pages) p.numCopies = 3;
    qvtest::DecodedStream stream = PrintOk(pages, "collate=false");
    std::vector<std::pair<int, bool>> pair12 = {{2, true}, {1, false}}, pair34 = {{4, true}, {3, false}}, expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pair12.begin(), pair12.end());
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pair34.begin(), pair34.end());
    EXPECT_EQ(Identify(stream, pages), expected);
    for (const auto& page : stream.pages) EXPECT_TRUE(HasCommand(page, "&l1X"));
}

TEST_F(Pages, KeptBlankPageEndsEveryUncollatedCopyOfAnOddSet) {
    // Three printed pages and one blank, three copies made by the filter: the
    // last sheet of each copy has the kept blank page as its back side (sent
    // first) and the held last page as its front, once per copy, not again at
    // the end of the job.
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(4, 1200, true, false);
    pages[1].fill = Fill::White;
    for (auto& p : pages) p.numCopies = 3;
    qvtest::DecodedStream stream =
        PrintOk(pages, "QVSkipBlank=ON collate=false com.apple.print.PrintSettings.PMTotalBeginPages..n.=4");
    std::vector<std::pair<int, bool>> sheet1 = {{3, true}, {1, false}}, sheet2 = {{2, false}, {4, false}}, expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), sheet1.begin(), sheet1.end());
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), sheet2.begin(), sheet2.end());
    EXPECT_EQ(Identify(stream, pages), expected);
}

// Collated copies of a driver-duplex job: the machine is told one copy, so
// the filter sends the whole job once per copy, each copy's sides paired.
struct CollateCase {
    int pages;
    unsigned copies;
    std::vector<std::pair<int, bool>> oneCopy;
};

void PrintTo(const CollateCase& c, std::ostream* os) { *os << c.pages << " pages, " << c.copies << " copies"; }

class CollatedCopies : public Pages, public ::testing::WithParamInterface<CollateCase> {};

TEST_P(CollatedCopies, EveryCopyInOrderWithItsSidesPaired) {
    const CollateCase& c = GetParam();
    DriverDuplexModel();
    fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    env_ = {{"TMPDIR", tmp.string()}};
    std::vector<PageDesc> pages = Distinct(c.pages, 1200, true, false);
    for (auto& p : pages) p.numCopies = c.copies;
    qvtest::DecodedStream stream = PrintOk(pages, "collate=true");
    std::vector<std::pair<int, bool>> expected;
    for (unsigned i = 0; i < c.copies; ++i) expected.insert(expected.end(), c.oneCopy.begin(), c.oneCopy.end());
    EXPECT_EQ(Identify(stream, pages), expected);
    for (const auto& page : stream.pages) EXPECT_TRUE(HasCommand(page, "&l1X"));
    EXPECT_FALSE(stream.trailer.empty());
    // The held job went into a temporary file there, which is gone now.
    EXPECT_TRUE(fs::is_empty(tmp));
}

INSTANTIATE_TEST_SUITE_P(DriverDuplex, CollatedCopies,
                         ::testing::Values(CollateCase{4, 3, {{2, true}, {1, false}, {4, true}, {3, false}}},
                                           // A lone last front side ends each copy; the next starts on a new sheet.
                                           CollateCase{3, 2, {{2, true}, {1, false}, {3, false}}},
                                           CollateCase{1, 3, {{1, false}}}));

TEST_F(Pages, CollatedCopiesWithoutRoomFailWithAMessage) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(4, 1200, true, false);
    for (auto& p : pages) p.numCopies = 2;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        const char* message;
    } cases[] = {
        {"no temporary folder", {{"TMPDIR", (dir_ / "missing").string()}}, "ERROR: Unable to create a temporary file"},
        // Each page is 40 rows of 26 bytes; three fit, the fourth does not.
        {"store full",
         {{"TMPDIR", dir_.string()}, {"QV_PAGE_STORE_LIMIT", "3200"}},
         "ERROR: Not enough temporary space to hold a page of 1040 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        env_ = c.env;
        qvtest::RunResult run = Print(pages, "collate=true");
        EXPECT_EQ(run.exitStatus, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(Decode(run).trailer.empty()) << "the job still ends";
    }
}

TEST_F(Pages, DriverDuplexSendsALoneLastPageAtTheEnd) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(3, 1200, true, false);
    qvtest::DecodedStream stream = PrintOk(pages, "");
    EXPECT_EQ(Identify(stream, pages), (std::vector<std::pair<int, bool>>{{2, true}, {1, false}, {3, false}}));
    EXPECT_FALSE(stream.trailer.empty());
}

TEST_F(Pages, HeldPageKeepsItsOwnSize) {
    DriverDuplexModel();
    std::vector<PageDesc> pages = Distinct(2, 1200, true, false);
    pages[0].height = 30;
    pages[1].height = 90;  // taller than the held first page
    pages[1].width = 400;
    qvtest::DecodedStream stream = PrintOk(pages, "");
    ASSERT_EQ(stream.pages.size(), 2u);
    EXPECT_EQ(stream.pages[1].rows.size(), 30u);
    EXPECT_EQ(Identify(stream, pages), (std::vector<std::pair<int, bool>>{{2, true}, {1, false}}));
}

TEST_F(Pages, ReverseTurnsPixelsOfEveryPage) {
    std::vector<PageDesc> pages = Distinct(2);
    pages[1].height = 130;  // taller than the first: read as one band to be turned whole
    qvtest::DecodedStream stream = PrintOk(pages, "QVReverse=ON");
    EXPECT_EQ(Identify(stream, pages), (std::vector<std::pair<int, bool>>{{1, true}, {2, true}}));
}

TEST_F(Pages, EightBitPagesAreHalftoned) {
    PageDesc black, white, gray;
    for (PageDesc* p : {&black, &white, &gray}) {
        p->bitsPerColor = 8;
        p->width = 203;
        p->height = 70;
    }
    black.fill = Fill::Black;
    white.fill = Fill::White;
    gray.fill = Fill::Callback;
    gray.rowFill = [](unsigned, std::span<uint8_t> row) { std::fill(row.begin(), row.end(), 128); };
    qvtest::DecodedStream stream = PrintOk({black, white, gray}, "");
    ASSERT_EQ(stream.pages.size(), 3u);
    PageDesc oneBit = black;
    oneBit.bitsPerColor = 1;
    EXPECT_EQ(Cut(stream.pages[0].rows, 26), Expected(oneBit, 0));
    oneBit.fill = Fill::White;
    EXPECT_EQ(Cut(stream.pages[1].rows, 26), Expected(oneBit, 0));
    // Half gray: about half the pixels black.
    size_t black1 = 0;
    for (const auto& row : Cut(stream.pages[2].rows, 26)) {
        for (uint8_t b : row) black1 += static_cast<size_t>(__builtin_popcount(b));
    }
    double share = static_cast<double>(black1) / (203.0 * 70.0);
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.6);
}

}  // namespace
