// The launcher's own forms of the CD reader: the vendor name and the model
// type of the first contained model.

#include "qv/welcomer/LauncherMedia.h"

#include "LauncherTestSupport.h"

using qv::Value;
using qv::welcomer::QVWLCCD;

namespace {

class LauncherCDTest : public LauncherMediaTest {};

TEST_F(LauncherCDTest, VendorName) {
    struct Case {
        const char* name;
        std::optional<Value> venderName;
        const char* expected;
    };
    const Case cases[] = {
        {"the maker", Value("Quorvel"), "Quorvel"},
        // Run together, which is no longer the maker's name.
        {"two words", Value("Quorvel Solutions"), "QuorvelSolutions"},
        {"blanks around", Value(" Quor vel "), "Quorvel"},
        {"missing", std::nullopt, ""},
        {"of the wrong kind", Value(1), ""},
        {"no folder name", Value("../x"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.venderName)
            media.commonInfo().set("VenderName", *c.venderName);
        else
            media.commonInfo().erase("VenderName");
        writeMedia();
        EXPECT_EQ(QVWLCCD::getVenderName(), c.expected);
    }
    media.removeItem(qvtest::media::kCommonInfo);
    EXPECT_EQ(QVWLCCD::getVenderName(), "");
}

TEST_F(LauncherCDTest, ModelTypeOfTheFirstModel) {
    qvtest::ModelSpec b;
    b.type = "PRT";
    qvtest::ModelSpec a;
    a.type = "FB_INK";
    media.addModel("B-2", b).addModel("a-1", a);
    writeMedia();
    Value cd = QVWLCCD::initWithCDInfo();
    // Sorted without regard to case: a-1 comes first.
    EXPECT_EQ(cd["contained models"], Value::array({"a-1", "B-2"}));
    EXPECT_EQ(cd["CD Model Type"], Value("FB_INK"));
    // The library's seven entries are all there as well.
    EXPECT_EQ(cd.size(), 8u);
    EXPECT_EQ(cd["bonjour service type for browsing"], Value("_pdl-datastream._tcp"));
}

TEST_F(LauncherCDTest, ModelTypeMissing) {
    // The first model has no "Type": no entry at all.
    qvtest::ModelSpec untyped;
    untyped.type = "";
    media.addModel("Alpha", untyped).addModel("Beta");
    writeMedia();
    Value cd = QVWLCCD::initWithCDInfo();
    EXPECT_FALSE(cd.contains("CD Model Type"));

    // A model the model list does not hold counts the same.
    media.cdInfo().set("ContainedModel", Value::dict({{"Unlisted", Value::dict()}}));
    writeMedia();
    EXPECT_FALSE(QVWLCCD::initWithCDInfo().contains("CD Model Type"));

    // No models, or no CD list: an empty text.
    media.cdInfo().set("ContainedModel", Value::dict());
    writeMedia();
    EXPECT_EQ(QVWLCCD::initWithCDInfo()["CD Model Type"], Value(""));
    media.removeItem(qvtest::media::kCDInfo);
    Value none = QVWLCCD::initWithCDInfo();
    EXPECT_EQ(none["CD Model Type"], Value(""));
    EXPECT_EQ(none["contained models"], Value::array());
}

TEST_F(LauncherCDTest, ModelListOffTheMediaIsNotRead) {
    media.addModel("Alpha");
    media.commonInfo().set("ModelInfo", "../ModelInfo.plist");
    writeMedia();
    EXPECT_FALSE(QVWLCCD::initWithCDInfo().contains("CD Model Type"));
}

}  // namespace
