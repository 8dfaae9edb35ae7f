// The number forms each reader of a whole number in the job's options and
// print settings takes, and the ones it refuses: every reader sees the same
// texts, and the table says what each must make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "fax.h"
#include "jobheader.h"
#include "pagecontrol.h"
#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

#define PS "com.ZLT.print.PrintSettings."

struct Form {
    const char* text;
    long value;  // the number the text stands for, where it is one
    // Whether each reader takes the text as its number:
    bool faxDetection;  // the count of numbered fax entries that makes a job a fax job (more than 0)
    bool faxDialling;   // the count of entries the fax header dials (0 or more; any other text fails the job)
    bool nameCount;     // the count of a secure-print name's byte values (more than 0, within int)
    bool nameByte;      // one byte value of such a name (1 to 255)
    bool pageTotal;     // the job's page total (within int)
    bool humidity;      // the humidity level (-3 to 2)
};

void PrintTo(const Form& f, std::ostream* os) { *os << '"' << f.text << '"'; }

// One job option whose value is the text as it stands, blanks included.
std::string Option(const char* name, const char* text) { return std::string(name) + "='" + text + "' "; }

class NumberForms : public ::testing::TestWithParam<Form> {
protected:
    ppd_file_t* Open(qvtest::PpdBuilder builder) {
        const std::string path = (dir_ / "queue.ppd").string();
        EXPECT_TRUE(builder.pageSize("A4", 595, 842).writeTo(path));
        if (ppd_ != nullptr) ppdClose(ppd_);
        ppd_ = ppdOpenFile(path.c_str());
        EXPECT_NE(ppd_, nullptr);
        return ppd_;
    }
    void TearDown() override {
        if (ppd_ != nullptr) ppdClose(ppd_);
    }
    static int Lines(const std::string& text, const std::string& line) {
        std::istringstream in(text);
        int n = 0;
        for (std::string l; std::getline(in, l);) n += l == line;
        return n;
    }

    qvtest::TempDir dir_;
    ppd_file_t* ppd_ = nullptr;
};

TEST_P(NumberForms, FaxDetection) {
    const Form& f = GetParam();
    ppd_file_t* ppd = Open(qvtest::PpdBuilder().pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer"));
    TestJob job(kLanguageNone, (PS "outputmenu=Facsimile " + Option(PS "count", f.text)).c_str(), ppd);
    ASSERT_EQ(GetModel(ppd), 1);
    EXPECT_EQ(gFilter.job.model_language == kLanguageFax, f.faxDetection);
}

TEST_P(NumberForms, FaxDialling) {
    const Form& f = GetParam();
    ppd_file_t* ppd = Open(qvtest::PpdBuilder().colorSpace("Gray").modelNumber(9));
    TestJob job(kLanguageFax, (Option(PS "count", f.text) + PS "faxarray..a.0=111 " PS "faxarray..a.1=222").c_str(),
                ppd);
    cups_page_header2_t header = A4Header();
    sdata record{};
    const int result = MBeginJob_FAX(&header, ppd, &record);
    EXPECT_EQ(result, f.faxDialling ? 0 : 1);
    if (f.faxDialling) {
        const std::string text = job.Text();
        EXPECT_EQ(Lines(text,
                        "\x1b"
                        "DIALNUM[111]"),
                  f.value >= 1 ? 1 : 0)
            << text;
        EXPECT_EQ(Lines(text,
                        "\x1b"
                        "DIALNUM[222]"),
                  f.value >= 2 ? 1 : 0)
            << text;
    }
}

TEST_P(NumberForms, NameCount) {
    const Form& f = GetParam();
    TestJob job(kLanguageNone, (Option("cnt", f.text) + "n..a.0..n.=72 n..a.1..n.=105 n..a.2..n.=33").c_str());
    std::string name;
    CreateNamefromArray(&name, "cnt", "n..a.%d..n.");
    EXPECT_EQ(name, f.nameCount ? std::string("Hi!").substr(0, static_cast<size_t>(std::min(f.value, 3L))) : "");
}

TEST_P(NumberForms, NameByte) {
    const Form& f = GetParam();
    TestJob job(kLanguageNone, ("cnt=1 " + Option("n..a.0..n.", f.text)).c_str());
    std::string name;
    CreateNamefromArray(&name, "cnt", "n..a.%d..n.");
    EXPECT_EQ(name, f.nameByte ? std::string(1, static_cast<char>(f.value)) : "");
}

TEST_P(NumberForms, PageTotal) {
    const Form& f = GetParam();
    ppd_file_t* ppd = Open(qvtest::PpdBuilder());
    TestJob job(kLanguageNone, Option("com.apple.print.PrintSettings.PMTotalBeginPages..n.", f.text).c_str(), ppd);
    sortPaperResult(ppd);
    cups_page_header2_t header = A4Header();
    sdata record{};
    ASSERT_EQ(MBeginJob(&header, ppd, &record), 0);
    EXPECT_EQ(record.totalPages, f.pageTotal ? f.value : 0);
}

TEST_P(NumberForms, Humidity) {
    const Form& f = GetParam();
    ppd_file_t* ppd = Open(qvtest::PpdBuilder());
    TestJob job(kLanguageNone, Option(PS "humiditylevel", f.text).c_str(), ppd);
    sortPaperResult(ppd);
    cups_page_header2_t header = A4Header();
    sdata record{};
    ASSERT_EQ(MBeginJob(&header, ppd, &record), 0);
    const std::string text = job.Text();
    EXPECT_EQ(text.find("@PJL TRANSFERLEVEL=") != std::string::npos, f.humidity) << text;
    if (f.humidity) {
        EXPECT_EQ(Lines(text, "@PJL TRANSFERLEVEL=" + std::to_string(f.value)), 1) << text;
    }
}

//                              fax detection, fax dialling, name count, name byte, page total, humidity
INSTANTIATE_TEST_SUITE_P(
    Options, NumberForms,
    ::testing::Values(
        Form{"2", 2, true, true, true, true, true, true}, Form{"+2", 2, true, true, true, true, true, true},
        Form{"02", 2, true, true, true, true, true, true},
        // Blanks in front are skipped, as the C library's reading of a number does.
        Form{" 2", 2, true, true, true, true, true, true}, Form{"\t 2", 2, true, true, true, true, true, true},
        Form{"-2", -2, false, false, false, false, true, true}, Form{"0", 0, false, true, false, false, true, true},
        Form{"-0", 0, false, true, false, false, true, true}, Form{"200", 200, true, true, true, true, true, false},
        Form{"3000000000", 3000000000L, true, true, false, false, false, false},
        Form{"-3000000000", -3000000000L, false, false, false, false, false, false},
        Form{"99999999999999999999", 0, false, false, false, false, false, false},
        // Anything after the digits, a blank too, makes it no number.
        Form{"2 ", 0, false, false, false, false, false, false},
        Form{"2x", 0, false, false, false, false, false, false},
        Form{"2.0", 0, false, false, false, false, false, false},
        Form{"0x10", 0, false, false, false, false, false, false},
        Form{"1e3", 0, false, false, false, false, false, false},
        Form{"x2", 0, false, false, false, false, false, false}, Form{"+", 0, false, false, false, false, false, false},
        Form{" ", 0, false, false, false, false, false, false}, Form{"", 0, false, false, false, false, false, false}));

#undef PS

}  // namespace
