#include "qv/usb/QVDeviceID.h"
#include "qv/usb/QVUSBDescriptor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::Value;

std::vector<std::uint8_t> reply(const std::string& text, std::size_t declared) {
    std::vector<std::uint8_t> r(text.size() + 2);
    r[0] = static_cast<std::uint8_t>(declared >> 8);
    r[1] = static_cast<std::uint8_t>(declared);
    std::copy(text.begin(), text.end(), r.begin() + 2);
    return r;
}

TEST(DeviceIDReply, TextEndsAtItsOwnLengthAndAtTheBytesReceived) {
    const std::string id = "MFG:Quorvel;MDL:QV-L1000;";
    auto r = reply(id + "garbage after the end", id.size() + 2);
    EXPECT_EQ(qv::QVDeviceIDTextFromReply(r.data(), r.size()), id);
    // A length that claims more than came is cut at what came.
    r = reply(id, 1000);
    EXPECT_EQ(qv::QVDeviceIDTextFromReply(r.data(), r.size()), id);
    EXPECT_EQ(qv::QVDeviceIDReplyLength(r.data(), r.size()), 1000u);
    // Lengths below 2, and replies shorter than the length bytes, give none.
    for (std::size_t declared : {0u, 1u}) {
        r = reply(id, declared);
        EXPECT_EQ(qv::QVDeviceIDTextFromReply(r.data(), r.size()), std::nullopt) << declared;
    }
    r = reply("", 2);
    EXPECT_EQ(qv::QVDeviceIDTextFromReply(r.data(), r.size()), "");
    EXPECT_EQ(qv::QVDeviceIDTextFromReply(r.data(), 1), std::nullopt);
    EXPECT_EQ(qv::QVDeviceIDTextFromReply(nullptr, 0), std::nullopt);
}

TEST(DeviceIDCopyValue, KeyThenLongKeyAnyCaseBlanksSkippedToTheSemicolon) {
    struct Case {
        const char* text;
        const char* key;
        const char* longKey;
        std::optional<std::string> value;
    } cases[] = {
        {"MFG:Quorvel;CMD:PJL,PCL;MDL:QV L1000 Series;", "MDL:", "MODEL:", "QV L1000 Series"},
        {"MFG:Quorvel;CMD:PJL,PCL;MDL:QV L1000 Series;", "MFG:", "MANUFACTURER:", "Quorvel"},
        {"mfg:  Quorvel  ;mdl:x", "MFG:", "MANUFACTURER:", "Quorvel  "},          // trailing blanks kept
        {"MANUFACTURER:Quorvel;MODEL:QV-L1000", "MDL:", "MODEL:", "QV-L1000"},    // last value, no ";"
        {"MFG:Quorvel;MANUFACTURER:Other;", "MFG:", "MANUFACTURER:", "Quorvel"},  // the key wins
        {"SN:123;SERN:456;", "SERN:", "SN:", "456"},
        {"MFG:;MDL:x;", "MFG:", "MANUFACTURER:", ""},
        {"MFG:Quorvel;", "SERN:", "SN:", std::nullopt},
        {"", "MDL:", "MODEL:", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(qv::QVDeviceIDCopyValue(c.text, c.key, c.longKey), c.value) << c.text;
}

TEST(DeviceIDIsValid, NeedsACommandSetModelOrManufacturerKey) {
    EXPECT_TRUE(qv::QVDeviceIDIsValid("CMD:;"));
    EXPECT_TRUE(qv::QVDeviceIDIsValid("model:X"));
    EXPECT_TRUE(qv::QVDeviceIDIsValid("CLS:PRINTER;Manufacturer:Q;"));
    EXPECT_FALSE(qv::QVDeviceIDIsValid("CLS:PRINTER;DES:A printer;"));
    EXPECT_FALSE(qv::QVDeviceIDIsValid(""));
}

TEST(DeviceIDValueRange, SkipsBlanksAndStopsAtTheDelimiter) {
    auto r = qv::QVDeviceIDValueRange("A:  b c,d", ',', 2);
    EXPECT_EQ(r.start, 4);
    EXPECT_EQ(r.length, 3u);
    r = qv::QVDeviceIDValueRange("A:xyz", ',', 2);
    EXPECT_EQ(r.start, 2);
    EXPECT_EQ(r.length, 3u);
    EXPECT_EQ(qv::QVDeviceIDValueRange("ab", ',', 5).start, -1);
}

TEST(DeviceIDFindListValue, FirstEntryHoldingAnItem) {
    const std::string list = "PCL, PJL Extended,PostScript";
    // Items of the CMD value, in turn; the first that an entry holds wins.
    auto hit = qv::QVDeviceIDFindListValue(list, "CMD:XL, pjl,PCL;", "CMD:", "COMMAND SET:");
    EXPECT_EQ(hit.start, 5);
    EXPECT_EQ(hit.length, list.size() - 5);
    hit = qv::QVDeviceIDFindListValue(list, "CMD:Script;", "CMD:", "COMMAND SET:");
    EXPECT_EQ(hit.start, 18);
    hit = qv::QVDeviceIDFindListValue(list, "CMD:XL;", "CMD:", "COMMAND SET:");
    EXPECT_EQ(hit.start, -1);
    EXPECT_EQ(hit.length, 0u);
    // Under the long key an item must fill the rest of the list from an entry's start.
    hit = qv::QVDeviceIDFindListValue(list, "COMMAND SET:postscript;", "CMD:", "COMMAND SET:");
    EXPECT_EQ(hit.start, 18);
    hit = qv::QVDeviceIDFindListValue(list, "COMMAND SET:PJL;", "CMD:", "COMMAND SET:");
    EXPECT_EQ(hit.start, -1);
    // No key at all, or only empty items: no hit.
    EXPECT_EQ(qv::QVDeviceIDFindListValue(list, "MDL:x;", "CMD:", "COMMAND SET:").start, -1);
    EXPECT_EQ(qv::QVDeviceIDFindListValue(list, "CMD:, ;", "CMD:", "COMMAND SET:").start, -1);
}

TEST(DeviceIDWatcherValue, ExactCaseUpToQuoteOrSemicolonWithin255) {
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MFG:Quorvel;CMD:PJL;MDL:QV L1000;", "MDL:"), "QV L1000");
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MFG:Quo\"rvel;", "MFG:"), "Quo");
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("mfg:Quorvel;", "MFG:"), std::nullopt);
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MANUFACTURER:Quorvel;", "MFG:"), std::nullopt);
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MFG:Quorvel", "MFG:"), std::nullopt);  // no end
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MDL:" + std::string(255, 'x') + ";", "MDL:"), std::string(255, 'x'));
    EXPECT_EQ(qv::QVDeviceIDCopyWatcherValue("MDL:" + std::string(256, 'x') + ";", "MDL:"), std::nullopt);
}

TEST(DeviceIDDictionary, PiecesWithAKeyValueSeparatorOnly) {
    const Value d =
        qv::QVDeviceIDDictionaryWithString("MFG:Quorvel;CMD:PJL,PCL;junk;MDL:QV L1000:extra;CLS:;", ';', ':');
    EXPECT_EQ(d.size(), 4u);
    EXPECT_EQ(d.getString("MFG"), "Quorvel");
    EXPECT_EQ(d.getString("CMD"), "PJL,PCL");
    EXPECT_EQ(d.getString("MDL"), "QV L1000");
    EXPECT_TRUE(d.contains("CLS"));
    EXPECT_FALSE(d.contains("junk"));
}

std::vector<std::uint8_t> stringDescriptor(const std::u16string& s, std::size_t declared = 0) {
    std::vector<std::uint8_t> d = {static_cast<std::uint8_t>(declared ? declared : 2 + 2 * s.size()), 3};
    for (char16_t u : s) {
        d.push_back(static_cast<std::uint8_t>(u));
        d.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    return d;
}

TEST(StringDescriptor, UnitsWithinItsLengthAndWhatCame) {
    auto d = stringDescriptor(u"E12345678");
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), "E12345678");
    // A length byte beyond the bytes received reads only what came.
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), 8), "E12");
    d = stringDescriptor(u"Läser\U0001F5A8");
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), "Läser\U0001F5A8");
    // An odd length drops the half unit; lengths below 2 give none.
    d = stringDescriptor(u"AB", 5);
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), "A");
    d = stringDescriptor(u"", 2);
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), "");
    d = stringDescriptor(u"AB", 1);
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), std::nullopt);
    // A lone surrogate half never becomes bytes that are not UTF-8.
    d = stringDescriptor(std::u16string(1, char16_t(0xD800)) + u"A");
    EXPECT_EQ(qv::QVUSBStringFromDescriptor(d.data(), d.size()), "\uFFFDA");
}

TEST(StringDescriptor, UTF8FormStopsAtZeroAndKeepsRoomForTheTerminator) {
    auto d = stringDescriptor(u"E12345678");
    EXPECT_EQ(qv::QVUSBUTF8FromDescriptor(d.data(), d.size(), 256), "E12345678");
    EXPECT_EQ(qv::QVUSBUTF8FromDescriptor(d.data(), d.size(), 6), "E1234");
    d = stringDescriptor(u"Aé");
    EXPECT_EQ(qv::QVUSBUTF8FromDescriptor(d.data(), d.size(), 3), "A");  // "é" needs 2 more bytes
    d = stringDescriptor(std::u16string(u"AB") + char16_t(0) + u"C");
    EXPECT_EQ(qv::QVUSBUTF8FromDescriptor(d.data(), d.size(), 256), "AB");
    char out[3];
    EXPECT_EQ(qv::QVUTF16UnitToUTF8(0, out), 0u);
    EXPECT_EQ(qv::QVUTF16UnitToUTF8('A', out), 1u);
    EXPECT_EQ(qv::QVUTF16UnitToUTF8(0x7FF, out), 2u);
    EXPECT_EQ(qv::QVUTF16UnitToUTF8(0x800, out), 3u);
}

}  // namespace
