// Job options with PPD fallback, the model's language, paper table and margins.
#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "qvtest/PpdBuilder.h"
#include "qvtest/TempDir.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

namespace fs = std::filesystem;

// Opens a PPD written from a builder; closed with the fixture.
class WithPpd : public ::testing::Test {
protected:
    void TearDown() override {
        if (ppd_ != nullptr) ppdClose(ppd_);
        ppd_ = nullptr;
    }
    ppd_file_t* Open(const qvtest::PpdBuilder& builder) {
        if (ppd_ != nullptr) ppdClose(ppd_);
        path_ = tmp_.file("queue.ppd");
        EXPECT_TRUE(builder.writeTo(path_));
        ppd_ = ppdOpenFile(path_.c_str());
        EXPECT_NE(ppd_, nullptr) << builder.text();
        return ppd_;
    }
    TestJob job_;
    ppd_file_t* ppd_ = nullptr;
    qvtest::TempDir tmp_;
    std::string path_;
};

TEST_F(WithPpd, OptionLookupIsCaseBlindWithPpdDefaults) {
    ppd_file_t* ppd = Open(qvtest::PpdBuilder()
                               .pickOne("QVAvoidMailboxFull", {"ON", "OFF"}, "OFF")
                               .pickOne("QVOutputBin", {"StandardOutputTray", "MXbin1"}, "MXbin1")
                               .option({"QVEmpty", "", "PickOne", {}, ""}));
    ParseOptions("qvavoidmailboxfull=ON Collate=true");
    SetThisPPD(ppd);
    // The job's option wins, whatever the case of its name.
    EXPECT_STREQ(GetOption("QVAvoidMailBoxFull"), "ON");
    EXPECT_STREQ(GetOption("collate"), "true");
    // Not in the job: the PPD's default choice, found without regard to case.
    EXPECT_STREQ(GetOption("qvoutputbin"), "MXbin1");
    // A PPD option without choices and an unknown name give nothing.
    EXPECT_EQ(GetOption("QVEmpty"), nullptr);
    EXPECT_EQ(GetOption("NoSuchOption"), nullptr);
    EXPECT_EQ(CheckOptionValue("QVOutputBin", "MXbin1"), 1);
    EXPECT_EQ(CheckOptionValue("QVOutputBin", "mxbin1"), 0);
    // Without a fallback PPD only the job's options count.
    FreeOptions();
    ParseOptions("a=b");
    EXPECT_EQ(GetOption("QVOutputBin"), nullptr);
    EXPECT_EQ(gFilter.job.thisPPD, nullptr);
}

struct ModelCase {
    const char* what;
    std::optional<std::string> colorSpace;
    std::optional<std::string> iconPath;
    int type;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.what; }

class ModelType : public WithPpd, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ModelType, FromColorSpaceAndIconPath) {
    const ModelCase& c = GetParam();
    ppd_file_t* ppd = Open(qvtest::PpdBuilder().colorSpace(c.colorSpace).iconPath(c.iconPath));
    EXPECT_EQ(GetModelType(ppd), c.type) << c.what;
    EXPECT_EQ(GetModel(ppd), c.type != 0 ? 1 : 0);
    EXPECT_EQ(gFilter.job.model_language, c.type);
}

INSTANTIATE_TEST_SUITE_P(
    Model, ModelType,
    ::testing::Values(ModelCase{"no colour space", std::nullopt, std::nullopt, 0},
                      ModelCase{"gray", "Gray", std::nullopt, 3},
                      ModelCase{"gray wins over an ink icon", "Gray", "/Library/Printers/QVInk/Icons/a.icns", 3},
                      ModelCase{"ink icon", "RGB", "/Library/Printers/QVInk/Icons/a.icns", 4},
                      ModelCase{"colour laser", "CMYK", "/Library/Printers/Quorvel/Icons/a.icns", 5},
                      ModelCase{"colour without icon", "RGB", std::nullopt, 5}));

struct FaxCase {
    const char* options;
    bool outputKeyword;
    int language;
};

void PrintTo(const FaxCase& c, std::ostream* os) { *os << c.options << (c.outputKeyword ? "" : " (no QVOutput)"); }

class FaxDetection : public WithPpd, public ::testing::WithParamInterface<FaxCase> {};

TEST_P(FaxDetection, NeedsFacsimileAndANumber) {
    const FaxCase& c = GetParam();
    qvtest::PpdBuilder builder;
    if (c.outputKeyword) builder.pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer");
    ppd_file_t* ppd = Open(builder);
    ParseOptions(c.options);
    SetThisPPD(ppd);
    EXPECT_EQ(GetModel(ppd), 1);
    EXPECT_EQ(gFilter.job.model_language, c.language) << c.options;
}

#define FAX "com.ZLT.print.PrintSettings."
INSTANTIATE_TEST_SUITE_P(
    Model, FaxDetection,
    ::testing::Values(FaxCase{FAX "outputmenu=Facsimile " FAX "faxnum=0123", true, 10},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "count=2", true, 10},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "faxnum=NULL " FAX "count=0", true, 3},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "faxnum=", true, 3},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "count=x3", true, 3},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "count=99999999999999999999", true, 3},
                      FaxCase{FAX "outputmenu=facsimile " FAX "faxnum=0123", true, 3},
                      FaxCase{FAX "outputmenu=Printer " FAX "faxnum=0123", true, 3},
                      FaxCase{FAX "outputmenu=Facsimile " FAX "faxnum=0123", false, 3}));
#undef FAX

TEST(FunctionTable, SlotsByLanguage) {
    TestJob job;
    const FunctionTable& fun_table = gFilter.job.fun_table;
    for (int language : {3, 4, 5, 10}) {
        gFilter.job.model_language = language;
        ASSERT_EQ(SetFunctionTable(), 0) << language;
        EXPECT_NE(fun_table.BeginJob, nullptr);
        EXPECT_NE(fun_table.SendBandData, nullptr);
        EXPECT_EQ(fun_table.SendData == nullptr, language == 4 || language == 5) << language;
    }
    for (int language : {0, 1, 6, 11}) {
        gFilter.job.model_language = language;
        EXPECT_EQ(SetFunctionTable(), 1) << language;
    }
    ResetFunctionTable();
    EXPECT_EQ(fun_table.BeginJob, nullptr);
    EXPECT_EQ(fun_table.SendData, nullptr);
}

struct LutCase {
    const char* what;
    std::optional<std::string> icon;
    std::optional<std::string> manufacturer;
    std::string folder;  // under the printers folder
};

void PrintTo(const LutCase& c, std::ostream* os) { *os << c.what; }

class LutFolder : public WithPpd, public ::testing::WithParamInterface<LutCase> {};

TEST_P(LutFolder, FromIconPathAndManufacturer) {
    const LutCase& c = GetParam();
    setenv("QV_LIBRARY_ROOT", "/opt/qv-root", 1);
    ppd_file_t* ppd = Open(qvtest::PpdBuilder().iconPath(c.icon).manufacturer(c.manufacturer));
    EXPECT_EQ(BuildLutFolderPath(ppd), "/opt/qv-root/Printers/" + c.folder) << c.what;
    unsetenv("QV_LIBRARY_ROOT");
}

INSTANTIATE_TEST_SUITE_P(
    Model, LutFolder,
    ::testing::Values(LutCase{"default", std::nullopt, "Quorvel", "Quorvel/Quorvel LUT/"},
                      LutCase{"no manufacturer", std::nullopt, std::nullopt, "Quorvel/Quorvel LUT/"},
                      LutCase{"icon folder", "/Library/Printers/QuorvelML/Icons/x.icns", "Quorvel",
                              "QuorvelML/Quorvel LUT/"},
                      LutCase{"other maker", "/Library/Printers/Other/Icons/x.icns", "Other", "Other/LUT/"},
                      LutCase{"no Icons part", "/Library/Printers/Solo", "Quorvel", "Solo/Quorvel LUT/"},
                      LutCase{"short icon path", "/Library/Print", "Quorvel", "Quorvel/Quorvel LUT/"},
                      LutCase{"exactly the prefix", "/Library/Printers/", "Quorvel", "Quorvel/Quorvel LUT/"},
                      LutCase{"climbs out", "/Library/Printers/../Icons/x", "Quorvel", "Quorvel/Quorvel LUT/"},
                      LutCase{"nested folder", "/Library/Printers/a/b/Icons/x", "Quorvel", "Quorvel/Quorvel LUT/"}));

TEST_F(WithPpd, PaperListKeepsTheLastSizeInPlace) {
    ppd_file_t* ppd = Open(qvtest::PpdBuilder()
                               .pageSize("Legal", 612, 1008)
                               .pageSize("A4", 595, 842)
                               .pageSize("Letter", 612, 792)
                               .pageSize("A5", 420, 595));
    sortPaperResult(ppd);
    std::vector<std::string> names;
    for (const PaperEntry& e : PaperList()) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A4", "Letter", "Legal", "A5"}));
    // A5 stays last, so an A5 page gets the first larger size that fits: A4.
    std::string command;
    int offset = -1;
    checkSendCUPSPaper(&command, 595, 420, &offset);
    EXPECT_EQ(command, "\x1b&l26A");
    EXPECT_EQ(offset, 595 - 420);
}

TEST_F(WithPpd, PaperListHoldsAtMost64Sizes) {
    qvtest::PpdBuilder builder;
    for (int i = 0; i < 70; ++i) builder.pageSize("Size" + std::to_string(i), 100 + i, 200 + i);
    sortPaperResult(Open(builder));
    ASSERT_EQ(PaperList().size(), 64u);
    for (const PaperEntry& e : PaperList()) EXPECT_LE(e.name.size(), 63u);
}

TEST_F(WithPpd, PaperCommandForListedAndUnlistedSizes) {
    ppd_file_t* ppd = Open(qvtest::PpdBuilder().pageSize("A4", 595, 842).pageSize("Letter", 612, 792));
    sortPaperResult(ppd);
    std::string command;
    int offset = -1;
    checkSendCUPSPaper(&command, 842, 595, &offset);
    EXPECT_EQ(command, "\x1b&l26A");
    EXPECT_EQ(offset, 0);
    checkSendCUPSPaper(&command, 1000, 700, &offset);
    EXPECT_EQ(command, "USERDEF");
    EXPECT_EQ(offset, 5 * (612 - 700));
}

struct MarginCase {
    unsigned resolution;
    int widthOffset;
    unsigned leftPoints;
    int expected;
};

void PrintTo(const MarginCase& c, std::ostream* os) {
    *os << c.resolution << " dpi, offset " << c.widthOffset << ", margin " << c.leftPoints << " pt";
}

class Margins : public ::testing::TestWithParam<MarginCase> {};

TEST_P(Margins, FromVerticalResolutionAndLeftMargin) {
    const MarginCase& c = GetParam();
    cups_page_header2_t header{};
    header.HWResolution[0] = 99;  // only the vertical value counts
    header.HWResolution[1] = c.resolution;
    header.Margins[0] = c.leftPoints;
    TestJob job;
    GetMargins(&header, c.widthOffset);
    EXPECT_EQ(gFilter.paper.margins, c.expected) << c.resolution << " " << c.widthOffset << " " << c.leftPoints;
}

INSTANTIATE_TEST_SUITE_P(Model, Margins,
                         ::testing::Values(MarginCase{600, 0, 12, 3},                           // (100 - 80) / 8 up
                                           MarginCase{600, 0, 0, 0}, MarginCase{600, 0, 9, 0},  // 75 - 80: none
                                           MarginCase{300, 0, 12, 2},                           // 50 - 40 = 10
                                           MarginCase{150, 0, 12, 1},                           // 25 - 20 = 5
                                           MarginCase{1200, 0, 12, 5},                          // 200 - 160 = 40
                                           MarginCase{600, 17, 12, 11},                         // 600 * 20 / 72 = 166
                                           MarginCase{600, -17, 12, 0},                         // halving toward zero
                                           MarginCase{600, 0, 4000000000u, 1 << 24}));

}  // namespace
