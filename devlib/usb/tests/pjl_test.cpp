#include "qv/usb/QVPJLUtility.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace {

using qv::Value;

const std::string kSerialCommand = "@PJL DINQUIRE SERIALNUMPRN\r\n";

std::optional<std::string> serialFrom(const std::string& reply, std::size_t valueBuffer = 2048) {
    std::string value;
    if (qv::QVPJLUtilityCopyValueAfterPattern(reply, kSerialCommand, 29, valueBuffer, value) != 0) return std::nullopt;
    return value;
}

TEST(PJLValueAfterPattern, SerialNumberReplies) {
    struct Case {
        std::string reply;
        std::optional<std::string> value;
    } cases[] = {
        {kSerialCommand + "\"E12345678\"\r\n\f", "E12345678"},
        // Stale bytes before the echo do not matter.
        {"@PJL USTATUS DEVICE\r\nCODE=10001\r\n\f" + kSerialCommand + "\"E1\"\r\n\f", "E1"},
        // The value always starts one byte after the echo: an unquoted one loses its first character.
        {kSerialCommand + "E12345678\r\n\f", "12345678"},
        {kSerialCommand + "\"E123\n", "E123"},
        {kSerialCommand + "\"\"\r\n", ""},
        {kSerialCommand + "\"E12345678", std::nullopt},             // no line end
        {"@PJL DINQUIRE SERIALNUMPR\r\n\"E1\"\r\n", std::nullopt},  // no echo
        {kSerialCommand, std::nullopt},                             // nothing after the echo
        {std::string("\0\0", 2) + kSerialCommand + std::string("\"E\0X\"\r\n", 7), std::string("E\0X", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(serialFrom(c.reply), c.value) << c.reply;
    // The value and its terminating zero must fit the value buffer.
    EXPECT_EQ(serialFrom(kSerialCommand + "\"12345\"\r\n", 6), "12345");
    EXPECT_EQ(serialFrom(kSerialCommand + "\"123456\"\r\n", 6), std::nullopt);
}

TEST(PJLFindLineEnd, ValueEndsAtQuoteThenCRThenLF) {
    std::size_t lineEnd = 0, lineLength = 0, valueLength = 0;
    const std::string texts[] = {"ab\"cd\r\nx", "abcd\r\nx", "abcd\nx\"", "abc"};
    const std::size_t values[] = {2, 4, 4};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(qv::QVPJLUtilityFindLineEnd(texts[i].data(), texts[i].size(), &lineEnd, &lineLength, &valueLength),
                  0);
        EXPECT_EQ(valueLength, values[i]) << texts[i];
        EXPECT_EQ(lineLength, lineEnd + 1);
    }
    EXPECT_EQ(qv::QVPJLUtilityFindLineEnd(texts[3].data(), texts[3].size(), &lineEnd, &lineLength, &valueLength), 1);
    // Only `length` bytes are looked at.
    EXPECT_EQ(qv::QVPJLUtilityFindLineEnd(texts[1].data(), 5, &lineEnd, &lineLength, &valueLength), 1);
}

TEST(PJLSplitKeyValue, FirstEqualsAndOnePairOfQuotes) {
    std::string key, value;
    ASSERT_EQ(qv::QVPJLUtilitySplitKeyValue("Name=\"QV=1\"", key, value), 0);
    EXPECT_EQ(key, "Name");
    EXPECT_EQ(value, "QV=1");
    ASSERT_EQ(qv::QVPJLUtilitySplitKeyValue("A=\"\"x\"\"", key, value), 0);
    EXPECT_EQ(value, "\"x\"");
    EXPECT_EQ(qv::QVPJLUtilitySplitKeyValue("no equals", key, value), 1);
}

TEST(PJLAnswerBlocks, FirstLineToFurtherLines) {
    const Value d = qv::QVPJLUtilityCopyAnswerBlocks(
        "@PJL INFO CONFIG\r\nIN TRAYS [1 ENUMERATED]\r\n\tINTRAY1\r\n\f"
        "@PJL INQUIRE COUNT\r\n\"3\"\r\n\f"
        "\r\norphan\r\n\f"  // empty first line
        "@PJL ALONE\f");    // no further line
    ASSERT_TRUE(d.isDict());
    EXPECT_EQ(d.size(), 2u);
    ASSERT_EQ(d["@PJL INFO CONFIG"].size(), 2u);
    EXPECT_EQ(d["@PJL INFO CONFIG"].at(1).asString(), "\tINTRAY1");
    EXPECT_EQ(d["@PJL INQUIRE COUNT"].at(0).asString(), "\"3\"");
    EXPECT_TRUE(qv::QVPJLUtilityCopyAnswerBlocks("@PJL X\r\n\xff\r\n\f").isNone());
    EXPECT_TRUE(qv::QVPJLUtilityCopyAnswerBlocks("").isNone());
}

TEST(PJLKeyValueLines, KeysBeforeTheEqualsValuesUnquoted) {
    const Value d = qv::QVPJLUtilityCopyKeyValueLines(
        "@PJL INFO QVFIRMWARE\r\nSpec=\"QV-L1000\"\r\n\tMainFirm=\"1.02\"\r\n=lost\r\nOrder=A\"B\r\n\f");
    ASSERT_TRUE(d.isDict());
    EXPECT_EQ(d.size(), 3u);
    EXPECT_EQ(d.getString("Spec"), "QV-L1000");
    EXPECT_EQ(d.getString("MainFirm"), "1.02");
    EXPECT_EQ(d.getString("Order"), "A\"B");
    EXPECT_TRUE(qv::QVPJLUtilityCopyKeyValueLines("no pairs here\r\n").isNone());
    EXPECT_TRUE(qv::QVPJLUtilityCopyKeyValueLines("A=\xc3\r\n").isNone());
}

TEST(PJLQuotedParts, ExactlyOneQuotedPartInEveryString) {
    Value ok = qv::QVPJLUtilityCopyQuotedParts(Value::array({"\"3\"", "x \"a b\" y"}));
    ASSERT_EQ(ok.size(), 2u);
    EXPECT_EQ(ok.at(1).asString(), "a b");
    EXPECT_TRUE(qv::QVPJLUtilityCopyQuotedParts(Value::array({"\"3\"", "4"})).isNone());
    EXPECT_TRUE(qv::QVPJLUtilityCopyQuotedParts(Value::array({"\"a\"\"b\""})).isNone());
    EXPECT_EQ(qv::QVPJLUtilityIntValue("  -12x"), -12);
    EXPECT_EQ(qv::QVPJLUtilityIntValue("abc"), 0);
}

TEST(PJLDebugDumps, HexAndCharacterForms) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    const std::uint8_t bytes[] = {'A', 0x1b, 0};
    const std::uint16_t units[] = {0x41, 0, 0x1234};
    qv::QVPJLUtilityDebugCharData(bytes, 2, true, out);
    qv::QVPJLUtilityDebugCharData(bytes, 1, false, out);
    qv::QVPJLUtilityDebugWORDData(units, 3, true, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, size),
              "QVPJLUtilityDebugCharData(): Print Hex Data 2\n0x41, 0x1b, \n"
              "QVPJLUtilityDebugCharData(): Print Data\nA\n"
              "QVPJLUtilityDebugWORDData(): Print Hex Data 3\n0x41, 0x00, 0x1234, \n");
    std::free(text);
}

}  // namespace
