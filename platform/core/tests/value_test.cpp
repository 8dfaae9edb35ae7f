#include "qv/Value.h"

#include "TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>

using qv::Date;
using qv::Value;
using qvtest::TempDir;

namespace {

// A value that uses every type, the integer extremes and text that needs
// escaping in XML.
Value sampleValue() {
    Value::Bytes allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(static_cast<std::uint8_t>(i));
    return Value::dict({
        {"bool true", true},
        {"bool false", false},
        {"negative", -42},
        {"int min", std::numeric_limits<std::int64_t>::min()},
        {"int max", std::numeric_limits<std::int64_t>::max()},
        {"zero", 0},
        {"double", -1234.5678},
        {"text", "a<b>&\"c\" 'd' \xC3\xA9\xE6\x97\xA5"},
        {"empty text", ""},
        {"data", Value(allBytes)},
        {"date", Date{-86400.0}},
        {"empty array", Value::array()},
        {"empty dict", Value::dict()},
        {"nested", Value::dict({{"list", Value::array({1, "two", Value::array({3.5})})},
                                {"inner", Value::dict({{"deep", Value::dict({{"k", "v"}})}})}})},
    });
}

}  // namespace

TEST(ValueAccess, TypedAccessorsFallBackOnOtherTypes) {
    Value i(7), s("x"), none;
    EXPECT_EQ(i.asInt(), 7);
    EXPECT_EQ(i.asString("fb"), "fb");
    EXPECT_FALSE(i.asBool());
    EXPECT_DOUBLE_EQ(i.asDouble(), 7.0);  // integers widen
    EXPECT_EQ(Value(2.5).asInt(9), 9);    // doubles do not narrow
    EXPECT_EQ(s.asInt(-1), -1);
    EXPECT_TRUE(s.asArray().empty());
    EXPECT_TRUE(s.asDict().empty());
    EXPECT_TRUE(none.asData().empty());
    EXPECT_EQ(none.asDate(Date{5}), Date{5});
    EXPECT_EQ(Value(static_cast<const char*>(nullptr)).type(), Value::Type::None);
}

TEST(ValueAccess, DictLookups) {
    Value v = Value::dict({{"name", "Q"},
                           {"count", 3},
                           {"on", true},
                           {"sub", Value::dict({{"k", "deep"}})},
                           {"list", Value::array({"a", "b"})}});
    EXPECT_EQ(v.getString("name"), "Q");
    EXPECT_EQ(v.getString("count", "no"), "no");
    EXPECT_EQ(v.getInt("count"), 3);
    EXPECT_TRUE(v.getBool("on"));
    EXPECT_EQ(v["sub"]["k"].asString(), "deep");
    EXPECT_TRUE(v["missing"]["k"].isNone());
    EXPECT_EQ(v.getArray("list").size(), 2u);
    EXPECT_EQ(v["list"].at(1).asString(), "b");
    EXPECT_TRUE(v["list"].at(2).isNone());
    EXPECT_EQ(v.getDict("sub").size(), 1u);
    EXPECT_TRUE(v.contains("on"));
    EXPECT_FALSE(v.contains("off"));
    EXPECT_EQ(Value(3).find("x"), nullptr);
}

TEST(ValueAccess, MutationTurnsNoneIntoContainerButNotOtherTypes) {
    Value d;
    EXPECT_TRUE(d.set("a", 1));
    EXPECT_TRUE(d.set("a", 2));
    EXPECT_EQ(d, Value::dict({{"a", 2}}));
    EXPECT_TRUE(d.erase("a"));
    EXPECT_FALSE(d.erase("a"));

    Value a;
    EXPECT_TRUE(a.append("x"));
    EXPECT_EQ(a, Value::array({"x"}));

    Value s("text");
    EXPECT_FALSE(s.set("a", 1));
    EXPECT_FALSE(s.append(1));
    EXPECT_EQ(s.mutableDict(), nullptr);
    EXPECT_EQ(s, Value("text"));
}

TEST(ValueAccess, EqualityKeepsTypesApart) {
    EXPECT_NE(Value(1), Value(1.0));
    EXPECT_NE(Value(true), Value(1));
    EXPECT_NE(Value("1"), Value(1));
    EXPECT_NE(Value::data("ab"), Value("ab"));
    EXPECT_NE(Value(), Value(false));
    EXPECT_EQ(sampleValue(), sampleValue());
}

TEST(ValueDate, ReferenceDateIsUnix978307200) {
    using namespace std::chrono;
    system_clock::time_point ref{seconds{978307200}};
    EXPECT_DOUBLE_EQ(Date::fromSystemTime(ref).secondsSince2001, 0.0);
    EXPECT_DOUBLE_EQ(Date::fromSystemTime(ref + milliseconds(1500)).secondsSince2001, 1.5);
    EXPECT_EQ(Date{-60.0}.toSystemTime(), ref - seconds(60));
}

TEST(ValuePlist, XmlRoundTrip) {
    Value v = sampleValue();
    auto xml = v.toXmlPlist();
    ASSERT_TRUE(xml);
    auto back = Value::fromPlistData(*xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, v);
    EXPECT_EQ(back->getInt("negative"), -42);
    EXPECT_EQ(back->getInt("int min"), std::numeric_limits<std::int64_t>::min());
}

TEST(ValuePlist, ScalarRootsRoundTrip) {
    for (const Value& v : {Value(-1), Value("only"), Value(false), Value::array({Value::array()})}) {
        auto xml = v.toXmlPlist();
        ASSERT_TRUE(xml);
        EXPECT_EQ(Value::fromPlistData(*xml), v);
    }
}

TEST(ValuePlist, ReadsHandWrittenXml) {
    const std::string xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<plist version=\"1.0\"><dict>"
        "<key>i</key><integer>-7</integer>"
        "<key>r</key><real>0.25</real>"
        "<key>t</key><true/>"
        "<key>d</key><data>AAEC/w==</data>"
        "<key>when</key><date>2001-01-01T00:01:00Z</date>"
        "<key>a</key><array><string>x</string></array>"
        "</dict></plist>";
    auto v = Value::fromPlistData(xml);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value::dict({{"i", -7},
                               {"r", 0.25},
                               {"t", true},
                               {"d", Value(Value::Bytes{0, 1, 2, 255})},
                               {"when", Date{60}},
                               {"a", Value::array({"x"})}}));
}

TEST(ValuePlist, ReadsBinaryMadeByLibplist) {
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "neg", plist_new_uint(static_cast<uint64_t>(-5)));
    plist_dict_set_item(root, "when", plist_new_date(-100, 500000));  // fractions survive in binary
    plist_dict_set_item(root, "bytes", plist_new_data("\0\1", 2));
    plist_t arr = plist_new_array();
    plist_array_append_item(arr, plist_new_string("\xE6\x97\xA5"));
    plist_array_append_item(arr, plist_new_bool(1));
    plist_dict_set_item(root, "list", arr);
    std::string bin = qvtest::plistToBinary(root);
    ASSERT_TRUE(bin.starts_with("bplist"));

    auto v = Value::fromPlistData(bin);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, Value::dict({{"neg", -5},
                               {"when", Date{-99.5}},
                               {"bytes", Value::data(std::string_view("\0\1", 2))},
                               {"list", Value::array({"\xE6\x97\xA5", true})}}));
}

TEST(ValuePlist, BinaryRoundTripOfOurXml) {
    Value v = sampleValue();
    auto xml = v.toXmlPlist();
    ASSERT_TRUE(xml);
    plist_t root = nullptr;
    plist_from_xml(xml->data(), static_cast<uint32_t>(xml->size()), &root);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Value::fromPlistData(qvtest::plistToBinary(root)), v);
}

TEST(ValuePlist, MalformedInputIsRejected) {
    std::string bin;
    {
        plist_t root = plist_new_dict();
        plist_dict_set_item(root, "k", plist_new_string("some value long enough"));
        bin = qvtest::plistToBinary(root);
    }
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"text", "hello world"},
        {"unclosed string", "<plist><dict><key>a</key><string>x</dict></plist>"},
        {"truncated xml", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key>"},
        {"magic only", "bplist00"},
        {"truncated binary", bin.substr(0, bin.size() / 2)},
        {"binary trailer missing", bin.substr(0, bin.size() - 8)},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(Value::fromPlistData(bytes)) << name;
}

namespace {

void appendBigEndian(std::string& out, std::uint64_t v, unsigned width) {
    for (unsigned i = width; i-- > 0;) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// An array object of a binary plist holding the objects numbered `refs`.
std::string binaryArray(const std::vector<std::uint64_t>& refs, unsigned refSize) {
    std::string o;
    if (refs.size() < 15) {
        o += static_cast<char>(0xA0 | refs.size());
    } else {
        o += '\xAF';
        o += '\x13';  // the count follows as an 8-byte integer
        appendBigEndian(o, refs.size(), 8);
    }
    for (std::uint64_t r : refs) appendBigEndian(o, r, refSize);
    return o;
}

// A binary plist made by hand from its objects (marker and contents each),
// object 0 the root: libplist's writer recurses and cannot make the deep
// ones.
std::string binaryPlist(const std::vector<std::string>& objects, unsigned refSize) {
    std::string out = "bplist00";
    std::vector<std::uint64_t> offsets;
    for (const auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    const std::uint64_t table = out.size();
    for (std::uint64_t off : offsets) appendBigEndian(out, off, 8);
    out.append(6, '\0');
    out += static_cast<char>(8);
    out += static_cast<char>(refSize);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// `depth` arrays, each holding the next; the innermost holds `leaf` when given.
std::string nestedBinary(std::size_t depth, bool leaf = false) {
    std::vector<std::string> objects;
    for (std::size_t i = 0; i + 1 < depth; ++i) objects.push_back(binaryArray({i + 1}, 4));
    objects.push_back(leaf ? binaryArray({depth}, 4) : binaryArray({}, 4));
    if (leaf) objects.push_back("\x09");  // true
    return binaryPlist(objects, 4);
}

std::string nestedXml(std::size_t depth, std::string_view open = "<array>", std::string_view close = "</array>") {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    for (std::size_t i = 0; i < depth; ++i) xml += open;
    xml += "<true/>";
    for (std::size_t i = 0; i < depth; ++i) xml += close;
    return xml + "</plist>";
}

}  // namespace

// libplist parses binary plists and frees every plist recursively: deep
// nesting must be refused before it sees the bytes, or the stack overflows.
TEST(ValuePlist, NestingIsBoundedBeforeTheBytesAreParsed) {
    const std::size_t limit = Value::kMaxPlistNesting;
    struct Case {
        const char* what;
        std::string bytes;
        bool accepted;
    };
    std::string dictXml = nestedXml(limit + 1, "<dict><key>k</key>", "</dict>");
    std::vector<std::uint64_t> manyRefs(1000, 1);
    const std::vector<std::string> sharedLeaf = {binaryArray(manyRefs, 2), "\x56shared"};  // a 6-letter text
    // Each array holds the next one twice: 40 objects, 2^40 nodes for libplist.
    std::vector<std::string> bomb;
    for (std::uint64_t i = 0; i < 40; ++i) bomb.push_back(binaryArray({i + 1, i + 1}, 1));
    bomb.push_back("\x09");
    // 2^17 objects from some 200 bytes: slow to build, no real list.
    std::vector<std::string> smallBomb;
    for (std::uint64_t i = 0; i < 16; ++i) smallBomb.push_back(binaryArray({i + 1, i + 1}, 1));
    smallBomb.push_back("\x09");
    const std::vector<Case> cases = {
        {"xml at the limit", nestedXml(limit), true},
        {"xml one deeper", nestedXml(limit + 1), false},
        {"xml dicts one deeper", dictXml, false},
        {"xml of 200000 arrays", nestedXml(200000), false},
        {"xml of 200000 unclosed arrays",
         "<plist>" +
             [] {
                 std::string s;
                 for (int i = 0; i < 200000; ++i) s += "<array>";
                 return s;
             }(),
         false},
        {"xml deep only inside a comment", "<plist><array><!--" + nestedXml(1000) + "--></array></plist>", true},
        {"xml deep only inside a string", "<plist><string><![CDATA[" + nestedXml(1000) + "]]></string></plist>", true},
        {"xml of many empty arrays side by side",
         "<plist><array>" +
             [] {
                 std::string s;
                 for (int i = 0; i < 5000; ++i) s += "<array/>";
                 return s;
             }() +
             "</array></plist>",
         true},
        {"binary at the limit", nestedBinary(limit, true), true},
        {"binary one deeper", nestedBinary(limit + 1), false},
        {"binary of 100000 arrays", nestedBinary(100000), false},
        {"binary naming one object a thousand times", binaryPlist(sharedLeaf, 2), true},
        {"binary expanding to 2^40 objects", binaryPlist(bomb, 1), false},
        {"binary expanding to 2^17 objects", binaryPlist(smallBomb, 1), false},
        {"binary array holding itself", binaryPlist({binaryArray({0}, 1)}, 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Value::fromPlistData(c.bytes).has_value(), c.accepted);
    }
    // What is accepted is read whole.
    auto deep = Value::fromPlistData(nestedBinary(limit, true));
    ASSERT_TRUE(deep);
    const Value* v = &*deep;
    for (std::size_t i = 0; i < limit; ++i) v = &v->at(0);
    EXPECT_EQ(*v, Value(true));
    EXPECT_EQ(Value::fromPlistData(binaryPlist(sharedLeaf, 2))->size(), 1000u);
}

// libplist 2.2 aborts the process on a dict key holding a NUL.
TEST(ValuePlist, KeysHoldingANulAreRefused) {
    using namespace std::string_literals;
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"binary, one-byte text", binaryPlist({"\xD1\x01\x02"s,
                                               "\x53"
                                               "a\0b"s,
                                               "\x09"s},
                                              1)},
        {"binary, UTF-16 text", binaryPlist({"\xD1\x01\x02"s, "\x62\0a\0\0"s, "\x09"s}, 1)},
        {"xml, in CDATA", "<plist><dict><key><![CDATA[a\0b]]></key><true/></dict></plist>"s},
        {"xml, as it is", "<plist><dict><key>a\0b</key><true/></dict></plist>"s},
    };
    for (const auto& [what, bytes] : cases) EXPECT_FALSE(Value::fromPlistData(bytes)) << what;
    // The same keys without the NUL read.
    EXPECT_EQ(Value::fromPlistData(binaryPlist({"\xD1\x01\x02"s,
                                                "\x52"
                                                "ab"s,
                                                "\x09"s},
                                               1)),
              Value::dict({{"ab", true}}));
}

TEST(ValuePlist, OversizedInputIsRefused) {
    std::string big(Value::kMaxPlistBytes + 1, ' ');
    EXPECT_FALSE(Value::fromPlistData(big));
}

TEST(ValuePlist, UnrepresentableValuesAreNotWritten) {
    const std::vector<std::pair<const char*, Value>> cases = {
        {"none root", Value()},
        {"none in dict", Value::dict({{"a", Value()}})},
        {"none in array", Value::array({1, Value()})},
        {"NUL in string", Value(std::string("a\0b", 3))},
        {"NUL in key", Value::dict({{std::string("a\0b", 3), 1}})},
        {"date beyond 2069", Value(Date{3e9})},
    };
    for (const auto& [name, v] : cases) EXPECT_FALSE(v.toXmlPlist()) << name;
}

TEST(ValueFile, WriteThenReadLeavesNoTempFile) {
    TempDir dir;
    auto path = dir / "com.example.test.plist";
    ASSERT_TRUE(Value::writePlistFile(path, sampleValue()));
    EXPECT_EQ(Value::readPlistFile(path), sampleValue());
    ASSERT_TRUE(Value::writePlistFile(path, Value::dict({{"second", 2}})));
    EXPECT_EQ(Value::readPlistFile(path), Value::dict({{"second", 2}}));
    EXPECT_EQ(qvtest::listDir(dir.path()), std::vector<std::string>{"com.example.test.plist"});
}

TEST(ValueFile, OverwriteKeepsMode) {
    TempDir dir;
    auto path = dir / "p.plist";
    ASSERT_TRUE(Value::writePlistFile(path, Value(1)));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(Value::writePlistFile(path, Value(2)));
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ValueFile, FailedWriteLeavesOldFileAndNoTemp) {
    TempDir dir;
    // Renaming onto a non-empty folder fails after the temp file is written.
    auto blocker = dir / "taken.plist";
    std::filesystem::create_directories(blocker / "child");
    EXPECT_FALSE(Value::writePlistFile(blocker, Value(1)));
    EXPECT_EQ(qvtest::listDir(dir.path()), std::vector<std::string>{"taken.plist"});

    EXPECT_FALSE(Value::writePlistFile(dir / "no such folder" / "x.plist", Value(1)));
    auto path = dir / "keep.plist";
    ASSERT_TRUE(Value::writePlistFile(path, Value("old")));
    EXPECT_FALSE(Value::writePlistFile(path, Value()));
    EXPECT_EQ(Value::readPlistFile(path), Value("old"));
}

TEST(ValueFile, SymlinkIsReplacedNotWrittenThrough) {
    TempDir dir;
    auto target = dir / "target.plist";
    ASSERT_TRUE(Value::writePlistFile(target, Value("target")));
    auto link = dir / "link.plist";
    std::filesystem::create_symlink(target, link);
    ASSERT_TRUE(Value::writePlistFile(link, Value("new")));
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Value::readPlistFile(target), Value("target"));
    EXPECT_EQ(Value::readPlistFile(link), Value("new"));
}

TEST(ValueFile, OpenReaderKeepsTheWholeOldFile) {
    // A write in place (truncate, then write) would change what a reader
    // that opened the file earlier sees; a replaced file does not.
    TempDir dir;
    auto path = dir / "busy.plist";
    ASSERT_TRUE(Value::writePlistFile(path, Value::dict({{"which", "old"}})));
    const std::string oldBytes = qvtest::readFile(path);
    std::ifstream reader(path, std::ios::binary);
    ASSERT_TRUE(reader);

    ASSERT_TRUE(Value::writePlistFile(path, Value::dict({{"which", "new"}, {"more", "bytes than before"}})));
    std::ostringstream seen;
    seen << reader.rdbuf();
    EXPECT_EQ(seen.str(), oldBytes);
    EXPECT_EQ(Value::readPlistFile(path)->getString("which"), "new");
}

TEST(ValueFile, UnreadableFilesGiveNullopt) {
    TempDir dir;
    EXPECT_FALSE(Value::readPlistFile(dir / "missing.plist"));
    EXPECT_FALSE(Value::readPlistFile(dir.path()));
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Value::readPlistFile(fifo));  // must not block
    auto huge = dir / "huge.plist";
    qvtest::writeFile(huge, "");
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(Value::kMaxPlistBytes + 1)), 0);
    EXPECT_FALSE(Value::readPlistFile(huge));
}

TEST(ValueFile, EachReaderCapsTheSizeAndSaysWhyAFileWasRefused) {
    TempDir dir;
    const auto path = dir / "list.plist";
    ASSERT_TRUE(Value::writePlistFile(path, Value::dict({{"k", std::string(1000, 'x')}})));
    const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
    auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::filesystem::path file;
        std::size_t maxBytes;
        bool read;
        int error;
    };
    const std::vector<Case> cases = {
        {"within the cap", path, size, true, 0},
        {"one byte over the cap", path, size - 1, false, EFBIG},
        {"missing", dir / "missing.plist", size, false, 0},
        {"a folder", dir.path(), size, false, EISDIR},
        {"a FIFO", fifo, size, false, EINVAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int error = -1;
        EXPECT_EQ(Value::readPlistFile(c.file, c.maxBytes, &error).has_value(), c.read);
        EXPECT_EQ(error, c.error);
    }
    int error = -1;
    EXPECT_FALSE(Value::writePlistFile(dir / "none.plist", Value(), &error));
    EXPECT_EQ(error, EINVAL);
    EXPECT_FALSE(Value::writePlistFile(dir / "no folder" / "x.plist", Value(1), &error));
    EXPECT_EQ(error, ENOENT);
}
