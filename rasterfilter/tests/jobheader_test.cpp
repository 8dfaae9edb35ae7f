// The job-language header: its lines for the job's options and print settings.
#include <gtest/gtest.h>
#include <iconv.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "jobheader.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

namespace fs = std::filesystem;
#define PS "com.ZLT.print.PrintSettings."

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the job header for a PPD and options; gives the lines written.
class Header : public ::testing::Test {
protected:
    void TearDown() override {
        job_.reset();
        if (ppd_ != nullptr) ppdClose(ppd_);
    }
    std::string Begin(const std::string& opts, qvtest::PpdBuilder builder = qvtest::PpdBuilder(),
                      cups_page_header2_t header = A4Header()) {
        path_ = tmp_.file("queue.ppd");
        builder.pageSize("A4", 595, 842).pageSize("Letter", 612, 792);
        EXPECT_TRUE(builder.writeTo(path_));
        if (ppd_ != nullptr) ppdClose(ppd_);
        ppd_ = ppdOpenFile(path_.c_str());
        EXPECT_NE(ppd_, nullptr);
        job_.reset();
        job_ = std::make_unique<TestJob>(kLanguageNone, opts.c_str(), ppd_);
        sortPaperResult(ppd_);
        gFilter.job.gLogJobName = title_;
        gFilter.job.gLoginUserName = user_;
        record_ = sdata{};
        result_ = MBeginJob(&header, ppd_, &record_);
        return job_->Text();
    }
    static bool Has(const std::string& text, const std::string& line) {
        auto lines = Lines(text);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    static int Count(const std::string& text, const std::string& prefix) {
        int n = 0;
        for (const auto& l : Lines(text)) n += l.rfind(prefix, 0) == 0;
        return n;
    }

    std::unique_ptr<TestJob> job_;
    std::string title_ = "Report";  // the job's title and user for the next Begin
    std::string user_ = "alice";
    ppd_file_t* ppd_ = nullptr;
    qvtest::TempDir tmp_;
    std::string path_;
    sdata record_;
    int result_ = -1;
};

// Secure print: name arrays of byte values, a count, a four-character PIN.
std::string SecureOptions(const std::string& user, const std::string& job, const std::string& pin) {
    std::string o = PS "secureprint=ON " PS "password='" + pin + "' ";
    o += PS "usernamecnt=" + std::to_string(user.size()) + " ";
    for (size_t i = 0; i < user.size(); ++i) {
        o +=
            PS "username..a." + std::to_string(i) + "..n.=" + std::to_string(static_cast<unsigned char>(user[i])) + " ";
    }
    o += PS "jobnamecnt=" + std::to_string(job.size()) + " ";
    for (size_t i = 0; i < job.size(); ++i) {
        o += PS "jobname..a." + std::to_string(i) + "..n.=" + std::to_string(static_cast<unsigned char>(job[i])) + " ";
    }
    return o;
}

TEST_F(Header, StartsWithTheLanguageExitAndEndsInPcl) {
    std::string text = Begin("");
    EXPECT_EQ(result_, 0);
    EXPECT_EQ(text.rfind("\x1b%-12345X@PJL\n", 0), 0u);
    size_t enter = text.find(
        "@PJL ENTER LANGUAGE = PCL\n\x1b"
        "E");
    ASSERT_NE(enter, std::string::npos);
    EXPECT_EQ(text.substr(enter + 28), "\x1b&l0S\x1b&l26A");
    EXPECT_EQ(record_.bandLines, 7016);
    EXPECT_EQ(record_.totalPages, -1);
}

TEST_F(Header, SecurePrintLines) {
    std::string text =
        Begin(SecureOptions("bob", "Plan", "1234"), qvtest::PpdBuilder().attribute("QVSecureCode", "Latin"));
    std::vector<std::string> expected = {"@PJL SET COLLATE=OFF",     "@PJL COPIES=1",
                                         "@PJL SET HOLD=STORE",      "@PJL SET HOLDTYPE=PRIVATE",
                                         "@PJL SET HOLDKEY=1234",    "@PJL SET JOBNAME=\"Plan\"",
                                         "@PJL SET USERNAME=\"bob\""};
    auto lines = Lines(text);
    auto first = std::find(lines.begin(), lines.end(), expected[0]);
    ASSERT_NE(first, lines.end()) << text;
    EXPECT_EQ(std::vector<std::string>(first, first + 7), expected);
    EXPECT_FALSE(Has(text, "@PJL SET HOLD=OFF"));
}

struct SecureCase {
    const char* what;
    std::string options;
    bool secureCode;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

void PrintTo(const SecureCase& c, std::ostream* os) { *os << c.what; }

class SecureHeader : public Header, public ::testing::WithParamInterface<SecureCase> {};

TEST_P(SecureHeader, LinesByCase) {
    const SecureCase& c = GetParam();
    qvtest::PpdBuilder builder;
    if (c.secureCode) builder.attribute("QVSecureCode", "Latin");
    std::string text = Begin(c.options, builder);
    for (const auto& line : c.present) EXPECT_TRUE(Has(text, line)) << c.what << ": " << line << "\n" << text;
    for (const auto& line : c.absent) EXPECT_FALSE(Has(text, line)) << c.what << ": " << line;
}

INSTANTIATE_TEST_SUITE_P(
    Secure, SecureHeader,
    ::testing::Values(
        SecureCase{"three-character PIN",
                   SecureOptions("bob", "Plan", "123"),
                   true,
                   {"@PJL SET HOLD=OFF", "@PJL SET JOBNAME=\"Report\"", "@PJL SET USERNAME=\"alice\""},
                   {"@PJL SET HOLD=STORE"}},
        SecureCase{"no secure print setting",
                   "",
                   true,
                   {"@PJL JOB NAME=\"Report\""},
                   {"@PJL SET HOLD=OFF", "@PJL SET HOLD=STORE"}},
        SecureCase{"secure print off", PS "secureprint=OFF", true, {"@PJL SET HOLD=OFF"}, {"@PJL SET HOLD=STORE"}},
        SecureCase{"no secure code in the PPD",
                   SecureOptions("bob", "Plan", "1234"),
                   false,
                   {"@PJL SET HOLD=OFF"},
                   {"@PJL SET HOLD=STORE"}},
        SecureCase{"Latin-1 name in Roman-8, reserved characters blanked",
                   SecureOptions("b;o|b", std::string("Caf\xe9"), "9876"),
                   true,
                   {"@PJL SET JOBNAME=\"Caf\xc5\"", "@PJL SET USERNAME=\"b o b\""},
                   {}},
        SecureCase{"a PIN with a line break falls back",
                   SecureOptions("bob", "Plan", "12\n4"),
                   true,
                   {"@PJL SET HOLD=OFF"},
                   {"@PJL SET HOLD=STORE"}},
        SecureCase{"a quote or control byte in a name is blanked",
                   SecureOptions("a\"b", std::string("x\ny"), "1234"),
                   true,
                   {"@PJL SET USERNAME=\"a b\"", "@PJL SET JOBNAME=\"x y\""},
                   {}}));

TEST_F(Header, TitleAndUserCannotStartACommand) {
    title_ = "Q3 \"final\"\r\n@PJL SET HOLD=OFF";
    user_ = "eve\n@PJL RESET";
    std::string text = Begin("");
    for (const auto& line : Lines(text)) EXPECT_NE(line, "@PJL RESET");
    EXPECT_TRUE(Has(text, "@PJL JOB NAME=\"Q3  final   @PJL SET HOLD=OFF\"")) << text;
    EXPECT_TRUE(Has(text, "@PJL SET JOBNAME=\"Q3  final   @PJL SET HOLD=OFF\"")) << text;
    EXPECT_TRUE(Has(text, "@PJL PRINTLOG ITEM = 3,eve @PJL RESET")) << text;
    EXPECT_TRUE(Has(text, "@PJL SET LOGINUSER=\"eve @PJL RESET\"")) << text;
    EXPECT_EQ(Count(text, "@PJL SET HOLD=OFF"), 1);
}

TEST(JobLog, TimeTextHasNoLeadingZerosAndEnglishNames) {
    // 17 December 2026, 09:05:03 UTC.
    EXPECT_EQ(JobLogTime(1797498303), "Thu,17 Dec 2026 9:5:3");
}

struct LineCase {
    const char* what;
    std::string options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
    std::vector<std::pair<std::string, int>> counts = {};
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class HeaderLines : public Header, public ::testing::WithParamInterface<LineCase> {};

TEST_P(HeaderLines, ForOptions) {
    const LineCase& c = GetParam();
    qvtest::PpdBuilder builder;
    builder.modelNumber(7)
        .pickOne("QVDensityAdjustment", {"Default"}, "Default")
        .customOption("QVDensityAdjustment", {{"Density", 1, "int", -6, 6}})
        .pickOne("QVSleepTime", {"Default"}, "Default")
        .customOption("QVSleepTime", {{"Time", 1, "int", 1, 60}});
    std::string text = Begin(c.options, builder);
    EXPECT_EQ(result_, 0);
    for (const auto& line : c.present) EXPECT_TRUE(Has(text, line)) << c.what << ": " << line << "\n" << text;
    for (const auto& line : c.absent) EXPECT_FALSE(Has(text, line)) << c.what << ": " << line << "\n" << text;
    for (const auto& [prefix, n] : c.counts) EXPECT_EQ(Count(text, prefix), n) << c.what << ": " << prefix;
}

INSTANTIATE_TEST_SUITE_P(
    Options, HeaderLines,
    ::testing::Values(
        LineCase{"defaults",
                 "",
                 {"@PJL SET LESSPAPERCURL=OFF", "@PJL SET FIXINTENSITYUP=OFF", "@PJL SET TRANSFERLEVELUP=ON",
                  "@PJL TRANSFERLEVEL=0", "@PJL SET MEDIATYPECHECK = OFF", "@PJL SET MEDIATYPE=REGULAR",
                  "@PJL SET OUTBIN = AUTO", "@PJL SET ORIENTATION = PORTRAIT", "@PJL SET PAGEPROTECT = AUTO",
                  "@PJL PRINTLOG ITEM = 1,PRINTER", "@PJL PRINTLOG ITEM = 4,Macintosh",
                  "@PJL SET STRINGCODESET=HPROMAN8", "@PJL SET LOGINUSER=\"alice\""},
                 {"@PJL SET QUIETMODE = ON"},
                 {{"@PJL SET RESOLUTION", 0},
                  {"@PJL SET ECONOMODE", 0},
                  {"@PJL SET DENSITY", 0},
                  {"@PJL SET AUTOSLEEP", 0},
                  {"@PJL SET AVOIDMAILBOXFULL", 0},
                  {"@PJL SET JOBTIME = \"", 1}}},
        LineCase{"resolution 300", "QVResolution=300dpi", {"@PJL SET RESOLUTION = 300"}, {}},
        LineCase{"resolution ZX",
                 "QVResolution=2400x600dpi",
                 {"@PJL SET RESOLUTION = ZX1200", "@PJL SET PAPERFEEDSPEED = FULL"},
                 {}},
        LineCase{"resolution TR",
                 "QVResolution=1200dpiFullSpeed",
                 {"@PJL SET RESOLUTION = TR1200", "@PJL SET PAPERFEEDSPEED = FULL"},
                 {}},
        LineCase{"other resolution", "QVResolution=300x600dpi", {"@PJL SET RESOLUTION = 600"}, {}},
        LineCase{"toner save", "TonerSaveMode=ON", {"@PJL SET ECONOMODE = ON"}, {}},
        LineCase{"toner save other", "TonerSaveMode=Maybe", {"@PJL SET ECONOMODE = OFF"}, {}},
        LineCase{"quiet", "QVQuietMode=ON", {"@PJL SET QUIETMODE = ON"}, {}},
        LineCase{"less curl",
                 "QVImproveOutput=QVLessPaperCurl",
                 {"@PJL SET LESSPAPERCURL=ON", "@PJL SET FIXINTENSITYUP=OFF"},
                 {}},
        LineCase{"fix intensity",
                 "QVImproveOutput=QVFixIntensity",
                 {"@PJL SET LESSPAPERCURL=OFF", "@PJL SET FIXINTENSITYUP=ON"},
                 {}},
        LineCase{
            "ghost off", "QVReduceGhost=OFF", {"@PJL SET TRANSFERLEVELUP=OFF"}, {}, {{"@PJL SET TRANSFERLEVELUP", 1}}},
        LineCase{"humidity -3", PS "humiditylevel=-3", {"@PJL TRANSFERLEVEL=-3"}, {}},
        LineCase{"humidity 3", PS "humiditylevel=3", {}, {}, {{"@PJL TRANSFERLEVEL", 0}}},
        LineCase{"humidity text", PS "humiditylevel=wet", {}, {}, {{"@PJL TRANSFERLEVEL", 0}}},
        LineCase{"density in range",
                 "QVDensityAdjustment=Custom.3 " PS "densitymode=-4",
                 {"@PJL SET DENSITY = -4", "@PJL SET DEVBIASADJUST = -4"},
                 {}},
        LineCase{"density out of range",
                 "QVDensityAdjustment=Custom.3 " PS "densitymode=9",
                 {"@PJL SET DENSITY = 0", "@PJL SET DEVBIASADJUST = 0"},
                 {}},
        LineCase{"density overflow",
                 "QVDensityAdjustment=Custom.3 " PS "densitymode=99999999999999999999",
                 {"@PJL SET DENSITY = 0"},
                 {}},
        LineCase{"density default",
                 "QVDensityAdjustment=Custom.3 " PS "densitymode=Default",
                 {},
                 {},
                 {{"@PJL SET DENSITY", 0}}},
        LineCase{"sleep custom",
                 "QVSleepTime=Custom.20 " PS "sleepmode=Custom " PS "sleep=20",
                 {"@PJL DEFAULT AUTOSLEEP = ON", "@PJL DEFAULT TIMEOUTSLEEP = 20", "@PJL SET AUTOSLEEP = ON",
                  "@PJL SET TIMEOUTSLEEP = 20"},
                 {}},
        LineCase{"sleep out of range",
                 "QVSleepTime=Custom.20 " PS "sleepmode=Custom " PS "sleep=61",
                 {"@PJL SET TIMEOUTSLEEP = 5"},
                 {}},
        LineCase{"sleep default mode",
                 "QVSleepTime=Custom.20 " PS "sleepmode=Default " PS "sleep=20",
                 {},
                 {},
                 {{"@PJL SET AUTOSLEEP", 0}}},
        // Custom values in CUPS's own form, as standard dialogs send them.
        LineCase{"density custom form",
                 "QVDensityAdjustment=Custom.-6",
                 {"@PJL SET DENSITY = -6", "@PJL SET DEVBIASADJUST = -6"},
                 {}},
        LineCase{"density parameter form", "QVDensityAdjustment={Density=-6}", {"@PJL SET DENSITY = -6"}, {}},
        LineCase{
            "density parameter form quoted", "QVDensityAdjustment='{density=\"4\"}'", {"@PJL SET DENSITY = 4"}, {}},
        LineCase{"density custom out of range", "QVDensityAdjustment={Density=9}", {"@PJL SET DENSITY = 0"}, {}},
        LineCase{"density custom not a number", "QVDensityAdjustment=Custom.dark", {"@PJL SET DENSITY = 0"}, {}},
        LineCase{"density other parameter", "QVDensityAdjustment={Level=3}", {}, {}, {{"@PJL SET DENSITY", 0}}},
        LineCase{"density setting wins",
                 "QVDensityAdjustment=Custom.-6 " PS "densitymode=2",
                 {"@PJL SET DENSITY = 2"},
                 {},
                 {{"@PJL SET DENSITY", 1}}},
        LineCase{"density default setting wins",
                 "QVDensityAdjustment=Custom.-6 " PS "densitymode=Default",
                 {},
                 {},
                 {{"@PJL SET DENSITY", 0}}},
        LineCase{"density plain choice", "QVDensityAdjustment=Default", {}, {}, {{"@PJL SET DENSITY", 0}}},
        LineCase{"sleep custom form",
                 "QVSleepTime=Custom.15",
                 {"@PJL DEFAULT AUTOSLEEP = ON", "@PJL DEFAULT TIMEOUTSLEEP = 15", "@PJL SET AUTOSLEEP = ON",
                  "@PJL SET TIMEOUTSLEEP = 15"},
                 {}},
        LineCase{"sleep parameter form", "QVSleepTime={Time=15}", {"@PJL SET TIMEOUTSLEEP = 15"}, {}},
        LineCase{"sleep custom out of range", "QVSleepTime=Custom.0", {"@PJL SET TIMEOUTSLEEP = 5"}, {}},
        LineCase{"sleep setting wins",
                 "QVSleepTime=Custom.15 " PS "sleepmode=Custom " PS "sleep=40",
                 {"@PJL SET TIMEOUTSLEEP = 40"},
                 {},
                 {{"@PJL SET TIMEOUTSLEEP", 1}}},
        LineCase{"sleep default setting wins",
                 "QVSleepTime=Custom.15 " PS "sleepmode=Default",
                 {},
                 {},
                 {{"@PJL SET AUTOSLEEP", 0}}},
        LineCase{"sleep plain choice", "QVSleepTime=Default", {}, {}, {{"@PJL SET AUTOSLEEP", 0}}},
        LineCase{"mailbox", "QVAvoidMailBoxFull=ON", {"@PJL SET AVOIDMAILBOXFULL = ON"}, {}},
        LineCase{"bin 2", "QVOutputBin=MXbin2", {"@PJL SET OUTBIN = OPTIONALOUTPUTBIN2"}, {}},
        LineCase{"sorter", "QVOutputBin=MXSorter", {"@PJL SET OUTBIN = ALLSORTER"}, {}},
        LineCase{"standard bin", "QVOutputBin=StandardOutputTray", {"@PJL SET OUTBIN = UPPER"}, {}},
        LineCase{"postcard media", "media=Postcard", {"@PJL SET MEDIATYPE=THICK"}, {}},
        LineCase{"even pages", "page-set=even", {"@PJL SET MANUALDPX=BACK"}, {}},
        LineCase{"odd pages", "page-set=odd", {"@PJL SET MANUALDPX=FACE"}, {}}));

TEST_F(Header, SleepLinesWithoutTheOption) {
    std::string text = Begin(PS "sleepmode=Custom " PS "sleep=20");
    EXPECT_TRUE(Has(text, "@PJL SET TIMEOUTSLEEP = 1")) << text;
    EXPECT_EQ(Count(text, "@PJL DEFAULT AUTOSLEEP = ON"), 1);
}

TEST_F(Header, DensityRangeWithoutParameterOrCustomOption) {
    std::string withoutParam =
        Begin("QVDensityAdjustment=X " PS "densitymode=-6",
              qvtest::PpdBuilder().pickOne("QVDensityAdjustment", {"X"}, "X").customOption("QVDensityAdjustment", {}));
    EXPECT_TRUE(Has(withoutParam, "@PJL SET DENSITY = -6")) << withoutParam;
    std::string withoutCustom = Begin("QVDensityAdjustment=X " PS "densitymode=2",
                                      qvtest::PpdBuilder().pickOne("QVDensityAdjustment", {"X"}, "X"));
    EXPECT_TRUE(Has(withoutCustom, "@PJL SET DENSITY = 0")) << withoutCustom;
}

TEST_F(Header, MediaTypesAndModelChecks) {
    cups_page_header2_t h = A4Header();
    h.cupsMediaType = 7;
    std::string text = Begin("", qvtest::PpdBuilder().modelNumber(12), h);
    EXPECT_TRUE(Has(text, "@PJL SET MEDIATYPE=ENVELOPES"));
    EXPECT_TRUE(Has(text, "@PJL SET MEDIATYPECHECK = ON"));
    h.cupsMediaType = 99;
    text = Begin("", qvtest::PpdBuilder(), h);
    EXPECT_TRUE(Has(text, "@PJL SET MEDIATYPE=REGULAR"));
}

TEST_F(Header, RecordFields) {
    cups_page_header2_t h = A4Header();
    h.Duplex = CUPS_TRUE;
    Begin("com.apple.print.PrintSettings.PMTotalBeginPages..n.=5 collate=true QVSkipBlank=ON", qvtest::PpdBuilder(), h);
    EXPECT_EQ(record_.totalPages, 6);
    EXPECT_EQ(record_.collateCopies, 1);
    EXPECT_TRUE(record_.pageControl & kPageSkipBlankOn);
    Begin("com.apple.print.PrintSettings.PMTotalBeginPages..n.=1 collate=false", qvtest::PpdBuilder(), h);
    EXPECT_EQ(record_.totalPages, 1);
    EXPECT_EQ(record_.collateCopies, 0);
}

TEST_F(Header, EnvelopesAndReverseTurnThePage) {
    cups_page_header2_t h = A4Header();
    strcpy(h.cupsPageSizeName, "EnvDL");
    Begin("", qvtest::PpdBuilder(), h);
    EXPECT_TRUE(record_.outputFlags & kOutputRotate);
    Begin("QVReverse=ON");
    EXPECT_TRUE(record_.outputFlags & kOutputRotate);
    Begin("QVReverse=OFF");
    EXPECT_FALSE(record_.outputFlags & kOutputRotate);
}

TEST_F(Header, DriverDuplexOnlyForItsModelAt1200Dpi) {
    cups_page_header2_t h = A4Header();
    h.Duplex = CUPS_TRUE;
    h.HWResolution[0] = h.HWResolution[1] = 1200;
    h.NumCopies = 3;
    std::string text = Begin("collate=false", qvtest::PpdBuilder().modelNumber(10), h);
    EXPECT_TRUE(Has(text, "@PJL SET DXBACKSIDEFIRSTSENDMODE=ON"));
    EXPECT_TRUE(Has(text, "@PJL SET PCLCONPULSORYFFIGNOREMODE=ON"));
    EXPECT_EQ(record_.pageControl & (kPageDriverDuplex | kPageOwnCopies), kPageDriverDuplex | kPageOwnCopies);
    text = Begin("collate=true", qvtest::PpdBuilder().modelNumber(10), h);
    EXPECT_EQ(record_.pageControl & (kPageDriverDuplex | kPageOwnCopies), kPageDriverDuplex);
    text = Begin("", qvtest::PpdBuilder().modelNumber(9), h);
    EXPECT_FALSE(Has(text, "@PJL SET DXBACKSIDEFIRSTSENDMODE=ON"));
    h.HWResolution[0] = 600;
    Begin("", qvtest::PpdBuilder().modelNumber(10), h);
    EXPECT_FALSE(record_.pageControl & kPageDriverDuplex);
}

// The job record is decided before a line is written: the same record as the
// whole header makes, and no byte of output.
TEST_F(Header, JobRecordIsComputedWithoutWriting) {
    cups_page_header2_t duplex = A4Header();
    duplex.Duplex = CUPS_TRUE;
    duplex.HWResolution[0] = duplex.HWResolution[1] = 1200;
    duplex.NumCopies = 2;
    const struct {
        const char* options;
        int modelNumber;
        cups_page_header2_t header;
    } cases[] = {
        {"", 9, A4Header()},
        {"QVResolution=300x600dpi QVReverse=ON QVSkipBlank=ON", 8, A4Header()},
        {"collate=false com.apple.print.PrintSettings.PMTotalBeginPages..n.=3", 10, duplex},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        cups_page_header2_t h = c.header;
        Begin(c.options, qvtest::PpdBuilder().modelNumber(c.modelNumber), h);
        ASSERT_EQ(result_, 0);
        const sdata whole = record_;
        const int32_t margins = gFilter.paper.margins;
        sdata computed;
        TestJob fresh(kLanguageNone, c.options, ppd_);
        sortPaperResult(ppd_);
        ASSERT_EQ(ComputeJobRecord(&h, ppd_, &computed), 0);
        EXPECT_TRUE(fresh.Written().empty());
        EXPECT_EQ(memcmp(&computed, &whole, sizeof whole), 0);
        EXPECT_EQ(gFilter.paper.margins, margins);
    }
}

TEST_F(Header, ShortWriteFailsTheHeader) {
    path_ = tmp_.file("full.ppd");
    ASSERT_TRUE(qvtest::PpdBuilder().pageSize("A4", 595, 842).writeTo(path_));
    ppd_ = ppdOpenFile(path_.c_str());
    job_ = std::make_unique<TestJob>(kLanguageNone, nullptr, ppd_);
    FILE* full = fopen("/dev/full", "w");
    setvbuf(full, nullptr, _IONBF, 0);
    gFilter.output.sink = full;
    cups_page_header2_t h = A4Header();
    EXPECT_EQ(MBeginJob(&h, ppd_, &record_), 1);
    EXPECT_TRUE(gFilter.output.failed);
    gFilter.output.sink = job_->sink();
    fclose(full);
}

// The conversion tables agree with the C library's own character sets.
TEST(Conversions, Roman8AgreesWithIconv) {
    iconv_t cd = iconv_open("HP-ROMAN8", "ISO-8859-1");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
    for (int c = 0xA1; c <= 0xFF; ++c) {
        char in = static_cast<char>(c), out = 0;
        char *ip = &in, *op = &out;
        size_t il = 1, ol = 1;
        bool mapped = iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1) && ol == 0;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        unsigned char ours = kLatin1ToRoman8[c - 0xA0];
        if (mapped) {
            EXPECT_EQ(ours, static_cast<unsigned char>(out)) << std::hex << c;
        } else {
            EXPECT_EQ(ours, ' ') << std::hex << c;
        }
    }
    iconv_close(cd);
}

TEST(Conversions, CodePagesAndControls) {
    std::string text = "A\x01\xe9\x7f";
    ConvString(&text, true, 1252);
    EXPECT_EQ(text, "A \xc5\x7f");
    std::string cyrillic = "\xc0\xff";  // А я in the Windows Cyrillic page
    ConvString(&cyrillic, false, 1251);
    EXPECT_EQ(cyrillic, "\xb0\xef");  // А я in ISO 8859-5
    std::string central = "\x8a";     // Š in the Windows Central European page
    ConvString(&central, false, 1250);
    EXPECT_EQ(central, "\xa9");  // Š in ISO 8859-2
    std::string reprint = "a\"b*c+d,e/f;g=h?i\\j|k\tl";
    CheckReprintChar(&reprint);
    EXPECT_EQ(reprint, "a b c d e f g h i j k l");
}

TEST(Names, RebuiltFromByteArrays) {
    TestJob job(kLanguageNone, "cnt=3 n..a.0..n.=72 n..a.1..n.=105 n..a.2..n.=33 short=5 s..a.0..n.=65 big=200");
    std::string name;
    CreateNamefromArray(&name, "cnt", "n..a.%d..n.");
    EXPECT_EQ(name, "Hi!");
    CreateNamefromArray(&name, "short", "s..a.%d..n.");
    EXPECT_EQ(name, "A");  // a missing element ends the name
    CreateNamefromArray(&name, "missing", "n..a.%d..n.");
    EXPECT_EQ(name, "");
    std::string many = "big=200";
    for (int i = 0; i < 200; ++i) many += " b..a." + std::to_string(i) + "..n.=66";
    TestJob longer(kLanguageNone, many.c_str());
    CreateNamefromArray(&name, "big", "b..a.%d..n.");
    EXPECT_EQ(name.size(), 80u);
}

}  // namespace

namespace {

// A page header followed by bytes of its caller: cupsPageSizeName is its last
// field, and libcups leaves it unterminated when a raster fills all 64 bytes.
struct HeaderWithNeighbour {
    cups_page_header2_t header;
    char after[16];
};

TEST_F(Header, PageSizeNameIsReadOnlyWithinItsField) {
    struct Case {
        const char* what;
        const char* after;
        std::string paper;  // the last command of the header
        bool turned;
    } cases[] = {
        {"Custom behind the name", "Custom", "\x1b&l26A", false},
        {"an envelope behind the name", "EnvDL", "\x1b&l26A", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderWithNeighbour h{};
        h.header = A4Header();
        memset(h.header.cupsPageSizeName, 'A', sizeof h.header.cupsPageSizeName);
        memcpy(h.after, c.after, strlen(c.after));
        std::string text = Begin("", qvtest::PpdBuilder(), h.header);
        EXPECT_EQ(result_, 0);
        EXPECT_EQ(text.substr(text.size() - c.paper.size()), c.paper);
        EXPECT_EQ((record_.outputFlags & kOutputRotate) != 0, c.turned);
        std::string command;
        int offset = -1;
        GetPaperCommand(&h.header, &command, &offset);
        EXPECT_EQ(command, c.paper);
    }
}

// Page sizes no paper has: the arithmetic stays in range and nothing fits.
TEST_F(Header, AbsurdPageSizesFitNoPaper) {
    Begin("");  // the paper list of the fixture's PPD
    struct Case {
        const char* name;
        unsigned width, length;
        std::string paper;
    } cases[] = {
        {"A4", 0x80000000u, 842, "USERDEF"},
        {"A4", 0xFFFFFFFFu, 0xFFFFFFFFu, "USERDEF"},
        {"A4", 595, 0x80000000u, "USERDEF"},
        {"Custom.5000x5000", 0x80000000u, 842, "\x1b&l101A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + " x " + std::to_string(c.length));
        cups_page_header2_t h = A4Header();
        strcpy(h.cupsPageSizeName, c.name);
        h.PageSize[0] = c.width;
        h.PageSize[1] = c.length;
        std::string command;
        int offset = 0;
        GetPaperCommand(&h, &command, &offset);
        EXPECT_EQ(command, c.paper);
        if (c.width > 612) {
            EXPECT_LT(offset, 0) << "a page wider than Letter has a negative width offset";
            GetMargins(&h, offset);
            EXPECT_EQ(gFilter.paper.margins, 0);
        }
    }
}

}  // namespace

namespace {

// A raster may hold any 32-bit value in a field of enumeration type.
TEST_F(Header, RawEnumerationValuesOfARasterAreMadeKnown) {
    cups_page_header2_t h = A4Header();
    const unsigned duplex = 4294705152u, tumble = 7, space = 1000, orientation = 99;
    memcpy(&h.Duplex, &duplex, sizeof duplex);
    memcpy(&h.Tumble, &tumble, sizeof tumble);
    memcpy(&h.cupsColorSpace, &space, sizeof space);
    memcpy(&h.Orientation, &orientation, sizeof orientation);
    NormalizePageHeader(&h);
    EXPECT_EQ(h.Duplex, CUPS_TRUE);
    EXPECT_EQ(h.Tumble, CUPS_TRUE);
    EXPECT_NE(h.cupsColorSpace, CUPS_CSPACE_K);
    EXPECT_EQ(h.Orientation, CUPS_ORIENT_0);
    std::string text = Begin("", qvtest::PpdBuilder(), h);
    EXPECT_NE(text.find("\x1b&l2S"), std::string::npos) << "two-sided, short edge";
}

}  // namespace
