// The decoder against streams written byte by byte from the format, never by
// an encoder.
#include "qvtest/StreamDecoder.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "TestFiles.h"

namespace qvtest {
namespace {

using Bytes = std::string;
using Rows = std::vector<std::vector<uint8_t>>;

const Bytes kEsc = "\x1b";
const Bytes kUel = kEsc + "%-12345X";
const Bytes kHeader = kUel + "@PJL\n@PJL SET RESOLUTION = 600\n@PJL ENTER LANGUAGE = PCL\n";
const Bytes kTrailer = kUel + "@PJL\n@PJL EOJ NAME=\"doc\"\n" + kUel;
const Bytes kPageStart = kEsc + "E" + kEsc + "&l0S" + kEsc + "&l26A" + kEsc + "&l7H" + kEsc + "&l1X" + kEsc + "*b1030m";
const Bytes kFF = "\x0c";

Bytes B(std::initializer_list<int> bytes) {
    Bytes b;
    for (int v : bytes) b += char(uint8_t(v));
    return b;
}
Bytes rep(int value, size_t n) { return Bytes(n, char(uint8_t(value))); }
// Bytes 1, 2, 3, ... n (mod 251, never 0), for literals that differ from 0.
Bytes seq(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; ++i) b += char(uint8_t(1 + i % 251));
    return b;
}
std::vector<uint8_t> V(const Bytes& b) { return {b.begin(), b.end()}; }

// The block framing: digits of (data + 2), "w", 0, the row count, the data.
Bytes block(const Bytes& data, unsigned rows) {
    return std::to_string(data.size() + 2) + "w" + B({0, int(rows & 0xff)}) + data;
}
// A literal record of n bytes at offset 0: count 1, command 0x07 with the
// count extension n - 8 (n >= 8).
Bytes literalRow(const Bytes& bytes) {
    size_t v = bytes.size() - 8;
    return B({1, 0x07}) + rep(255, v / 255) + B({int(v % 255)}) + bytes;
}

Bytes job(const Bytes& pages) { return kHeader + pages + kTrailer; }
Bytes page(const Bytes& body) { return kPageStart + body + kFF; }

DecodedStream dec(const Bytes& s, const DecodeOptions& o = {}) {
    return decode(std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size()), o);
}

std::string joined(const DecodedStream& s) {
    std::string all;
    for (const auto& e : s.allErrors()) all += e + "\n";
    return all;
}

TEST(StreamDecoder, MinimalJobInAllItsParts) {
    // Row 0 blank, row 1 two literal bytes against the blank seed.
    const auto s = dec(job(page(block(B({255, 1, 0x01, 0xf0, 0x0f}), 2))));
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pjlHeader, (std::vector<std::string>{"@PJL", "@PJL SET RESOLUTION = 600"}));
    EXPECT_EQ(s.language, "PCL");
    EXPECT_EQ(s.trailer, (std::vector<std::string>{"@PJL", "@PJL EOJ NAME=\"doc\""}));
    EXPECT_EQ(s.zeroPadding, 0u);
    ASSERT_EQ(s.pages.size(), 1u);
    const auto& p = s.pages[0];
    EXPECT_EQ(p.commands, (std::vector<std::string>{"E", "&l0S", "&l26A", "&l7H", "&l1X", "*b1030m"}));
    EXPECT_EQ(p.rowMode, RowMode::Byte);
    EXPECT_TRUE(p.formFeed);
    EXPECT_EQ(p.widthBytes, 2u);
    EXPECT_EQ(p.rows, (Rows{{0, 0}, {0xf0, 0x0f}}));
    ASSERT_EQ(p.blocks.size(), 1u);
    EXPECT_EQ(p.blocks[0].rows, 2u);
    EXPECT_EQ(p.blocks[0].dataLength, 5u);
    EXPECT_EQ(p.blocks[0].rowCountByte, 2u);
    EXPECT_EQ(p.blocks[0].startRow, 0u);
    EXPECT_EQ(p.blocks[0].offset, kHeader.size() + kPageStart.size());
}

struct RecordCase {
    const char* name;
    Bytes records;  // one block from the page's first row
    Rows rows;      // the decoded page
};

class Records : public testing::TestWithParam<RecordCase> {};

TEST_P(Records, DecodeToRows) {
    const auto& c = GetParam();
    size_t n = 0;
    // Count the records by decoding: the test gives the right row count byte.
    const auto probe = dec(job(page(block(c.records, 0))));
    ASSERT_EQ(probe.pages.size(), 1u);
    n = probe.pages[0].rows.size();
    const auto s = dec(job(page(block(c.records, unsigned(n)))));
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pages[0].rows, c.rows);
}

Rows withBytes(Rows rows, size_t row, std::initializer_list<std::pair<size_t, uint8_t>> changes) {
    for (auto [at, v] : changes) rows[row][at] = v;
    return rows;
}

const Bytes k22 = seq(22);
const Bytes k10 = seq(10);

INSTANTIATE_TEST_SUITE_P(
    Format, Records,
    testing::Values(
        // A row differing from its seed only in bytes 20 and 21: one literal,
        // offset mark 15 with extension 5, count 2.
        RecordCase{"LiteralOffsetTwentyByExtension", literalRow(k22) + B({1, 121, 5, 0xaa, 0xbb}),
                   withBytes(Rows{V(k22), V(k22)}, 1, {{20, 0xaa}, {21, 0xbb}})},
        // 300 equal bytes at the row start: repeat 159, extension 255 12.
        RecordCase{"RepeatOfThreeHundred", B({1, 159, 255, 12, 0x5a}), Rows{std::vector<uint8_t>(300, 0x5a)}},
        RecordCase{"BlankAndEqualMarkers", B({1, 0x01, 0x12, 0x34, 0, 255, 0}),
                   Rows{{0x12, 0x34}, {0x12, 0x34}, {0, 0}, {0, 0}}},
        // Offsets count from the end of the previous command's bytes.
        RecordCase{"OffsetsFollowThePreviousCommand", literalRow(k10) + B({2, 0x08, 0xaa, 0x10, 0xbb}),
                   withBytes(Rows{V(k10), V(k10)}, 1, {{1, 0xaa}, {4, 0xbb}})},
        // Repeat: offset 1, count 3.
        RecordCase{"ShortRepeat", literalRow(k10) + B({1, 0xa1, 0xcc}),
                   withBytes(Rows{V(k10), V(k10)}, 1, {{1, 0xcc}, {2, 0xcc}, {3, 0xcc}})},
        // Offset 15 + 255: an exact multiple of 255 ends with a byte 0.
        RecordCase{"ExtensionOfAMultipleOf255", B({255, 1, 0x78, 255, 0, 0xee}),
                   withBytes(Rows{std::vector<uint8_t>(271, 0), std::vector<uint8_t>(271, 0)}, 1, {{270, 0xee}})},
        RecordCase{"LiteralCountEightIsExtensionZero", B({1, 0x07, 0}) + seq(8), Rows{V(seq(8))}},
        RecordCase{"RepeatCountThirtyThreeIsExtensionZero", B({255, 1, 0x9f, 0, 0x11}),
                   Rows{std::vector<uint8_t>(33, 0), std::vector<uint8_t>(33, 0x11)}},
        // Repeat offset mark 3 + extension 2 = 5, count 2, against a blank seed.
        RecordCase{"RepeatOffsetExtension", B({255, 1, 0xe0, 2, 0x77}),
                   Rows{{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0x77, 0x77}}},
        // A short delta keeps the seed's length.
        RecordCase{"RowKeepsTheSeedLength", literalRow(k10) + B({1, 0x01, 0xab, 0xcd}),
                   withBytes(Rows{V(k10), V(k10)}, 1, {{0, 0xab}, {1, 0xcd}})}),
    [](const auto& param) { return std::string(param.param.name); });

// Sixteen-bit rows: two-byte record headers, offsets and counts in words.

Bytes page16(const Bytes& body) { return kEsc + "E" + kEsc + "&l26A" + kEsc + "&l1X" + kEsc + "*b1032m" + body + kFF; }
// A record of one literal of n words (n >= 8) at offset 0.
Bytes literalWords(const Bytes& bytes) {
    size_t v = bytes.size() / 2 - 8;
    return B({0x30, 0x01, 0x07}) + rep(255, v / 255) + B({int(v % 255)}) + bytes;
}
Rows wordRows(size_t n, size_t words) { return Rows(n, std::vector<uint8_t>(2 * words, 0)); }

class WordRecords : public testing::TestWithParam<RecordCase> {};

TEST_P(WordRecords, DecodeToRows) {
    const auto& c = GetParam();
    const auto probe = dec(job(page16(block(c.records, 0))));
    ASSERT_EQ(probe.pages.size(), 1u);
    const size_t n = probe.pages[0].rows.size();
    const auto s = dec(job(page16(block(c.records, unsigned(n)))));
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pages[0].rowMode, RowMode::SixteenBit);
    EXPECT_EQ(s.pages[0].rows, c.rows);
}

const Bytes kW8 = seq(16);  // a row of 8 words

INSTANTIATE_TEST_SUITE_P(
    Format, WordRecords,
    testing::Values(
        // Only word 4 differs: header 0x30 0x01, literal 0x20 (offset 4, one word).
        RecordCase{"LiteralAtWordFour", literalWords(kW8) + B({0x30, 0x01, 0x20, 0xab, 0xcd}),
                   withBytes(Rows{V(kW8), V(kW8)}, 1, {{8, 0xab}, {9, 0xcd}})},
        // Words 4 and 5 alike: repeat 0xe0, offset mark 3 with extension 1.
        RecordCase{"PairRepeatedWithOffsetExtension", literalWords(kW8) + B({0x30, 0x01, 0xe0, 0x01, 0x12, 0x34}),
                   withBytes(Rows{V(kW8), V(kW8)}, 1, {{8, 0x12}, {9, 0x34}, {10, 0x12}, {11, 0x34}})},
        // A margin of two words, 0x80 0x00 0x00; the next offset counts from
        // the margin's end, so "words 4 and 5" are words 6 and 7 of the row.
        RecordCase{"MarginThenPair", literalWords(kW8) + B({0x30, 0x02, 0x80, 0x00, 0x00, 0xe0, 0x01, 0x5a, 0xa5}),
                   withBytes(Rows{V(kW8), V(kW8)}, 1,
                             {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {12, 0x5a}, {13, 0xa5}, {14, 0x5a}, {15, 0xa5}})},
        // A margin of one word is the literal 0 and the word 0.
        RecordCase{"MarginOfOneWord", literalWords(kW8) + B({0x30, 0x01, 0x00, 0x00, 0x00}),
                   withBytes(Rows{V(kW8), V(kW8)}, 1, {{0, 0}, {1, 0}})},
        // A row of two words behind a margin of five, sent whole: literal
        // 0x29 (offset 5, two words); the margin words are the blank seed's.
        RecordCase{"WholeRowLiteralBehindAMargin", B({255, 255, 0x30, 0x01, 0x29, 0xde, 0xad, 0xbe, 0xef}),
                   withBytes(wordRows(2, 7), 1, {{10, 0xde}, {11, 0xad}, {12, 0xbe}, {13, 0xef}})},
        // Forty equal words: repeat 0x9f, count mark 33 with extension 7.
        RecordCase{"FortyEqualWords", B({0x30, 0x01, 0x9f, 0x07, 0x0f, 0xf0}), Rows{[] {
                       std::vector<uint8_t> r;
                       for (int i = 0; i < 40; ++i) r.insert(r.end(), {0x0f, 0xf0});
                       return r;
                   }()}},
        RecordCase{"BlankAndEqualMarkers", B({0x30, 0x01, 0x00, 0x12, 0x34, 0, 0, 255, 255, 0, 0}),
                   Rows{{0x12, 0x34}, {0x12, 0x34}, {0, 0}, {0, 0}}},
        // Two commands: offsets count words from the end of the previous one.
        RecordCase{"OffsetsFollowThePreviousCommand",
                   literalWords(kW8) + B({0x30, 0x02, 0x08, 0xaa, 0xbb, 0x10, 0xcc, 0xdd}),
                   withBytes(Rows{V(kW8), V(kW8)}, 1, {{2, 0xaa}, {3, 0xbb}, {8, 0xcc}, {9, 0xdd}})},
        // Literal offset mark 15 + extension 255 0: word 270.
        RecordCase{"OffsetExtensionOfAMultipleOf255", B({255, 255, 0x30, 0x01, 0x78, 255, 0, 0x01, 0x02}),
                   withBytes(wordRows(2, 271), 1, {{540, 0x01}, {541, 0x02}})},
        // A literal of 300 words: count mark 8 + extension 255 37.
        RecordCase{"LongLiteral", literalWords(seq(600)), Rows{V(seq(600))}},
        // Sixteen commands: the count's high bits sit in the first header byte.
        RecordCase{"CountAbove255",
                   [] {
                       Bytes r = B({0x31, 0x00});
                       for (int i = 0; i < 256; ++i) r += B({0x00, i, 0x01});
                       return r;
                   }(),
                   Rows{[] {
                       std::vector<uint8_t> r;
                       for (int i = 0; i < 256; ++i) r.insert(r.end(), {uint8_t(i), 0x01});
                       return r;
                   }()}}),
    [](const auto& param) { return std::string(param.param.name); });

// The same block bytes read differently by the row mode of their page.
TEST(StreamDecoder, RowModeDecidesTheRecordForm) {
    const auto s = dec(job(page(block(B({255, 255}), 2)) + page16(block(B({255, 255}), 1)) +
                           page(block(B({1, 0x01, 0x30, 0x01}), 1))));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 3u);
    EXPECT_EQ(s.pages[0].rows.size(), 2u);
    EXPECT_EQ(s.pages[1].rows.size(), 1u);
    EXPECT_EQ(s.pages[2].rows, (Rows{{0x30, 0x01}}));
}

TEST(StreamDecoder, BlockHeaderOfOneHundredDataBytes) {
    // "102w" 0 128: 100 data bytes, the row count 128. One-byte records cannot
    // make 128 rows of 100 bytes, so the count disagrees with the records.
    Bytes data = rep(255, 100);
    const auto s = dec(job(page("102w" + B({0, 0x80}) + data)));
    ASSERT_EQ(s.pages.size(), 1u);
    ASSERT_EQ(s.pages[0].blocks.size(), 1u);
    EXPECT_EQ(s.pages[0].blocks[0].dataLength, 100u);
    EXPECT_EQ(s.pages[0].blocks[0].rowCountByte, 128u);
    EXPECT_EQ(s.pages[0].blocks[0].rows, 100u);
    EXPECT_EQ(s.allErrors(),
              (std::vector<std::string>{"page 1: block at byte " + std::to_string(kHeader.size() + kPageStart.size()) +
                                        ": row count byte is 128, the block holds 100 rows"}));

    const auto full = dec(job(page("130w" + B({0, 0x80}) + rep(255, 128))));
    EXPECT_TRUE(full.ok()) << joined(full);
    EXPECT_EQ(full.pages[0].rows.size(), 128u);
}

struct FaultCase {
    const char* name;
    Bytes stream;
    const char* error;  // a text one of the errors contains; nullptr: none expected
};

class Faults : public testing::TestWithParam<FaultCase> {};

TEST_P(Faults, AreReported) {
    const auto& c = GetParam();
    const auto s = dec(c.stream);
    if (!c.error) {
        EXPECT_TRUE(s.ok()) << joined(s);
        return;
    }
    EXPECT_NE(joined(s).find(c.error), std::string::npos) << "want: " << c.error << "\ngot:\n" << joined(s);
}

// A row of 16000 bytes: one record of 16065 bytes.
const Bytes kBigRow = literalRow(seq(16000));
// A row of 16380 bytes: one record of 16447 bytes, more than a block's 16384.
const Bytes kHugeRow = literalRow(seq(16380));
const Bytes kFourBytes = B({1, 0x03, 1, 2, 3, 4});  // a literal of 4 bytes
const Bytes kNoModeStart = kEsc + "E" + kEsc + "&l26A" + kEsc + "&l1X";

INSTANTIATE_TEST_SUITE_P(
    Framing, Faults,
    testing::Values(
        FaultCase{"DigitsTooSmall", job(page(block(B({255}), 1).replace(0, 1, "3") + B({255}))), "unexpected bytes"},
        FaultCase{"DigitsTooLarge", job(page("4w" + B({0, 1, 255}))), "record ends after 0 of its 12 commands"},
        FaultCase{"MissingW", job(page("3" + B({0, 1, 255}))), "block length 3 at byte 97 is not followed by 'w'"},
        FaultCase{"ByteAfterWNotZero", job(page("3w" + B({1, 1, 255}))), "the byte after 'w' is 1, not 0"},
        FaultCase{"LengthBelowTwo", job(page("1w" + B({0}))), "leaves no room for its two header bytes"},
        FaultCase{"LengthPastTheEnd", job(page("999w" + B({0, 1, 255}))), "declares 999 bytes; only"},
        FaultCase{"TooManyDigits", job(page("1234567890w")), "has 10 digits"},
        FaultCase{"RowCountMismatch", job(page(block(B({255}), 2))), "row count byte is 2, the block holds 1 rows"},
        FaultCase{"EmptyBlock", job(page(block("", 0))), "holds no row records"},
        FaultCase{"TruncatedCommand", job(page(block(B({2, 0x00, 0xaa}), 1))), "record ends after 1 of its 2 commands"},
        FaultCase{"TruncatedLiteral", job(page(block(B({1, 0x01, 0xaa}), 1))), "2 literal bytes, only 1 left"},
        FaultCase{"CountExtensionOffTheEnd", job(page(block(B({1, 0x07, 255}), 1))),
                  "count extension runs past the block"},
        FaultCase{"OffsetExtensionOffTheEnd", job(page(block(B({1, 0x78}), 1))),
                  "offset extension runs past the block"},
        FaultCase{"RepeatWithoutValue", job(page(block(B({1, 0x80}), 1))), "repeat has no value byte"},
        FaultCase{"RowPastTheLimit", job(page(block(B({1, 0x78}) + rep(255, 300) + B({0, 0xaa}), 1))),
                  "past the 65536-byte row limit"},
        FaultCase{"MoreThan128Rows", job(page(block(rep(255, 129), 129))), "holds 129 rows, more than 128"},
        FaultCase{"SeveralRowsPast16384Bytes", job(page(block(kHugeRow + B({255}), 2))),
                  "holds 16448 bytes in 2 rows; only a single row may exceed 16384"},
        FaultCase{"SingleRowPast16384Bytes", job(page(block(kHugeRow, 1) + block(rep(255, 127), 127))), nullptr},
        FaultCase{"GarbageAfterFormFeed", job(page(block(B({255}), 1)) + "xyz"), "3 unexpected bytes"},
        FaultCase{"BlockBeforeRowMode", job(kNoModeStart + block(B({255}), 1) + kFF),
                  "comes before any row-mode command"},
        FaultCase{"ResetForgetsRowMode", job(kPageStart + kEsc + "E" + block(B({255}), 1) + kFF),
                  "comes before any row-mode command"},
        FaultCase{"SixteenBitMode", job(kNoModeStart + kEsc + "*b1032m" + block(B({255, 255}), 1) + kFF), nullptr},
        FaultCase{"OtherRowMode", job(kNoModeStart + kEsc + "*b2m" + block(B({255}), 1) + kFF),
                  "unsupported row mode"}),
    [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Grid, Faults,
    testing::Values(
        FaultCase{"BlockAcross128Rows", job(page(block(rep(255, 100), 100) + block(rep(255, 100), 100))),
                  "holds rows 100 to 199, across a 128-row boundary"},
        FaultCase{"BlockStartsMidGroupWithRoomLeft", job(page(block(rep(255, 64), 64) + block(rep(255, 64), 64))),
                  "starts at row 64 inside a 128-row group although the previous block (64 bytes) had room"},
        // 16065 + 404 > 16384: the first block was full.
        FaultCase{"BlockStartsMidGroupAfterAFullBlock",
                  job(page(block(kBigRow, 1) + block(literalRow(seq(400)) + rep(255, 126), 127))), nullptr},
        FaultCase{"BlankRowsAcrossGroups", job(page(block(rep(255, 128), 128) + block(rep(255, 128), 128))), nullptr},
        FaultCase{"EqualMarkerOnFirstRow", job(page(block(B({0}), 1))), "row 0: equal-row marker with no seed row"},
        FaultCase{"EqualMarkerOnRow128", job(page(block(kFourBytes + rep(0, 127), 128) + block(B({0}), 1))),
                  "row 128: equal-row marker with no seed row"},
        FaultCase{"FirstRowLeavesAGap", job(page(block(B({1, 0x10, 0xaa}), 1))),
                  "row 0: 2 bytes, the first at byte 0, come from an unknown seed"},
        FaultCase{"Row128KeepsASeedByte",
                  job(page(block(kFourBytes + rep(0, 127), 128) + block(B({1, 0x08, 0xaa}), 1))),
                  "row 128: 1 bytes, the first at byte 0, come from an unknown seed"},
        FaultCase{"Row128SentWhole",
                  job(page(block(kFourBytes + rep(0, 127), 128) + block(B({1, 0x03, 9, 9, 9, 9}), 1))), nullptr},
        FaultCase{"Row128ShorterThanThePage",
                  job(page(block(kFourBytes + rep(0, 127), 128) + block(B({1, 0x01, 9, 9}), 1))),
                  "row 128: bytes 2 to 3 come from an unknown seed"},
        // After a blank row every byte of the seed is known to be 0.
        FaultCase{"DeltaAfterBlankAtGroupStart",
                  job(page(block(rep(255, 128), 128) + block(B({255, 1, 0x10, 0xaa}), 2))), nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

const Bytes kFourWords = B({0x30, 0x01, 0x03, 1, 2, 3, 4, 5, 6, 7, 8});  // a literal of 4 words

INSTANTIATE_TEST_SUITE_P(
    Words, Faults,
    testing::Values(
        FaultCase{"HeaderOfAnotherForm", job(page16(block(B({0x40, 0x01, 0x00, 1, 2}), 1))),
                  "record header 0x40 0x01 is neither 0x3n n nor 0 0 nor 255 255"},
        FaultCase{"HalfABlankMarker", job(page16(block(B({255, 0}), 1))), "record header 0xff 0x00 is neither"},
        FaultCase{"HalfAnEqualMarker", job(page16(block(B({255, 255, 0, 7}), 2))),
                  "record header 0x00 0x07 is neither"},
        FaultCase{"NoCommands", job(page16(block(B({0x30, 0x00}), 1))),
                  "record header 0x30 0x00 announces no commands"},
        FaultCase{"HeaderCutOff", job(page16(block(B({255, 255, 0x30}), 2))), "record header cut off"},
        FaultCase{"TruncatedCommand", job(page16(block(B({0x30, 0x02, 0x00, 0xaa, 0xbb}), 1))),
                  "record ends after 1 of its 2 commands"},
        FaultCase{"TruncatedLiteral", job(page16(block(B({0x30, 0x01, 0x01, 0xaa, 0xbb, 0xcc}), 1))),
                  "2 literal words, only 3 bytes left"},
        FaultCase{"RepeatWithHalfAWord", job(page16(block(B({0x30, 0x01, 0x80, 0xaa}), 1))),
                  "repeat has no value word"},
        FaultCase{"CountExtensionOffTheEnd", job(page16(block(B({0x30, 0x01, 0x07, 255}), 1))),
                  "count extension runs past the block"},
        // Offset 15 + 129 x 255 words: 65820 bytes.
        FaultCase{"RowPastTheLimit", job(page16(block(B({0x30, 0x01, 0x78}) + rep(255, 129) + B({0, 1, 2}), 1))),
                  "past the 65536-byte row limit"},
        FaultCase{"RowCountMismatch", job(page16(block(B({255, 255, 255, 255}), 1))),
                  "row count byte is 1, the block holds 2 rows"},
        FaultCase{"MoreThan128Rows", job(page16(block(rep(255, 258), 129))), "holds 129 rows, more than 128"},
        FaultCase{"BlockAcross128Rows", job(page16(block(rep(255, 200), 100) + block(rep(255, 200), 100))),
                  "holds rows 100 to 199, across a 128-row boundary"},
        FaultCase{"EqualMarkerOnFirstRow", job(page16(block(B({0, 0}), 1))),
                  "row 0: equal-row marker with no seed row"},
        FaultCase{"FirstRowLeavesAGap", job(page16(block(B({0x30, 0x01, 0x08, 0xaa, 0xbb}), 1))),
                  "row 0: 2 bytes, the first at byte 0, come from an unknown seed"},
        // The whole-row literal behind a margin keeps the margin words from
        // the seed, which the first row of a page does not have.
        FaultCase{"MarginWordsOfTheFirstRow", job(page16(block(B({0x30, 0x01, 0x29, 1, 2, 3, 4}), 1))),
                  "row 0: 10 bytes, the first at byte 0, come from an unknown seed"},
        FaultCase{"Row128KeepsASeedWord",
                  job(page16(block(kFourWords + rep(0, 254), 128) + block(B({0x30, 0x01, 0x08, 0xaa, 0xbb}), 1))),
                  "row 128: 2 bytes, the first at byte 0, come from an unknown seed"},
        FaultCase{"Row128SentWhole", job(page16(block(kFourWords + rep(0, 254), 128) + block(kFourWords, 1))), nullptr},
        FaultCase{"EqualMarkerOnRow128", job(page16(block(kFourWords + rep(0, 254), 128) + block(B({0, 0}), 1))),
                  "row 128: equal-row marker with no seed row"},
        FaultCase{"SeveralRowsPast16384Bytes", job(page16(block(literalWords(seq(16400)) + B({255, 255}), 2))),
                  "only a single row may exceed 16384"},
        FaultCase{"BlockStartsMidGroupWithRoomLeft", job(page16(block(rep(255, 128), 64) + block(rep(255, 128), 64))),
                  "starts at row 64 inside a 128-row group although the previous block (128 bytes) had room"}),
    [](const auto& param) { return std::string(param.param.name); });

const Bytes kOnePage = page(block(B({255}), 1));

INSTANTIATE_TEST_SUITE_P(
    Structure, Faults,
    testing::Values(
        FaultCase{"Empty", "", "the stream is empty"}, FaultCase{"NoUelAtStart", "@PJL\n", "does not begin with UEL"},
        FaultCase{"NoFormFeed", job(kPageStart + block(B({255}), 1)), "the page is not ended by a form feed"},
        FaultCase{"NoTrailer", kHeader + kOnePage, "the stream ends without a trailer"},
        FaultCase{"TrailerWithoutEoj", kHeader + kOnePage + kUel + "@PJL\n" + kUel, "the trailer has no @PJL EOJ line"},
        FaultCase{"TrailerNotClosed", kHeader + kOnePage + kUel + "@PJL\n@PJL EOJ NAME=\"x\"\n",
                  "the trailer is not closed by UEL"},
        FaultCase{"BytesAfterClosingUel", job(kOnePage) + "junk", "4 bytes after the closing UEL"},
        FaultCase{"NotAJobLanguageLine", kUel + "@PJL\nHELLO\n@PJL ENTER LANGUAGE = PCL\n" + kOnePage + kTrailer,
                  "not a job-language line at byte 14: HELLO"},
        FaultCase{"OtherLanguage", kUel + "@PJL\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kOnePage + kTrailer,
                  "unexpected language"},
        FaultCase{"UnfinishedEscape", job(kEsc + "&l26" + kFF), "unfinished escape sequence"},
        FaultCase{"EscapeThenControl", job(kEsc + "\x01" + kFF), "escape byte followed by 0x01"},
        // A job whose header failed: header, then the trailer at once.
        FaultCase{"HeaderThenTrailer", kUel + "@PJL\n@PJL SET HOLD=OFF\n" + kTrailer, nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StreamDecoder, CommandsAsWritten) {
    const Bytes body = kEsc + "E" + kEsc + "&l2S" + "USERDEF" + kEsc + "&l1h1001H" + kEsc + "&l3X" + kEsc + "*b1030m" +
                       block(B({255}), 1) + kFF;
    const auto s = dec(job(body));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_EQ(s.pages[0].commands, (std::vector<std::string>{"E", "&l2S", "USERDEF", "&l1h1001H", "&l3X", "*b1030m"}));
}

TEST(StreamDecoder, CancelledPageEndsInZeroPadding) {
    const auto s = dec(job(kPageStart + block(B({255, 255}), 2) + rep(0, 16384)));
    EXPECT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.zeroPadding, 16384u);
    ASSERT_EQ(s.pages.size(), 1u);
    EXPECT_FALSE(s.pages[0].formFeed);
    EXPECT_EQ(s.pages[0].rows.size(), 2u);
    EXPECT_EQ(s.trailer.size(), 2u);
}

TEST(StreamDecoder, JobLanguageBetweenPagesBelongsToTheNextPage) {
    const Bytes set = kUel + "@PJL\n@PJL SET COPY = 2\n@PJL ENTER LANGUAGE = PCL\n";
    const auto s = dec(job(kOnePage + set + kOnePage));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_TRUE(s.pages[0].pjl.empty());
    EXPECT_EQ(s.pages[1].pjl, (std::vector<std::string>{"@PJL", "@PJL SET COPY = 2"}));
    EXPECT_EQ(s.pages[1].commands.front(), "E");
}

TEST(StreamDecoder, EveryPageRestartsTheSeedAndTheRows) {
    const Bytes first = page(block(B({1, 0x01, 7, 7}), 1));
    // Page 2 has no row-mode command: the mode stays until a reset.
    const Bytes second = kEsc + "&l1X" + block(B({1, 0x00, 5, 0}), 2) + kFF;
    const auto s = dec(job(first + second));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_EQ(s.pages[1].rows, (Rows{{5}, {5}}));
    EXPECT_EQ(s.pages[1].blocks[0].startRow, 0u);

    const auto bad = dec(job(first + kEsc + "*b1030m" + block(B({0}), 1) + kFF));
    EXPECT_NE(joined(bad).find("page 2: row 0: equal-row marker with no seed row"), std::string::npos) << joined(bad);
}

TEST(StreamDecoder, RowModeCommandStartsANewRasterSection) {
    // A second band of a page: its row-mode command restarts the 128-row grid
    // and the seed, so its block may start at row 100 and its first row is sent
    // whole.
    const Bytes band1 = block(B({1, 0x01, 1, 2}) + rep(0, 99), 100);
    const Bytes band2 = kEsc + "&l1X" + kEsc + "*b1030m" + block(B({1, 0x01, 3, 4}) + rep(0, 27), 28);
    const auto s = dec(job(page(band1 + band2)));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages[0].blocks.size(), 2u);
    EXPECT_EQ(s.pages[0].blocks[1].startRow, 100u);
    EXPECT_EQ(s.pages[0].rows.size(), 128u);
    EXPECT_EQ(s.pages[0].rows[100], (std::vector<uint8_t>{3, 4}));

    const Bytes band2Equal = kEsc + "*b1030m" + block(B({0}), 1);
    const auto bad = dec(job(page(band1 + band2Equal)));
    EXPECT_NE(joined(bad).find("row 100: equal-row marker with no seed row"), std::string::npos) << joined(bad);
}

TEST(StreamDecoder, ExpectedWidthPadsAndChecks) {
    DecodeOptions o;
    o.widthBytes = 4;
    const auto s = dec(job(page(block(B({255, 1, 0x01, 1, 2}), 2))), o);
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pages[0].widthBytes, 4u);
    EXPECT_EQ(s.pages[0].rows, (Rows{{0, 0, 0, 0}, {1, 2, 0, 0}}));

    // The first row of a page must reach the known width itself.
    const auto shortFirst = dec(job(page(block(B({1, 0x01, 1, 2}), 1))), o);
    EXPECT_EQ(shortFirst.allErrors(),
              (std::vector<std::string>{"page 1: row 0: bytes 2 to 3 come from an unknown seed"}));

    const auto wide = dec(job(page(block(B({1, 0x05}) + seq(6), 1))), o);
    EXPECT_NE(joined(wide).find("row 0 is 6 bytes, longer than the expected 4"), std::string::npos) << joined(wide);
    EXPECT_EQ(wide.pages[0].rows[0].size(), 4u);
}

TEST(StreamDecoder, PageWidthIsTheLongestRow) {
    const auto s = dec(job(page(block(B({255, 1, 0x02}) + seq(3) + B({255}), 3))));
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pages[0].widthBytes, 3u);
    for (const auto& row : s.pages[0].rows) EXPECT_EQ(row.size(), 3u);
    EXPECT_EQ(s.pages[0].rows[0], (std::vector<uint8_t>{0, 0, 0}));
}

TEST(StreamDecoder, ErrorsAreCapped) {
    DecodeOptions o;
    o.maxErrors = 10;
    Bytes junk;
    for (int i = 0; i < 500; ++i) junk += kEsc + "\x01";
    const auto s = dec(job(junk), o);
    EXPECT_EQ(s.allErrors().size(), 11u);
    EXPECT_EQ(s.errors.back(), "too many errors; the rest are not reported");
}

TEST(StreamDecoder, PageBeyondTheDecodingLimitKeepsNoRows) {
    DecodeOptions o;
    o.maxPageBytes = 1000;
    const auto s = dec(job(page(block(literalRow(seq(600)) + B({0}), 2))), o);
    EXPECT_NE(joined(s).find("decoded rows exceed 1000 bytes; rows not kept"), std::string::npos) << joined(s);
    EXPECT_TRUE(s.pages[0].rows.empty());
    EXPECT_EQ(s.pages[0].blocks[0].rows, 2u);
}

// Random bytes, random bodies behind a valid header, and damaged copies of a
// valid job: the decoder finishes, keeps its limits and its rows consistent.
TEST(StreamDecoder, SurvivesGarbage) {
    std::mt19937 rng(20240611);
    const Bytes valid =
        job(page(block(literalRow(seq(40)) + B({0, 255, 1, 0x9f, 3, 9, 2, 0x08, 1, 0x78, 255, 4, 6}), 4)) +
            page(block(B({1, 159, 255, 12, 0x5a}) + rep(0, 127), 128) + block(B({0}), 1)) +
            page16(block(literalWords(seq(20)) + B({0, 0, 255, 255, 0x30, 0x02, 0x9f, 3, 9, 2, 0x78, 4, 6, 7}), 4)));
    ASSERT_FALSE(dec(valid).pages.empty());
    auto check = [](const Bytes& input) {
        DecodeOptions o;
        o.maxErrors = 50;
        const auto s = dec(input, o);
        EXPECT_LE(s.allErrors().size(), 51u);
        for (const auto& p : s.pages)
            for (const auto& r : p.rows) ASSERT_EQ(r.size(), p.widthBytes);
    };
    auto randomBytes = [&](size_t n, bool sparse) {
        Bytes b(n, 0);
        // Sparse inputs favour the bytes the format is made of.
        const char alphabet[] = {0,   1,   2,         7,         12,        27,  48,  50,  119,
                                 120, 127, (char)128, (char)159, (char)255, '%', '*', 'b', 'm'};
        for (auto& c : b) c = sparse ? alphabet[rng() % sizeof alphabet] : char(rng());
        return b;
    };
    for (int i = 0; i < 1500; ++i) {
        check(randomBytes(rng() % 600, i % 2));
        check(kHeader + kPageStart + randomBytes(rng() % 3000, i % 2) + (i % 3 ? kTrailer : ""));
        Bytes damaged = valid;
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) damaged[rng() % damaged.size()] = char(rng());
        if (i % 5 == 0) damaged.resize(rng() % damaged.size());
        check(damaged);
    }
}

// Fax streams: bracketed commands and pages of T.4 one-dimensional code,
// written as bit text from the code tables.

// Bits as text, most significant first; blanks ignored; the last byte
// filled with 0 bits.
Bytes bits(std::string_view text) {
    Bytes out;
    int n = 0;
    uint8_t cur = 0;
    for (char c : text) {
        if (c == ' ') continue;
        cur = uint8_t(cur << 1 | (c == '1'));
        if (++n == 8) {
            out += char(cur);
            n = 0;
            cur = 0;
        }
    }
    if (n) out += char(uint8_t(cur << (8 - n)));
    return out;
}
const std::string kEol = "000000000001 ";
std::string eols(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += kEol;
    return s;
}
// A page: an EOL, every row followed by an EOL, five more EOLs (the RTC).
std::string t4Bits(const std::vector<std::string>& rows) {
    std::string b = kEol;
    for (const auto& r : rows) b += r + " " + kEol;
    return b + eols(5);
}
Bytes t4(const std::vector<std::string>& rows) { return bits(t4Bits(rows)); }

const std::string kWhite1728 = "010011011 00110101";  // make-up 1728, terminating 0
// White 10, black 3, white 4, black 2, white 1709 (make-up 1664 and 45).
const std::string kRuns = "00111 10 1011 11 011000 00000100";
// A row that begins black: white 0, black 8, white 1720 (1664 and 56).
const std::string kBlackFirst = "00110101 000101 011000 01011001";
std::vector<uint8_t> faxRow(size_t bytes, std::initializer_list<uint8_t> start = {}) {
    std::vector<uint8_t> r(bytes, 0);
    std::copy(start.begin(), start.end(), r.begin());
    return r;
}

Bytes fx(const Bytes& name, const Bytes& argument) { return kEsc + name + "[" + argument + "]\n"; }
Bytes putdata(const Bytes& coded) { return kEsc + "PUTDATA[" + std::to_string(coded.size()) + "," + coded + "]\n"; }
Bytes faxEntry(const char* language = "FCL") { return kUel + "@PJL\n@PJL ENTER LANGUAGE=" + language + "\n"; }
const Bytes kDate = fx("DATE", "17/12/2026(09:05:03)\t2");
const Bytes kFaxCommands =
    fx("USERNAME", "alice") + kDate + fx("RESOLUTION", "FINE") + fx("DIALNUM", "0123") + fx("SENDFAX", "");
Bytes faxJob(const Bytes& pages, const char* language = "FCL") {
    return faxEntry(language) + kFaxCommands + pages + kUel;
}
const Bytes kWhitePage = putdata(t4({kWhite1728}));
// The first command of a fax job is at byte 38; the ones after the standard
// commands at byte 129.

TEST(FaxStream, JobInAllItsParts) {
    const Bytes page2 = t4({kRuns, kBlackFirst, kWhite1728});
    const Bytes stream = faxEntry() + fx("USERNAME", "alice") + kDate + fx("RESOLUTION", "FINE") +
                         fx("DIALNUM", "0123") + fx("SENDFAX", "") + fx("DIALNUM", "+44 20 7946") + fx("SENDFAX", "") +
                         putdata(t4({kWhite1728, kWhite1728})) + putdata(page2) + kUel;
    const auto s = dec(stream);
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pjlHeader, (std::vector<std::string>{"@PJL"}));
    EXPECT_EQ(s.language, "FCL");
    EXPECT_TRUE(s.pages.empty());
    std::vector<std::pair<std::string, std::string>> commands;
    for (const auto& c : s.faxCommands) commands.emplace_back(c.name, c.argument);
    EXPECT_EQ(commands, (std::vector<std::pair<std::string, std::string>>{
                            {"USERNAME", "alice"},
                            {"DATE", "17/12/2026(09:05:03)\t2"},
                            {"RESOLUTION", "FINE"},
                            {"DIALNUM", "0123"},
                            {"SENDFAX", ""},
                            {"DIALNUM", "+44 20 7946"},
                            {"SENDFAX", ""},
                            {"PUTDATA", std::to_string(t4({kWhite1728, kWhite1728}).size())},
                            {"PUTDATA", std::to_string(page2.size())}}));
    EXPECT_EQ(s.faxCommands[0].offset, faxEntry().size());
    ASSERT_EQ(s.faxPages.size(), 2u);
    EXPECT_EQ(s.faxPages[0].widthPixels, 1728u);
    EXPECT_EQ(s.faxPages[0].codedRows, 2u);
    EXPECT_EQ(s.faxPages[0].rows, (Rows{faxRow(216), faxRow(216)}));
    EXPECT_EQ(s.faxPages[1].offset, s.faxCommands[8].offset);
    EXPECT_EQ(s.faxPages[1].coded, V(page2));
    EXPECT_EQ(s.faxPages[1].rows, (Rows{faxRow(216, {0x00, 0x38, 0x60}), faxRow(216, {0xff}), faxRow(216)}));
}

struct FaxWidthCase {
    const char* name;
    const char* language;
    Bytes widthCommand;
    size_t width;
    std::string white, black;  // whole rows of one colour
};

class FaxWidths : public testing::TestWithParam<FaxWidthCase> {};

TEST_P(FaxWidths, GiveTheRowLength) {
    const auto& c = GetParam();
    const auto s = dec(faxJob(c.widthCommand + putdata(t4({c.white, c.black, c.white})), c.language));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.faxPages.size(), 1u);
    EXPECT_EQ(s.faxPages[0].widthPixels, c.width);
    const size_t n = c.width / 8;
    EXPECT_EQ(s.faxPages[0].rows, (Rows{faxRow(n), std::vector<uint8_t>(n, 0xff), faxRow(n)}));
}

// Black rows: white 0, then the black make-up code and black terminating 0.
INSTANTIATE_TEST_SUITE_P(Fax, FaxWidths,
                         testing::Values(FaxWidthCase{"Standard", "FCL", "", 1728, kWhite1728,
                                                      "00110101 0000001100101 0000110111"},
                                         FaxWidthCase{"Wide2048", "FCLEX", fx("WIDTH", "2048"), 2048,
                                                      "000000010011 00110101", "00110101 000000010011 0000110111"},
                                         FaxWidthCase{"Wide2432", "FCLEX", fx("WIDTH", "2432"), 2432,
                                                      "000000011101 00110101", "00110101 000000011101 0000110111"}),
                         [](const auto& param) { return std::string(param.param.name); });

const Bytes kNoRtc = bits(kEol + kWhite1728 + " " + kEol);

INSTANTIATE_TEST_SUITE_P(
    Fax, Faults,
    testing::Values(
        FaultCase{"NoPages", faxJob(""), nullptr},
        FaultCase{"CancelledInZeroBytes", faxJob(kWhitePage + rep(0, 16384)), nullptr},
        FaultCase{"PutdataPastTheEnd", faxJob(kEsc + "PUTDATA[999," + t4({kWhite1728}) + "]\n"),
                  "declares 999 bytes; only"},
        FaultCase{"PutdataWithoutBracket", faxJob(kEsc + "PUTDATA[13," + t4({kWhite1728}) + "\n"),
                  "bytes are not followed by \"]\\n\""},
        FaultCase{"PutdataLengthNotDigits", faxJob(kEsc + "PUTDATA[x,]\n"), "its length is not up to 10 digits"},
        FaultCase{"PutdataOfNoBytes", faxJob(putdata("")), "PUTDATA of no bytes"},
        FaultCase{"CommandWithoutBracket", faxEntry() + kEsc + "DATE[17/12/2026(09:05:03)\t2\n" + kUel,
                  "fax command DATE at byte 38 has no closing \"]\""},
        FaultCase{"CommandWithoutLineEnd", faxJob(kEsc + "DIALNUM[1]" + fx("SENDFAX", "")),
                  "fax command DIALNUM at byte 129 is not followed by a line end"},
        FaultCase{"UnknownCommand", faxJob(fx("COVERPAGE", "")), "unknown fax command COVERPAGE"},
        FaultCase{"NotACommand", faxJob(kEsc + "E" + kWhitePage), "does not start a fax command"},
        FaultCase{"UnexpectedBytes", faxJob("hello" + kWhitePage), "5 unexpected bytes"},
        FaultCase{"SendfaxWithoutDialnum", faxJob(fx("SENDFAX", "")), "SENDFAX at byte 129 has no DIALNUM"},
        FaultCase{"SendfaxWithAnArgument", faxJob(fx("DIALNUM", "5") + fx("SENDFAX", "now")),
                  "has the argument \"now\"; it takes none"},
        FaultCase{"DialnumWithoutSendfax", faxJob(fx("DIALNUM", "5") + kWhitePage),
                  "DIALNUM at byte 129 is not followed by SENDFAX"},
        FaultCase{"DialnumLast", faxJob(fx("DIALNUM", "5")), "DIALNUM at byte 129 is not followed by SENDFAX"},
        FaultCase{"DialnumNull", faxJob(fx("DIALNUM", "NULL") + fx("SENDFAX", "")), "has no number: \"NULL\""},
        FaultCase{"DialnumEmpty", faxJob(fx("DIALNUM", "") + fx("SENDFAX", "")), "has no number: \"\""},
        FaultCase{"DateWithoutTabAndTwo",
                  faxEntry() + fx("DATE", "17/12/2026(09:05:03)") + fx("RESOLUTION", "FINE") + kUel,
                  "is not \"dd/mm/yyyy(hh:mm:ss)\\t2\": 17/12/2026(09:05:03)"},
        FaultCase{"DateMonthThirteen",
                  faxEntry() + fx("DATE", "17/13/2026(09:05:03)\t2") + fx("RESOLUTION", "FINE") + kUel,
                  "is not \"dd/mm/yyyy(hh:mm:ss)\\t2\""},
        FaultCase{"NoDate", faxEntry() + fx("RESOLUTION", "FINE") + kUel, "the fax stream has no DATE command"},
        FaultCase{"NoResolution", faxEntry() + kDate + kUel, "the fax stream has no RESOLUTION command"},
        FaultCase{"SecondResolution", faxJob(fx("RESOLUTION", "FINE")), "a second RESOLUTION"},
        FaultCase{"SenderOfTwentyOneCharacters",
                  faxEntry() + fx("USERNAME", "abcdefghijklmnopqrstu") + kDate + fx("RESOLUTION", "FINE") + kUel,
                  "USERNAME at byte 38 has 21 characters, more than 20"},
        FaultCase{"SenderOfTwentyCharacters",
                  faxEntry() + fx("USERNAME", "abcdefghijklmnopqrst") + kDate + fx("RESOLUTION", "FINE") + kUel,
                  nullptr},
        FaultCase{"ResolutionBeforeDate", faxEntry() + fx("RESOLUTION", "FINE") + kDate + kUel,
                  "DATE at byte 56 comes after RESOLUTION"},
        FaultCase{"DialnumAfterAPage", faxJob(kWhitePage + fx("DIALNUM", "5") + fx("SENDFAX", "")),
                  "comes after PUTDATA"},
        FaultCase{"WidthInAnFclJob", faxJob(fx("WIDTH", "2048") + putdata(t4({"000000010011 00110101"}))),
                  "a page 2048 pixels wide in an FCL job"},
        FaultCase{"FclexPageWithoutWidth", faxJob(kWhitePage, "FCLEX"), "a page 1728 pixels wide in an FCLEX job"},
        FaultCase{"WidthNotAFaxWidth", faxJob(fx("WIDTH", "2000") + kWhitePage, "FCLEX"),
                  "\"2000\" is not a fax width"},
        FaultCase{"WidthWithoutAPage", faxJob(kWhitePage + fx("WIDTH", "1728")), "is not followed by PUTDATA"},
        FaultCase{"PagesOfTwoWidths",
                  faxJob(fx("WIDTH", "2048") + putdata(t4({"000000010011 00110101"})) + fx("WIDTH", "2432") +
                             putdata(t4({"000000011101 00110101"})),
                         "FCLEX"),
                  "the page is 2432 pixels wide, the first page 2048"},
        FaultCase{"NoClosingUel", faxEntry() + kFaxCommands + kWhitePage, "ends without its closing UEL"},
        FaultCase{"BytesAfterTheClosingUel", faxJob(kWhitePage) + "x", "1 bytes after the closing UEL"},
        // Only the job header may enter the fax language.
        FaultCase{"FaxLanguageAfterThePages", job(kOnePage + faxEntry() + kOnePage), "unexpected language"}),
    [](const auto& param) { return std::string(param.param.name); });

INSTANTIATE_TEST_SUITE_P(
    T4, Faults,
    testing::Values(
        FaultCase{"NoLeadingEol", faxJob(putdata(bits(kWhite1728 + " " + eols(6)))), "does not start with an EOL"},
        FaultCase{"FillBitsBeforeEols", faxJob(putdata(bits("0000 " + kEol + kWhite1728 + " 000 " + eols(6)))),
                  nullptr},
        FaultCase{"NoRtc", faxJob(putdata(kNoRtc)), "ends with 1 EOLs in a row; RTC is six"},
        FaultCase{"RtcOfFive", faxJob(putdata(bits(kEol + kWhite1728 + " " + eols(5)))), "ends with 5 EOLs in a row"},
        FaultCase{"RtcOfSeven", faxJob(putdata(bits(kEol + kWhite1728 + " " + eols(7)))), "ends with 7 EOLs in a row"},
        FaultCase{"EmptyRowBetweenRows",
                  faxJob(putdata(bits(kEol + kWhite1728 + " " + eols(2) + kWhite1728 + " " + eols(6)))),
                  "2 EOLs in a row after row 1, where one ends a row"},
        FaultCase{"LastRowWithoutEol", faxJob(putdata(bits(kEol + kWhite1728 + " " + kEol + kWhite1728))),
                  "row 1 is not followed by an EOL"},
        FaultCase{"BitsAfterTheRtc", faxJob(putdata(bits(t4Bits({kWhite1728}) + "1"))),
                  "bits follow the RTC after row 1"},
        // Two pages in one PUTDATA: the external decoder stops at the first RTC.
        FaultCase{"TwoPagesInOne", faxJob(putdata(bits(t4Bits({kWhite1728}) + t4Bits({kWhite1728}).substr(13)))),
                  "bits follow the RTC after row 1"},
        FaultCase{"ZeroBytesAfterTheRtc", faxJob(putdata(t4({kWhite1728}) + rep(0, 2))), "2 zero bytes follow the RTC"},
        FaultCase{"NoEolAtAll", faxJob(putdata(bits(kWhite1728))), "the coded data holds no EOL"},
        // Faults only a decoder finds: a short row, a long row, a bad code.
        FaultCase{"RowOfTenPixels", faxJob(putdata(t4({kWhite1728, "00111"}))), "g3topbm failed"},
        // White 1728, then black 10.
        FaultCase{"RowOf1738Pixels", faxJob(putdata(t4({kWhite1728 + " 0000100"}))), "line of 1738 pixels"},
        FaultCase{"WideRowInAStandardPage", faxJob(putdata(t4({"000000010011 00110101"}))), "g3topbm failed"},
        FaultCase{"NoSuchCode", faxJob(putdata(t4({"00000000111 1"}))), "g3topbm failed"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(FaxStream, DecoderOption) {
    const Bytes stream = faxJob(putdata(t4({kRuns, kWhite1728})));
    DecodeOptions o;
    o.faxDecoder = "";
    const auto unchecked = dec(stream, o);
    ASSERT_TRUE(unchecked.ok()) << joined(unchecked);
    ASSERT_EQ(unchecked.faxPages.size(), 1u);
    EXPECT_EQ(unchecked.faxPages[0].codedRows, 2u);
    EXPECT_TRUE(unchecked.faxPages[0].rows.empty());

    o.faxDecoder = "/usr/bin/g3topbm";
    const auto byPath = dec(stream, o);
    ASSERT_TRUE(byPath.ok()) << joined(byPath);
    EXPECT_EQ(byPath.faxPages[0].rows.size(), 2u);

    o.faxDecoder = "qv-no-such-fax-decoder";
    EXPECT_EQ(dec(stream, o).allErrors(),
              (std::vector<std::string>{"fax page 1: the fax decoder qv-no-such-fax-decoder is not found"}));
    o.faxDecoder = "/nonexistent/g3topbm";
    const auto missing = dec(stream, o);
    EXPECT_NE(joined(missing).find("fax page 1: cannot run /nonexistent/g3topbm"), std::string::npos)
        << joined(missing);
    EXPECT_TRUE(missing.faxPages[0].rows.empty());
}

TEST(FaxStream, PageBeyondTheDecodingLimitIsNotDecoded) {
    DecodeOptions o;
    o.maxPageBytes = 216 * 8;
    const auto s = dec(faxJob(putdata(t4({kWhite1728, kWhite1728}))), o);
    EXPECT_EQ(
        s.allErrors(),
        (std::vector<std::string>{"fax page 1: up to 9 rows of 216 bytes exceed the decoding limit; not decoded"}));
    EXPECT_TRUE(s.faxPages[0].rows.empty());
    EXPECT_EQ(s.faxPages[0].codedRows, 2u);
}

// Damaged copies of a valid fax job: the reader finishes and its rows keep
// the page width. The external decoder runs on a few of them.
TEST(FaxStream, SurvivesGarbage) {
    std::mt19937 rng(20260117);
    const Bytes valid = faxJob(putdata(t4({kRuns, kBlackFirst, kWhite1728})) + putdata(t4({kWhite1728})));
    ASSERT_TRUE(dec(valid).ok());
    for (int i = 0; i < 2000; ++i) {
        Bytes damaged = valid;
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) damaged[rng() % damaged.size()] = char(rng());
        if (i % 5 == 0) damaged.resize(rng() % damaged.size());
        DecodeOptions o;
        o.maxErrors = 50;
        if (i % 40) o.faxDecoder = "";
        const auto s = dec(damaged, o);
        EXPECT_LE(s.allErrors().size(), 51u);
        for (const auto& p : s.faxPages)
            for (const auto& r : p.rows) ASSERT_EQ(r.size(), p.widthPixels / 8);
    }
}

// Job-language lines in structured form.

struct PjlCase {
    const char* line;
    PjlSetting want;
};

class PjlLines : public testing::TestWithParam<PjlCase> {};

TEST_P(PjlLines, ParseToVerbKeyAndValue) {
    const auto& c = GetParam();
    const auto parsed = parsePjl({c.line});
    ASSERT_EQ(parsed.size(), 1u) << c.line;
    const auto& got = parsed[0];
    EXPECT_EQ(got.verb, c.want.verb) << c.line;
    EXPECT_EQ(got.key, c.want.key) << c.line;
    EXPECT_EQ(got.value, c.want.value) << c.line;
    EXPECT_EQ(got.quoted, c.want.quoted) << c.line;
    EXPECT_EQ(got.hasValue, c.want.hasValue) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Forms, PjlLines,
    testing::Values(PjlCase{"@PJL", {"", "", "", false, false}},
                    PjlCase{"@PJL SET ECONOMODE = ON", {"SET", "ECONOMODE", "ON", false, true}},
                    PjlCase{"@PJL SET LESSPAPERCURL=OFF", {"SET", "LESSPAPERCURL", "OFF", false, true}},
                    PjlCase{"@PJL SET  RESOLUTION   =  600 ", {"SET", "RESOLUTION", "600", false, true}},
                    PjlCase{"@PJL DEFAULT TIMEOUTSLEEP = 5", {"DEFAULT", "TIMEOUTSLEEP", "5", false, true}},
                    PjlCase{"@PJL JOB NAME=\"Quarterly report\"", {"JOB", "NAME", "Quarterly report", true, true}},
                    PjlCase{"@PJL SET JOBNAME=\"\"", {"SET", "JOBNAME", "", true, true}},
                    // A quoted value keeps what is inside, "=" and blanks included.
                    PjlCase{"@PJL EOJ NAME = \"a = b \"", {"EOJ", "NAME", "a = b ", true, true}},
                    PjlCase{"@PJL PRINTLOG ITEM = 2,Thu,17 Dec 2026 9:5:3",
                            {"PRINTLOG", "ITEM", "2,Thu,17 Dec 2026 9:5:3", false, true}},
                    PjlCase{"@PJL COPIES=1", {"", "COPIES", "1", false, true}},
                    PjlCase{"@PJL TRANSFERLEVEL=-3", {"", "TRANSFERLEVEL", "-3", false, true}},
                    PjlCase{"@PJL SET JOBTIME = \"20261217090503\"", {"SET", "JOBTIME", "20261217090503", true, true}},
                    PjlCase{"@PJL EOJ", {"EOJ", "", "", false, false}}),
    [](const auto& param) { return "Line" + std::to_string(param.index); });

struct BadPjlCase {
    const char* name;
    const char* line;
    const char* error;
};

class BadPjlLines : public testing::TestWithParam<BadPjlCase> {};

TEST_P(BadPjlLines, AreReportedWithTheLine) {
    const auto& c = GetParam();
    const auto s = dec(kUel + "@PJL\n" + c.line + "\n@PJL ENTER LANGUAGE = PCL\n" + kOnePage + kTrailer);
    EXPECT_EQ(s.errors, (std::vector<std::string>{std::string("job header line \"") + c.line + "\": " + c.error}));
    EXPECT_TRUE(parsePjl({c.line}).empty()) << "a broken line is not parsed";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BadPjlLines,
    testing::Values(BadPjlCase{"UnclosedQuote", "@PJL JOB NAME=\"doc", "a quoted value without its closing quote"},
                    // A quote inside the title that the writer failed to blank.
                    BadPjlCase{"QuoteInsideQuotes", "@PJL SET JOBNAME=\"say \"hi\"\"", "text after a quoted value"},
                    BadPjlCase{"SetWithoutValue", "@PJL SET ECONOMODE", "a SET line without \"=\""},
                    BadPjlCase{"DefaultWithoutValue", "@PJL DEFAULT AUTOSLEEP ON", "a DEFAULT line without \"=\""},
                    BadPjlCase{"TwoNamesBeforeEquals", "@PJL SET PAPER FEED = FULL", "no single name before \"=\""},
                    BadPjlCase{"NothingBeforeEquals", "@PJL = 3", "no single name before \"=\""},
                    BadPjlCase{"LogItemWithoutNumber", "@PJL PRINTLOG ITEM = PRINTER",
                               "a job-log item that is not \"number,text\""},
                    BadPjlCase{"LogItemNumberNotANumber", "@PJL PRINTLOG ITEM = x,PRINTER",
                               "a job-log item that is not \"number,text\""}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StreamDecoder, HeaderSettingsJobNameLogAndEndOfJob) {
    const Bytes header = kUel +
                         "@PJL\n"
                         "@PJL SET HOLD=OFF\n"
                         "@PJL JOB NAME=\"Report\"\n"
                         "@PJL PRINTLOG ITEM = 1,PRINTER\n"
                         "@PJL PRINTLOG ITEM = 3,alice\n"
                         "@PJL SET MEDIATYPE=REGULAR\n"
                         "@PJL SET ECONOMODE = ON\n"
                         "@PJL DEFAULT TIMEOUTSLEEP = 5\n"
                         "@PJL SET TIMEOUTSLEEP = 7\n"
                         "@PJL SET MEDIATYPE=THICK\n"
                         "@PJL ENTER LANGUAGE = PCL\n";
    const auto s = dec(header + kOnePage + kUel + "@PJL\n@PJL EOJ NAME=\"Report\"\n" + kUel);
    ASSERT_TRUE(s.ok()) << joined(s);
    EXPECT_EQ(s.pjlSettings.size(), s.pjlHeader.size());
    EXPECT_EQ(s.jobName, "Report");
    EXPECT_EQ(s.eojName, "Report");
    EXPECT_EQ(s.printLog, (std::map<int, std::string>{{1, "PRINTER"}, {3, "alice"}}));
    EXPECT_EQ(s.setting("ECONOMODE"), "ON");
    // SET and DEFAULT of one name are two settings.
    EXPECT_EQ(s.setting("TIMEOUTSLEEP"), "7");
    EXPECT_EQ(s.setting("TIMEOUTSLEEP", "DEFAULT"), "5");
    // The last line wins, and the count shows there were two.
    EXPECT_EQ(s.setting("MEDIATYPE"), "THICK");
    EXPECT_EQ(s.settingCount("MEDIATYPE"), 2u);
    EXPECT_EQ(s.settingCount("QUIETMODE"), 0u);
    EXPECT_EQ(s.setting("QUIETMODE"), std::nullopt);
    EXPECT_EQ(s.setting("economode"), std::nullopt) << "names are matched as written";
    // The trailer's lines are not header settings.
    EXPECT_EQ(s.settingCount("NAME", "EOJ"), 0u);

    const auto bare = dec(job(kOnePage));
    EXPECT_EQ(bare.jobName, std::nullopt);
    EXPECT_EQ(bare.eojName, "doc");
    EXPECT_TRUE(bare.printLog.empty());
}

// Page commands in structured form.

struct SetupCase {
    const char* name;
    Bytes commands;  // escape sequences before the page's rows
    std::string paper;
    std::optional<int> copies, traySlot;
    bool manualFeed;
    std::optional<int> duplexMode;
};

class PageSetup : public testing::TestWithParam<SetupCase> {};

TEST_P(PageSetup, ReadFromThePageCommands) {
    const auto& c = GetParam();
    const auto s = dec(job(c.commands + kEsc + "*b1030m" + block(B({255}), 1) + kFF));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 1u);
    const auto& p = s.pages[0];
    EXPECT_EQ(p.paper, c.paper);
    EXPECT_EQ(p.copies, c.copies);
    EXPECT_EQ(p.traySlot, c.traySlot);
    EXPECT_EQ(p.manualFeed, c.manualFeed);
    EXPECT_EQ(p.duplexMode, c.duplexMode);
}

const Bytes E = kEsc;

INSTANTIATE_TEST_SUITE_P(
    Commands, PageSetup,
    testing::Values(
        SetupCase{"None", "", "", std::nullopt, std::nullopt, false, std::nullopt},
        SetupCase{"FirstPageOfAJob", E + "E" + E + "&l1S" + E + "&l26A" + E + "&l5h1001H" + E + "&l3X", "26", 3, 5,
                  false, 1},
        SetupCase{"ManualFeed", E + "&l7H" + E + "&l1X", "", 1, std::nullopt, true, std::nullopt},
        SetupCase{"UserDefinedPaper", E + "&l0S" + "USERDEF" + E + "&l10h1001H", "USERDEF", std::nullopt, 10, false, 0},
        SetupCase{"ShortEdge", E + "&l2S", "", std::nullopt, std::nullopt, false, 2},
        // Settings joined by lower-case parameters count one by one.
        SetupCase{"Joined", E + "&l2a4h1001h2X", "2", 2, 4, false, std::nullopt},
        // A later command of the same kind replaces the earlier one.
        SetupCase{"LaterWins", E + "&l7H" + E + "&l8h1001H" + E + "&l1X" + E + "&l2X", "", 2, 8, false, std::nullopt},
        SetupCase{"SlotThenManual", E + "&l1h1001H" + E + "&l7H", "", std::nullopt, std::nullopt, true, std::nullopt},
        // Paper sources of other forms name no slot of ours.
        SetupCase{"OtherPaperSource", E + "&l1H" + E + "&l4h2H", "", std::nullopt, std::nullopt, false, std::nullopt}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(StreamDecoder, SorterSectionGivesTheNextPageItsSetNumber) {
    auto section = [](const Bytes& n) { return kUel + "@PJL\n@PJL SET COPY = " + n + "\n@PJL ENTER LANGUAGE = PCL\n"; };
    const auto s = dec(job(kOnePage + section("1") + kOnePage + section(" 2 ") + kOnePage + kOnePage));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 4u);
    EXPECT_EQ(s.pages[0].sorterSet, std::nullopt);
    EXPECT_EQ(s.pages[1].sorterSet, 1);
    EXPECT_EQ(s.pages[2].sorterSet, 2);
    EXPECT_EQ(s.pages[3].sorterSet, std::nullopt) << "a set number belongs to one page";

    const auto bad = dec(job(kOnePage + section("two") + kOnePage));
    EXPECT_EQ(bad.allErrors(), (std::vector<std::string>{"page 2: the set number \"two\" is not a number"}));
    const auto broken = dec(job(kOnePage + kUel + "@PJL\n@PJL SET COPY\n@PJL ENTER LANGUAGE = PCL\n" + kOnePage));
    EXPECT_EQ(broken.allErrors(),
              (std::vector<std::string>{"page 2: page section line \"@PJL SET COPY\": a SET line without \"=\""}));
}

// Fingerprints and turned pages.

// Pages of two rows each: the first and second differ in one bit, the third
// is the first again.
TEST(StreamDecoder, FingerprintsTellPagesApart) {
    const Bytes a = page(block(B({1, 0x01, 0xf0, 0x01, 1, 0x01, 0x80, 0x00}), 2));
    const Bytes b = page(block(B({1, 0x01, 0xf0, 0x01, 1, 0x01, 0x40, 0x00}), 2));
    const Bytes c = a;
    const Bytes blank = page(block(B({255, 255}), 2));
    const auto s = dec(job(a + b + c + blank));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 4u);
    EXPECT_NE(s.pages[0].fingerprint, s.pages[1].fingerprint);
    EXPECT_EQ(s.pages[0].fingerprint, s.pages[2].fingerprint);
    EXPECT_EQ(s.pages[0].fingerprint, rowsFingerprint(Rows{{0xf0, 0x01}, {0x80}})) << "trailing zeros do not count";
    EXPECT_NE(s.pages[0].fingerprint, rowsFingerprint(Rows{{0x80}, {0xf0, 0x01}})) << "row order counts";
    EXPECT_NE(rowsFingerprint(Rows{{0x80}}), rowsFingerprint(Rows{{0x80}, {}})) << "blank rows at the end count";
    EXPECT_NE(rowsFingerprint(Rows{{1, 2}, {3}}), rowsFingerprint(Rows{{1}, {2, 3}}));
    EXPECT_FALSE(s.pages[0].blank());
    EXPECT_TRUE(s.pages[3].blank());
    EXPECT_TRUE(DecodedPage{}.blank());
}

TEST(StreamDecoder, TurnedPageReversesRowsAndBitsAfterTheMargin) {
    DecodedPage p;
    // One margin byte, then 12 pixels: #..#####.... on row 0, ..........## on row 1.
    p.rows = {{0x00, 0x9f, 0x00}, {0x00, 0x00, 0x30}};
    p.widthBytes = 3;
    const auto t = turned180(p, 12, 1);
    EXPECT_EQ(t.rows, (Rows{{0x00, 0xc0, 0x00}, {0x00, 0x0f, 0x90}}));
    EXPECT_EQ(t.widthBytes, 3u);
    EXPECT_EQ(t.fingerprint, rowsFingerprint(t.rows));
    // Turning twice gives the page back; bits past the width are dropped.
    EXPECT_EQ(turned180(t, 12, 1).rows, p.rows);
    DecodedPage stray = p;
    stray.rows[0][2] = 0x0f;  // past the 12 pixels
    EXPECT_EQ(turned180(stray, 12, 1).rows, t.rows);
    // A wider picture than the rows: missing bits are white.
    EXPECT_EQ(turned180(p, 24, 1).rows, (Rows{{0x00, 0x00, 0x0c, 0x00}, {0x00, 0x00, 0x00, 0xf9}}));
}

// A decoded page and the same page turned by 180 degrees, both from streams.
TEST(StreamDecoder, TurnedPageMatchesATurnedStream) {
    const Bytes up = page(block(B({1, 0x01, 0xc0, 0x00, 255, 255}), 3));
    const Bytes down = page(block(B({255, 255, 1, 0x01, 0x00, 0x03}), 3));
    const auto s = dec(job(up + down));
    ASSERT_TRUE(s.ok()) << joined(s);
    ASSERT_EQ(s.pages.size(), 2u);
    EXPECT_EQ(turned180(s.pages[0], 16).fingerprint, s.pages[1].fingerprint);
    EXPECT_NE(s.pages[0].fingerprint, s.pages[1].fingerprint);
    EXPECT_NE(turned180(s.pages[0], 15).fingerprint, s.pages[1].fingerprint) << "the width decides where bits land";
}

// Pictures.

DecodedPage handPage() {
    DecodedPage p;
    p.rows = {{0xff, 0x80}, {0x01, 0xff}};
    p.widthBytes = 2;
    return p;
}

TEST(StreamPictures, PbmIsTheRowBits) {
    testfiles::TempDir dir;
    const auto p = handPage();
    ASSERT_TRUE(writePbm(p, dir.file("a.pbm"), 12));
    EXPECT_EQ(testfiles::readBytes(dir.file("a.pbm")), V("P4\n12 2\n" + B({0xff, 0x80, 0x01, 0xf0})));
    ASSERT_TRUE(writePbm(p, dir.file("b.pbm"), 0, 1));
    EXPECT_EQ(testfiles::readBytes(dir.file("b.pbm")), V("P4\n8 2\n" + B({0x80, 0xff})));
    ASSERT_TRUE(writePbm(p, dir.file("c.pbm")));
    EXPECT_EQ(testfiles::readBytes(dir.file("c.pbm")), V("P4\n16 2\n" + B({0xff, 0x80, 0x01, 0xff})));

    EXPECT_FALSE(writePbm(DecodedPage{}, dir.file("empty.pbm")));
    EXPECT_FALSE(writePbm(p, dir.file("x.pbm"), 0, 2)) << "the margin takes the whole row";
    EXPECT_FALSE(writePbm(p, "/nonexistent-folder/x.pbm"));
}

TEST(StreamPictures, PngIsBlackWhereTheBitsAreSet) {
    testfiles::TempDir dir;
    ASSERT_TRUE(writePng(handPage(), dir.file("a.png"), 12));
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, dir.file("a.png").c_str()));
    EXPECT_EQ(image.width, 12u);
    EXPECT_EQ(image.height, 2u);
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> px(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
    std::string picture;
    for (size_t i = 0; i < px.size(); ++i) picture += px[i] == 0 ? '#' : px[i] == 255 ? '.' : '?';
    EXPECT_EQ(picture,
              "#########..."
              ".......#####");
    EXPECT_FALSE(writePng(DecodedPage{}, dir.file("empty.png")));
}

TEST(StreamPictures, PagePathNumbersSeveralPages) {
    EXPECT_EQ(pagePath("out.png", 1, 1), "out.png");
    EXPECT_EQ(pagePath("out.png", 2, 3), "out-2.png");
    EXPECT_EQ(pagePath("/a.b/out", 1, 2), "/a.b/out-1");
    EXPECT_EQ(pagePath("/tmp/x/.pbm", 3, 4), "/tmp/x/.pbm-3");
    EXPECT_EQ(pagePath("pages.tar.pbm", 1, 2), "pages.tar-1.pbm");
}

}  // namespace
}  // namespace qvtest
