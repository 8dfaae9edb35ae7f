#include "qv/Strings.h"

#include "TestSupport.h"

using qv::parseStrings;
using qv::StringTable;
using qvtest::utf16;

namespace {

struct Case {
    const char* name;
    std::string input;
    std::optional<StringTable> expected;  // nullopt: must be rejected
};

}  // namespace

TEST(StringsParse, TableOfCases) {
    const std::vector<Case> cases = {
        {"empty file", "", StringTable{}},
        {"only comments", "/* a */ // b\n  /* c\n d */", StringTable{}},
        {"one pair", "\"BTN_NEXT\" = \"Next\";", StringTable{{"BTN_NEXT", "Next"}}},
        {"comments between tokens", "/* head */\n\"a\" /* k */ = // v\n \"b\" /**/ ; // tail", StringTable{{"a", "b"}}},
        {"comment markers inside a string", "\"a\" = \"/* not */ // either\";",
         StringTable{{"a", "/* not */ // either"}}},
        {"escapes", R"("k" = "q\"b\\n\nt\tr\r'\'x\%";)", StringTable{{"k", "q\"b\\n\nt\tr\r''x%"}}},
        {"unicode escapes", R"("k" = "\U00e9\u65E5\U41";)",
         StringTable{{"k",
                      "\xC3\xA9\xE6\x97\xA5"
                      "A"}}},
        {"surrogate pair", R"("k" = "\UD83D\UDE00!";)", StringTable{{"k", "\xF0\x9F\x98\x80!"}}},
        {"raw newline in string", "\"k\" = \"two\nlines\";", StringTable{{"k", "two\nlines"}}},
        {"raw UTF-8", "\"\xE6\x97\xA5\" = \"\xC3\xA9\";", StringTable{{"\xE6\x97\xA5", "\xC3\xA9"}}},
        {"bare tokens", "WS0001 = Hello_World.2;\nkey=\"v\";", StringTable{{"WS0001", "Hello_World.2"}, {"key", "v"}}},
        {"bare token ends at comment", "a = b//c\n;", StringTable{{"a", "b"}}},
        {"key alone maps to itself", "\"Cancel\";", StringTable{{"Cancel", "Cancel"}}},
        {"later duplicate wins", "\"a\" = \"1\"; \"a\" = \"2\";", StringTable{{"a", "2"}}},
        {"empty key and value", "\"\" = \"\";", StringTable{{"", ""}}},
        {"UTF-8 BOM", "\xEF\xBB\xBF\"a\" = \"b\";", StringTable{{"a", "b"}}},
        {"UTF-16 LE", utf16(u"/* c */\n\"a\" = \"\u65E5\U0001F600\";", false),
         StringTable{{"a", "\xE6\x97\xA5\xF0\x9F\x98\x80"}}},
        {"UTF-16 BE", utf16(u"\"a\" = \"\u00E9\";", true), StringTable{{"a", "\xC3\xA9"}}},

        {"missing semicolon", "\"a\" = \"b\"", std::nullopt},
        {"missing semicolon before next pair", "\"a\" = \"b\" \"c\" = \"d\";", std::nullopt},
        {"missing value", "\"a\" = ;", std::nullopt},
        {"garbage", "\"a\" = \"b\"; #!", std::nullopt},
        {"unterminated string", "\"a\" = \"b;", std::nullopt},
        {"backslash at end", "\"a\" = \"b\\", std::nullopt},
        {"unterminated comment", "\"a\" = \"b\"; /* open", std::nullopt},
        {"empty unicode escape", R"("k" = "\Ux";)", std::nullopt},
        {"lone high surrogate", R"("k" = "\UD83Dx";)", std::nullopt},
        {"high surrogate then non-low", R"("k" = "\UD83D\U0041";)", std::nullopt},
        {"lone low surrogate", R"("k" = "\UDE00";)", std::nullopt},
        {"invalid UTF-8", "\"a\" = \"\xC3\";", std::nullopt},
        {"overlong UTF-8", "\"a\" = \"\xC0\xAF\";", std::nullopt},
        {"UTF-16 without BOM", std::string("\"\0a\0\"\0;\0", 8), std::nullopt},
        {"UTF-16 odd length", utf16(u"\"a\";", false) + "x", std::nullopt},
        {"UTF-16 lone surrogate", utf16(u"\"a\" = \"\xD800\";", false), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parseStrings(c.input), c.expected) << c.name;
}

TEST(StringsParse, PropertyListTables) {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>INST_TXT_MODEL</key><string>Model</string><key>e</key><string>\xC3\xA9</string>"
        "</dict></plist>";
    EXPECT_EQ(parseStrings(xml), (StringTable{{"INST_TXT_MODEL", "Model"}, {"e", "\xC3\xA9"}}));

    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "BTN_NEXT", plist_new_string("Weiter"));
    std::string binary = qvtest::plistToBinary(root);
    EXPECT_EQ(parseStrings(binary), (StringTable{{"BTN_NEXT", "Weiter"}}));

    EXPECT_FALSE(parseStrings("<plist><array><string>x</string></array></plist>")) << "not a dict";
    EXPECT_FALSE(parseStrings("<plist><dict><key>n</key><integer>1</integer></dict></plist>")) << "not strings";
    EXPECT_FALSE(parseStrings("<plist><dict><key>n</key>")) << "broken";
    // Held to UTF-8 as a text table is.
    EXPECT_FALSE(parseStrings("<plist><dict><key>k</key><string>\xBC</string></dict></plist>")) << "not UTF-8";
    EXPECT_FALSE(parseStrings("<plist><dict><key>\xC3</key><string>x</string></dict></plist>")) << "key not UTF-8";
}

TEST(StringsFile, ReadsFromDiskAndRejectsMissing) {
    qvtest::TempDir dir;
    auto path = dir / "Localizable.strings";
    qvtest::writeFile(path, utf16(u"\"BTN_NEXT\" = \"\u6B21\u3078\";", false));
    EXPECT_EQ(qv::readStringsFile(path), (StringTable{{"BTN_NEXT", "\xE6\xAC\xA1\xE3\x81\xB8"}}));
    EXPECT_FALSE(qv::readStringsFile(dir / "missing.strings"));
}
