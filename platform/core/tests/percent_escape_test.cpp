#include "qv/PercentEscape.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(PercentEscape, Utf8IsCheckedStrictly) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ASCII", true},
        {"\xC3\xA9", true},           // é
        {"\xE2\x82\xAC", true},       // €
        {"\xF0\x9F\x96\xA8", true},   // U+1F5A8
        {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF, the last one
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong in three bytes
        {"\xF0\x80\x80\xAF", false},  // overlong in four bytes
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xC3", false},              // cut short at the end
        {"\xE2\x82", false},
        {"\xC3(", false},                 // no continuation byte
        {"\x80", false},                  // a lone continuation byte
        {"\xF8\x88\x80\x80\x80", false},  // five-byte form
        {std::string("a\0b", 3), true},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::isValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

bool lettersOnly(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

TEST(PercentEscape, EscapesWhatTheCallerDoesNotKeepInUpperCaseHex) {
    EXPECT_EQ(qv::percentEscape("", &lettersOnly), "");
    EXPECT_EQ(qv::percentEscape("Ab", &lettersOnly), "Ab");
    EXPECT_EQ(qv::percentEscape("a b/%", &lettersOnly), "a%20b%2F%25");
    EXPECT_EQ(qv::percentEscape(std::string("\0\xFF\xC3\xA9", 4), &lettersOnly), "%00%FF%C3%A9");
}

TEST(PercentEscape, UnescapingRefusesBrokenEscapesAndBytesThatAreNotUtf8) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"", ""},
        {"no escapes", "no escapes"},
        {"a%20b", "a b"},
        {"%2f%2F", "//"},  // either case of hex digit
        {"%C3%A9", "\xC3\xA9"},
        {"%25", "%"},
        {"end%", std::nullopt},
        {"end%2", std::nullopt},
        {"%G0", std::nullopt},
        {"%0G", std::nullopt},
        {"%C3", std::nullopt},     // half a character
        {"%C0%AF", std::nullopt},  // overlong
        {"%ED%A0%80", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::percentUnescape(c.text), c.decoded) << c.text;
}

TEST(PercentEscape, WhatIsEscapedComesBackUnchanged) {
    for (const std::string text : {"", "Quorvel QV-L1000 [Office]", "50% off/#1?", "caf\xC3\xA9 \xE2\x82\xAC"})
        EXPECT_EQ(qv::percentUnescape(qv::percentEscape(text, &lettersOnly)), text) << text;
}

}  // namespace
