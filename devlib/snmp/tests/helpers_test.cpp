// The property-list helpers: dictionaries, arrays, files, localized texts.

#include "qv/Bundle.h"
#include "qv/devlib/QVCFHelpers.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using qv::Value;

namespace {

TEST(DictHelpers, AddKeepsSetReplaces) {
    Value d = Value::dict();
    QVCFDictAddSInt32(&d, "n", 1);
    QVCFDictAddSInt32(&d, "n", 2);
    QVCFDictAddCString(&d, "s", "first");
    QVCFDictAddCString(&d, "s", "second");
    QVCFDictAddValue(&d, "v", Value(true));
    QVCFDictAddValue(&d, "v", Value(false));
    EXPECT_EQ(d, Value::dict({{"n", 1}, {"s", "first"}, {"v", true}}));
    QVCFDictSetSInt32(&d, "n", -5);
    QVCFDictSetCString(&d, "s", "second");
    QVCFDictSetValue(&d, "v", Value(false));
    QVCFDictSetBoolean(&d, "b", 7);
    QVCFDictSetCStringData(&d, "raw", "ab\x1b");
    EXPECT_EQ(d, Value::dict({{"n", -5}, {"s", "second"}, {"v", false}, {"b", true}, {"raw", Value::data("ab\x1b")}}));
}

TEST(DictHelpers, MissingOrUnusableArgumentsDoNothing) {
    Value d = Value::dict({{"k", 1}});
    const Value before = d;
    QVCFDictSetSInt32(nullptr, "k", 2);
    QVCFDictSetSInt32(&d, nullptr, 2);
    QVCFDictSetSInt32(&d, "\xff\xfe", 2);  // not UTF-8
    QVCFDictSetCString(&d, "k", nullptr);
    QVCFDictSetCString(&d, "k", "\xc3");  // a text that is not UTF-8
    QVCFDictSetValue(&d, "k", Value());
    Value notDict = Value::array();
    QVCFDictSetSInt32(&notDict, "k", 2);
    EXPECT_EQ(d, before);
    EXPECT_EQ(notDict, Value::array());
    EXPECT_EQ(QVCFDictGetValue(&d, "\xff"), nullptr);
    EXPECT_EQ(QVCFDictGetValue(nullptr, "k"), nullptr);
}

TEST(DictHelpers, Getters) {
    const Value d = Value::dict(
        {{"i", 42}, {"neg", -3}, {"big", std::int64_t{1} << 40}, {"dbl", 2.9}, {"s", "12"}, {"t", true}, {"f", false}});
    const struct {
        const char* key;
        std::int32_t number;
    } numbers[] = {{"i", 42}, {"neg", -3}, {"big", 0}, {"dbl", 2}, {"s", 0}, {"t", 0}, {"missing", 0}};
    for (const auto& c : numbers) {
        EXPECT_EQ(QVCFDictGetInt(&d, c.key), c.number) << c.key;
        EXPECT_EQ(QVCFDictGetSInt32(&d, c.key), c.number) << c.key;
    }
    EXPECT_TRUE(QVCFDictGetBoolean(&d, "t"));
    EXPECT_FALSE(QVCFDictGetBoolean(&d, "f"));
    EXPECT_FALSE(QVCFDictGetBoolean(&d, "i"));
    EXPECT_EQ(QVCFDictGetBool(&d, "t"), 1);
    EXPECT_EQ(QVCFDictGetBool(&d, "missing"), 0);
    ASSERT_NE(QVCFDictGetValue(&d, "s"), nullptr);
    EXPECT_EQ(*QVCFDictGetValue(&d, "s"), Value("12"));
}

TEST(DictHelpers, MergeReplacesEqualKeys) {
    Value dst = Value::dict({{"a", 1}, {"b", 2}});
    const Value src = Value::dict({{"b", 20}, {"c", 30}});
    EXPECT_EQ(QVCFDictMerge(&dst, &src), 0);
    EXPECT_EQ(dst, Value::dict({{"a", 1}, {"b", 20}, {"c", 30}}));
    EXPECT_EQ(QVCFDictMerge(&dst, nullptr), 1);
}

TEST(ArrayHelpers, AppendUniqueAndRemoveFirst) {
    Value a = Value::array();
    QVCFArrayAppendUniqueCString(&a, "x");
    QVCFArrayAppendUniqueCString(&a, "x");
    QVCFArrayAppendUniqueValue(&a, Value(1));
    QVCFArrayAppendUniqueValue(&a, Value(1));
    EXPECT_EQ(a, Value::array({"x", 1}));

    Value twice = Value::array({"p", "q", "p"});
    QVCFArrayRemoveString(&twice, "p");
    EXPECT_EQ(twice, Value::array({"q", "p"}));
    QVCFArrayRemoveString(&twice, "P");  // exact comparison
    QVCFArrayRemoveString(&twice, "absent");
    EXPECT_EQ(twice, Value::array({"q", "p"}));
}

class PlistFileTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }
    qvtest::TempDir tmp_;
    std::filesystem::path dir_ = tmp_.path();
};

TEST_F(PlistFileTest, WritesXmlAndReadsItBack) {
    const Value list = Value::dict({{"name", "Büro"}, {"n", 3}, {"items", Value::array({true, "x"})}});
    const auto file = dir_ / "list.plist";
    ASSERT_EQ(QVCFWritePropertyListToURL(file, list), 0);
    std::ifstream in(file);
    const std::string xml((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(xml.find("<plist"), std::string::npos);
    std::optional<Value> back;
    EXPECT_EQ(QVCFReadPropertyListFromURL(&back, file), 0);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, list);
    // No stray temporary beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
}

TEST_F(PlistFileTest, ReadFailuresLeaveTheOutValueUnset) {
    std::optional<Value> out;
    EXPECT_EQ(QVCFReadPropertyListFromURL(&out, dir_ / "missing.plist"), 0);
    EXPECT_FALSE(out);
    std::ofstream(dir_ / "junk.plist") << "not a property list";
    EXPECT_EQ(QVCFReadPropertyListFromURL(&out, dir_ / "junk.plist"), 0);
    EXPECT_FALSE(out);
    // A folder opens but cannot be read: the read's own error.
    EXPECT_EQ(QVCFReadPropertyListFromURL(&out, dir_), EISDIR);
    EXPECT_FALSE(out);
}

TEST_F(PlistFileTest, OnlyRegularFilesAreReadAndAnExistingFileKeepsItsMode) {
    // A FIFO with no writer would block an open for reading for ever.
    const auto fifo = dir_ / "fifo.plist";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::optional<Value> out;
    EXPECT_EQ(QVCFReadPropertyListFromURL(&out, fifo), EINVAL);
    EXPECT_FALSE(out);

    // The same writer as every other list: a private file stays private.
    const auto file = dir_ / "private.plist";
    ASSERT_EQ(QVCFWritePropertyListToURL(file, Value::dict({{"k", 1}})), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(QVCFWritePropertyListToURL(file, Value::dict({{"k", 2}})), 0);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(QVCFReadPropertyListFromURL(&out, file), 0);
    EXPECT_EQ(out, Value::dict({{"k", 2}}));
}

TEST_F(PlistFileTest, WriteFailuresGiveTheError) {
    EXPECT_EQ(QVCFWritePropertyListToURL({}, Value::dict()), 1);
    EXPECT_EQ(QVCFWritePropertyListToURL(dir_ / "no" / "such" / "x.plist", Value::dict()), ENOENT);
    EXPECT_EQ(QVCFWritePropertyListToURL(dir_ / "none.plist", Value()), EINVAL);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "none.plist"));
}

TEST_F(PlistFileTest, LocalizedTextFromTheMainBundleOrTheKey) {
    const auto app = dir_ / "Tool.app";
    std::filesystem::create_directories(app / "Contents/Resources/en.lproj");
    std::ofstream(app / "Contents/Resources/en.lproj/Localizable.strings") << "\"Hello\" = \"Hello there\";\n";
    ::setenv("LANGUAGE", "en", 1);
    qv::Bundle::setMainBundlePathForTesting(app);
    EXPECT_EQ(QVCopyLocalizedStringForCString("Hello"), "Hello there");
    EXPECT_EQ(QVCopyLocalizedStringForCString("Unknown key"), "Unknown key");
    EXPECT_EQ(QVCopyLocalizedStringForCString(nullptr), std::nullopt);
    qv::Bundle::setMainBundlePathForTesting(std::nullopt);
}

}  // namespace
