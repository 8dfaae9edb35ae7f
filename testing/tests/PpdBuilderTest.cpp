#include "qvtest/PpdBuilder.h"

#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <functional>

#include "TestFiles.h"

namespace qvtest {
namespace {

using testfiles::TempDir;

// Opens the builder's text with libcups; null when libcups refuses it.
struct Opened {
    ppd_file_t* ppd = nullptr;
    explicit Opened(const PpdBuilder& b) {
        if (b.writeTo(dir.file("t.ppd"))) ppd = ppdOpenFile(dir.file("t.ppd").c_str());
    }
    ~Opened() {
        if (ppd) ppdClose(ppd);
    }
    std::string attr(const char* name, const char* spec = nullptr) const {
        ppd_attr_t* a = ppdFindAttr(ppd, name, spec);
        return a && a->value ? a->value : "(none)";
    }
    TempDir dir;
};

TEST(PpdBuilder, DefaultHeaderOpensWithItsValues) {
    Opened o{PpdBuilder()};
    ASSERT_NE(o.ppd, nullptr) << PpdBuilder().text();
    EXPECT_EQ(o.attr("Manufacturer"), "Quorvel");
    EXPECT_STREQ(o.ppd->manufacturer, "Quorvel");
    EXPECT_STREQ(o.ppd->modelname, "Quorvel QL-1000");
    EXPECT_STREQ(o.ppd->nickname, "Quorvel QL-1000");
    EXPECT_EQ(o.attr("DefaultColorSpace"), "Gray");
    EXPECT_EQ(o.attr("APPrinterIconPath"), "(none)");
    EXPECT_EQ(o.attr("cupsModelNumber"), "(none)");
    EXPECT_EQ(o.ppd->model_number, 0);
    ASSERT_EQ(o.ppd->num_filters, 1);
    EXPECT_STREQ(o.ppd->filters[0], "application/vnd.cups-raster 0 RasterFilter");
    EXPECT_EQ(o.ppd->num_sizes, 0);
}

TEST(PpdBuilder, HeaderValuesSetAndLeftOut) {
    PpdBuilder b;
    b.manufacturer(std::nullopt)
        .modelName("Other 5")
        .modelNumber(12)
        .colorSpace(std::nullopt)
        .iconPath("/Library/Printers/Quorvel/Icons/QL.icns")
        .attribute("QVSecureCode", "ASCII")
        .attribute("cupsICCProfile", "/x.icc", "Gray..")
        .attribute("Manufacturer2", "");
    Opened o{b};
    ASSERT_NE(o.ppd, nullptr) << b.text();
    EXPECT_EQ(o.attr("Manufacturer"), "(none)");
    EXPECT_STREQ(o.ppd->modelname, "Other 5");
    EXPECT_EQ(o.ppd->model_number, 12);
    EXPECT_EQ(o.attr("DefaultColorSpace"), "(none)");
    EXPECT_EQ(o.attr("APPrinterIconPath"), "/Library/Printers/Quorvel/Icons/QL.icns");
    EXPECT_EQ(o.attr("QVSecureCode"), "ASCII");
    EXPECT_EQ(o.attr("cupsICCProfile", "Gray.."), "/x.icc");
    EXPECT_EQ(o.attr("Manufacturer2"), "");
}

TEST(PpdBuilder, PageSizesInOrderWithAreasAndDefault) {
    PpdBuilder b;
    b.pageSize({"Letter", 612, 792, {18, 36, 594, 756}, "US Letter"})
        .pageSize("A4", 595, 842)
        .pageSize("A6", 297.64, 419.53)
        .defaultPageSize("A4");
    Opened o{b};
    ASSERT_NE(o.ppd, nullptr) << b.text();
    ASSERT_EQ(o.ppd->num_sizes, 3);
    const ppd_size_t* s = o.ppd->sizes;
    EXPECT_STREQ(s[0].name, "Letter");
    EXPECT_FLOAT_EQ(s[0].width, 612);
    EXPECT_FLOAT_EQ(s[0].length, 792);
    EXPECT_FLOAT_EQ(s[0].left, 18);
    EXPECT_FLOAT_EQ(s[0].bottom, 36);
    EXPECT_FLOAT_EQ(s[0].right, 594);
    EXPECT_FLOAT_EQ(s[0].top, 756);
    EXPECT_STREQ(s[1].name, "A4");
    EXPECT_FLOAT_EQ(s[1].right, 595) << "no imageable area given: the whole page";
    EXPECT_STREQ(s[2].name, "A6");
    EXPECT_NEAR(s[2].width, 297.64, 0.01);
    for (const char* kw : {"PageSize", "PageRegion"}) {
        ppd_option_t* opt = ppdFindOption(o.ppd, kw);
        ASSERT_NE(opt, nullptr) << kw;
        EXPECT_STREQ(opt->defchoice, "A4");
        EXPECT_EQ(opt->num_choices, 3);
    }
    ppd_choice_t* letter = ppdFindChoice(ppdFindOption(o.ppd, "PageSize"), "Letter");
    ASSERT_NE(letter, nullptr);
    EXPECT_STREQ(letter->text, "US Letter");
    EXPECT_EQ(o.attr("DefaultPaperDimension"), "A4");
}

TEST(PpdBuilder, FirstSizeIsTheDefaultUnlessTold) {
    Opened o{PpdBuilder().pageSize("Legal", 612, 1008).pageSize("A4", 595, 842)};
    ASSERT_NE(o.ppd, nullptr);
    EXPECT_STREQ(ppdFindOption(o.ppd, "PageSize")->defchoice, "Legal");
}

TEST(PpdBuilder, OptionsWithChoicesDefaultsAndNone) {
    PpdOption res;
    res.keyword = "QVResolution";
    res.text = "Resolution";
    res.choices = {{"600dpi", "600 dpi", ""},
                   {"1200dpi", "HQ 1200 (600 dpi)", "<</HWResolution[600 600]>>setpagedevice"}};
    res.defaultChoice = "600dpi";
    PpdOption empty;
    empty.keyword = "QVEmpty";
    PpdBuilder b;
    b.option(res).pickOne("QVAvoidMailboxFull", {"ON", "OFF"}, "OFF").boolean("QVSkipBlank", true).option(empty);
    Opened o{b};
    ASSERT_NE(o.ppd, nullptr) << b.text();

    ppd_option_t* r = ppdFindOption(o.ppd, "QVResolution");
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->text, "Resolution");
    EXPECT_STREQ(r->defchoice, "600dpi");
    ASSERT_EQ(r->num_choices, 2);
    EXPECT_STREQ(ppdFindChoice(r, "1200dpi")->text, "HQ 1200 (600 dpi)");
    EXPECT_STREQ(ppdFindChoice(r, "1200dpi")->code, "<</HWResolution[600 600]>>setpagedevice");

    ppd_option_t* m = ppdFindOption(o.ppd, "qvavoidmailboxfull");
    ASSERT_NE(m, nullptr) << "libcups looks options up without regard to case";
    EXPECT_STREQ(m->defchoice, "OFF");
    EXPECT_EQ(m->ui, PPD_UI_PICKONE);

    ppd_option_t* s = ppdFindOption(o.ppd, "QVSkipBlank");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ui, PPD_UI_BOOLEAN);
    EXPECT_STREQ(s->defchoice, "True");
    EXPECT_EQ(s->num_choices, 2);

    ppd_option_t* e = ppdFindOption(o.ppd, "QVEmpty");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->num_choices, 0);
    EXPECT_STREQ(e->defchoice, "");
}

TEST(PpdBuilder, CustomOptionsWithAndWithoutParameters) {
    PpdBuilder b;
    b.pickOne("QVDensityAdjustment", {"0", "1"}, "0")
        .customOption("QVDensityAdjustment", {{"Density", 1, "int", -6, 6}})
        .customOption("QVSleepTime", {})
        .customOption("QVGamma", {{"Gamma", 1, "real", 0.5, 2.25}, {"Name", 2, "string", 1, 40}});
    Opened o{b};
    ASSERT_NE(o.ppd, nullptr) << b.text();

    ppd_coption_t* d = ppdFindCustomOption(o.ppd, "QVDensityAdjustment");
    ASSERT_NE(d, nullptr);
    ppd_cparam_t* p = ppdFindCustomParam(d, "Density");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, PPD_CUSTOM_INT);
    EXPECT_EQ(p->minimum.custom_int, -6);
    EXPECT_EQ(p->maximum.custom_int, 6);
    EXPECT_EQ(ppdFindCustomParam(d, "Time"), nullptr);
    EXPECT_STREQ(ppdFindOption(o.ppd, "QVDensityAdjustment")->defchoice, "0");

    ppd_coption_t* sleep = ppdFindCustomOption(o.ppd, "QVSleepTime");
    ASSERT_NE(sleep, nullptr);
    EXPECT_EQ(ppdFindCustomParam(sleep, "Time"), nullptr);

    ppd_coption_t* g = ppdFindCustomOption(o.ppd, "QVGamma");
    ASSERT_NE(g, nullptr);
    ppd_cparam_t* gamma = ppdFindCustomParam(g, "Gamma");
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->type, PPD_CUSTOM_REAL);
    EXPECT_FLOAT_EQ(gamma->maximum.custom_real, 2.25f);
    ppd_cparam_t* name = ppdFindCustomParam(g, "Name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->type, PPD_CUSTOM_STRING);
    EXPECT_EQ(name->maximum.custom_string, 40);

    EXPECT_EQ(ppdFindCustomOption(o.ppd, "QVMissing"), nullptr);
}

TEST(PpdBuilder, WriteToUnwritablePathFails) { EXPECT_FALSE(PpdBuilder().writeTo("/nonexistent-folder/x.ppd")); }

}  // namespace
}  // namespace qvtest
