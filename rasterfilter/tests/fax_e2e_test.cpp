// Fax jobs end to end: the fax stream's commands and its pages decoded by an
// independent T.4 decoder, compared with the pages as they are cut and centred.
#include "filter_fixture.h"

namespace {

using namespace filtertest;
using qvtest::Fill;
using qvtest::PageDesc;

constexpr char kFax[] = "com.ZLT.print.PrintSettings.outputmenu=Facsimile com.ZLT.print.PrintSettings.faxnum=0123";

class Fax : public Filter {
protected:
    void MultifunctionModel() {
        ASSERT_TRUE(qvtest::PpdBuilder()
                        .modelNumber(9)
                        .pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer")
                        .pageSize("Letter", 612, 792)
                        .writeTo(ppd_));
    }
    void WideInkModel() {
        ASSERT_TRUE(qvtest::PpdBuilder()
                        .modelNumber(10)
                        .colorSpace("RGB")
                        .iconPath("/Library/Printers/QVInk/Icons/a.icns")
                        .pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer")
                        .pageSize("Letter", 612, 792)
                        .pageSize("QvA3", 842, 1191)
                        .writeTo(ppd_));
    }
    static PageDesc FaxPage(unsigned widthPt, unsigned lengthPt, Fill fill) {
        PageDesc page;
        page.resX = page.resY = 200;
        page.pageWidthPt = widthPt;
        page.pageLengthPt = lengthPt;
        page.pageSizeName = "Letter";
        page.imagingBox = {0, 0, widthPt, lengthPt};
        page.width = widthPt * 200 / 72;
        page.height = lengthPt * 200 / 72;
        page.fill = fill;
        return page;
    }
    qvtest::DecodedStream Send(const std::vector<PageDesc>& pages, const std::string& options = kFax) {
        qvtest::RunResult run = Print(pages, options);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        qvtest::DecodedStream stream = Decode(run);
        EXPECT_TRUE(stream.ok()) << Errors(stream);
        return stream;
    }
    // The page as it must arrive: 12 points cut at the top and bottom (the
    // imageable area reaches both edges), `kept` bytes from the middle of each
    // row placed at byte `to`, white rows at the end.
    static Rows Expect(const PageDesc& page, size_t faxBytes, size_t kept, size_t from, size_t to) {
        Rows source = qvtest::makeRows(page);
        size_t cut = 12 * 200 / 72;
        Rows out(page.height, std::vector<uint8_t>(faxBytes, 0));
        for (size_t y = 0; y + 2 * cut < page.height; ++y) {
            std::copy(source[y + cut].begin() + static_cast<long>(from),
                      source[y + cut].begin() + static_cast<long>(from + kept), out[y].begin() + static_cast<long>(to));
        }
        return out;
    }
    static std::vector<std::string> Names(const qvtest::DecodedStream& stream) {
        std::vector<std::string> names;
        for (const auto& c : stream.faxCommands) names.push_back(c.name);
        return names;
    }
};

TEST_F(Fax, LetterPageIsCentredInTheStandardWidth) {
    MultifunctionModel();
    PageDesc page = FaxPage(612, 792, Fill::Text);
    qvtest::DecodedStream stream = Send({page});
    EXPECT_EQ(stream.language, "FCL");
    std::vector<std::string> names = Names(stream);
    EXPECT_EQ(std::count(names.begin(), names.end(), "WIDTH"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "DIALNUM"), 1);
    ASSERT_EQ(stream.faxPages.size(), 1u);
    const auto& fax = stream.faxPages[0];
    EXPECT_EQ(fax.widthPixels, 1728u);
    // 1700 pixels are 213 bytes: the middle 200 go to bytes 8 to 207.
    EXPECT_EQ(fax.rows, Expect(page, 216, 200, 6, 8));
}

TEST_F(Fax, NumberedEntriesAreDialledToo) {
    MultifunctionModel();
    qvtest::DecodedStream stream =
        Send({FaxPage(612, 792, Fill::White)},
             "com.ZLT.print.PrintSettings.outputmenu=Facsimile com.ZLT.print.PrintSettings.faxnum=NULL "
             "com.ZLT.print.PrintSettings.count=2 com.ZLT.print.PrintSettings.faxarray..a.0=111 "
             "com.ZLT.print.PrintSettings.faxarray..a.1=222");
    std::vector<std::string> dialled;
    for (const auto& c : stream.faxCommands) {
        if (c.name == "DIALNUM") dialled.push_back(c.argument);
    }
    EXPECT_EQ(dialled, (std::vector<std::string>{"111", "222"}));
}

TEST_F(Fax, WidePagesOnTheInkModelUseTheWideFax) {
    WideInkModel();
    PageDesc page = FaxPage(729, 1032, Fill::Checker);
    page.patternSize = 13;
    qvtest::DecodedStream stream = Send({page});
    EXPECT_EQ(stream.language, "FCLEX");
    ASSERT_EQ(stream.faxPages.size(), 1u);
    EXPECT_EQ(stream.faxPages[0].widthPixels, 2048u);
    // 2025 pixels are 254 bytes; 9 whole inches (225 bytes) are kept.
    EXPECT_EQ(stream.faxPages[0].rows, Expect(page, 256, 225, 14, 15));
}

TEST_F(Fax, LaterWiderPageKeepsWhatFits) {
    WideInkModel();
    PageDesc first = FaxPage(729, 1032, Fill::White);
    PageDesc wider = FaxPage(842, 1032, Fill::Black);  // 11 inches would not fit 2048 pixels
    qvtest::DecodedStream stream = Send({first, wider});
    ASSERT_EQ(stream.faxPages.size(), 2u);
    const auto& rows = stream.faxPages[1].rows;
    ASSERT_GT(rows.size(), 100u);
    EXPECT_EQ(rows[50], std::vector<uint8_t>(256, 0xff));
}

TEST_F(Fax, GrayPagesAreHalftonedAndTallPagesAreOnePage) {
    MultifunctionModel();
    PageDesc first = FaxPage(612, 792, Fill::White);
    first.height = 500;
    PageDesc gray = FaxPage(612, 792, Fill::Callback);
    gray.bitsPerColor = 8;
    gray.rowFill = [](unsigned, std::span<uint8_t> row) { std::fill(row.begin(), row.end(), 128); };
    qvtest::DecodedStream stream = Send({first, gray});
    ASSERT_EQ(stream.faxPages.size(), 2u);
    const auto& rows = stream.faxPages[1].rows;
    EXPECT_EQ(rows.size(), gray.height);
    // Half gray over a few matrix periods: about half the pixels black.
    size_t black = 0;
    for (size_t y = 100; y < 164; ++y) {
        for (size_t x = 8; x < 208; ++x) black += static_cast<size_t>(__builtin_popcount(rows[y][x]));
    }
    double share = static_cast<double>(black) / (64.0 * 1600.0);
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.6);
}

}  // namespace
