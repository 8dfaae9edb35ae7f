// The byte-mode row encoder and its command bytes, checked against hand-worked records.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "output.h"
#include "rows.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes Command(bool repeat, size_t offset, size_t count) {
    Bytes out(16, 0);
    out[0] = repeat ? 128 : 0;
    size_t length = 0;
    checkOptByte(out.data(), offset, count, &length);
    out.resize(length);
    return out;
}

Bytes Encode(const Bytes& row, const Bytes& seed, int margin) {
    Bytes record(MaxByteModeRecordLength(row.size(), margin));
    size_t n = EncodeRowByteMode(row.data(), seed.data(), row.size(), margin, record.data());
    EXPECT_LE(n, record.size());
    record.resize(n);
    return record;
}

struct CommandCase {
    const char* what;
    bool repeat;
    size_t offset;
    size_t count;
    Bytes expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.what; }

class CommandBytes : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandBytes, FieldsAndExtensions) {
    const CommandCase& c = GetParam();
    EXPECT_EQ(Command(c.repeat, c.offset, c.count), c.expected) << c.what;
}

// A row whose only change from the seed is that one command: `count` units
// from unit `offset`, all equal for a repeat, no three alike for a literal.
Bytes OneCommandRow(const CommandCase& c, size_t unit, Bytes* seed) {
    *seed = Bytes((c.offset + c.count + 1) * unit, 0);
    Bytes row = *seed;
    for (size_t i = 0; i < c.count * unit; ++i) {
        row[c.offset * unit + i] = c.repeat ? 0xa5 : static_cast<unsigned char>(1 + (i / unit) % 200);
    }
    return row;
}

TEST_P(CommandBytes, SameInBothRowModes) {
    const CommandCase& c = GetParam();
    Bytes seed;
    // The byte mode sends two differing bytes as a literal, never a repeat.
    if (!c.repeat || c.count >= 3) {
        Bytes row = OneCommandRow(c, 1, &seed);
        Bytes expected = {1};
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        expected.insert(expected.end(), row.begin() + static_cast<long>(c.offset),
                        row.begin() + static_cast<long>(c.repeat ? c.offset + 1 : c.offset + c.count));
        EXPECT_EQ(Encode(row, seed, 0), expected) << "byte mode: " << c.what;
    }
    Bytes row = OneCommandRow(c, 2, &seed);
    const size_t words = row.size() / 2;
    Bytes record(SixteenBitWorkLength(words, 0), 0xee);
    record.resize(EncodeBAND_MODE9_16bit(row.data(), seed.data(), record.data(), words, 1, 0, words));
    Bytes expected = {0x30, 0x01};
    expected.insert(expected.end(), c.expected.begin(), c.expected.end());
    expected.insert(expected.end(), row.begin() + static_cast<long>(2 * c.offset),
                    row.begin() + static_cast<long>(2 * (c.repeat ? c.offset + 1 : c.offset + c.count)));
    EXPECT_EQ(record, expected) << "sixteen-bit mode: " << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, CommandBytes,
    ::testing::Values(CommandCase{"literal smallest", false, 0, 1, {0x00}},
                      CommandCase{"literal largest in fields", false, 14, 7, {118}},
                      CommandCase{"literal offset mark, extension 0", false, 15, 1, {120, 0}},
                      CommandCase{"literal count mark, extension 0", false, 0, 8, {7, 0}},
                      CommandCase{"literal offset 20 count 2", false, 20, 2, {121, 5}},
                      CommandCase{"literal offset extension of exactly 255", false, 270, 1, {120, 255, 0}},
                      CommandCase{"literal offset and count extensions in order", false, 16, 9, {127, 1, 1}},
                      CommandCase{"repeat smallest", true, 0, 2, {128}},
                      CommandCase{"repeat largest in fields", true, 2, 32, {222}},
                      CommandCase{"repeat both marks", true, 3, 33, {255, 0, 0}},
                      CommandCase{"repeat 300", true, 0, 300, {159, 255, 12}},
                      CommandCase{"repeat count extension of 510", true, 0, 543, {159, 255, 255, 0}}));

TEST(Encoder, RowEqualToSeedIsTheEqualMarker) {
    Bytes row(40, 0x5a);
    EXPECT_EQ(Encode(row, row, 0), Bytes{0});
    // The margin run does not survive a row that equals its seed.
    EXPECT_EQ(Encode(row, row, 3), Bytes{0});
    EXPECT_EQ(Encode(row, row, 1), Bytes{0});
}

TEST(Encoder, TwoDifferingBytesAtTwenty) {
    Bytes seed(40, 0);
    Bytes row = seed;
    row[20] = 0xaa;
    row[21] = 0x55;
    EXPECT_EQ(Encode(row, seed, 0), (Bytes{1, 121, 5, 0xaa, 0x55}));
}

TEST(Encoder, LongRunAtRowStart) {
    Bytes seed(400, 0x00);
    Bytes row = seed;
    std::fill(row.begin(), row.begin() + 300, 0xff);
    EXPECT_EQ(Encode(row, seed, 0), (Bytes{1, 159, 255, 12, 0xff}));
}

TEST(Encoder, MarginRunPrecedesTheRow) {
    Bytes seed(8, 0);
    Bytes row = seed;
    row[0] = 0x81;
    // One byte: a literal zero; more: a repeat of zero.
    EXPECT_EQ(Encode(row, seed, 1), (Bytes{2, 0x00, 0x00, 0x00, 0x81}));
    EXPECT_EQ(Encode(row, seed, 3), (Bytes{2, 129, 0x00, 0x00, 0x81}));
    EXPECT_EQ(Encode(row, seed, 40), (Bytes{2, 159, 7, 0x00, 0x00, 0x81}));
}

TEST(Encoder, DifferingRunIsSplitAtTriples) {
    Bytes seed(12, 0);
    Bytes row = seed;
    const Bytes run = {0x11, 0x22, 0x33, 0x33, 0x33, 0x33, 0x44};
    std::copy(run.begin(), run.end(), row.begin() + 2);
    // Literal of two bytes at offset 2, a repeat of four, a literal of one.
    EXPECT_EQ(Encode(row, seed, 0), (Bytes{3, (2 << 3) | 1, 0x11, 0x22, 128 | 2, 0x33, 0x00, 0x44}));
}

TEST(Encoder, TripleAtTheRunEndStaysInTheLiteral) {
    Bytes seed(8, 0);
    // 3 differing bytes, the last two equal: no triple fits, one literal.
    Bytes row = {0x01, 0x02, 0x02, 0, 0, 0, 0, 0};
    EXPECT_EQ(Encode(row, seed, 0), (Bytes{1, 2, 0x01, 0x02, 0x02}));
}

TEST(Encoder, CommandLimitEndsWithOneLiteral) {
    // Every other byte differs: one command per byte until the limit.
    const size_t n = 1000;
    Bytes seed(n, 0);
    Bytes row(n, 0);
    for (size_t i = 0; i < n; i += 2) row[i] = static_cast<unsigned char>(1 + i % 250);
    Bytes record = Encode(row, seed, 0);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], 254);
    // The first 253 commands cover the bytes 0, 2, ..., 504; each is one
    // literal of one byte, the first at offset 0 and the rest at offset 1.
    EXPECT_EQ(record[1], 0x00);
    EXPECT_EQ(record[3], 1 << 3);
    size_t pos = 1 + 2 * 253;
    // The rest, bytes 505 to 999, go as one literal at offset 0: count 495.
    EXPECT_EQ(record[pos], 7);
    EXPECT_EQ(record[pos + 1], 255);
    EXPECT_EQ(record[pos + 2], 495 - 8 - 255);
    EXPECT_EQ(record.size(), pos + 3 + 495);
    EXPECT_TRUE(std::equal(record.end() - 495, record.end(), row.begin() + 505));
}

TEST(Encoder, CommandLimitWithAMarginCountsTheMargin) {
    const size_t n = 600;
    Bytes seed(n, 0);
    Bytes row(n, 0);
    for (size_t i = 0; i < n; i += 2) row[i] = 0x80;
    Bytes record = Encode(row, seed, 5);
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(record[0], 254);
}

TEST(Encoder, ComplementSeedSendsTheRowWhole) {
    Bytes row(64);
    std::iota(row.begin(), row.end(), 0);
    Bytes seed(64);
    invertData(row.data(), seed.data(), row.size());
    for (size_t i = 0; i < row.size(); ++i) ASSERT_NE(row[i], seed[i]);
    Bytes record = Encode(row, seed, 0);
    // One literal of all 64 bytes: count mark 7, extension 64 - 8.
    Bytes expected = {1, 7, 56};
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(record, expected);
}

TEST(Encoder, RecordNeverExceedsItsBound) {
    // Worst shapes: alternating single differences, runs of two, random bytes.
    unsigned state = 12345;
    for (size_t width : {1u, 2u, 7u, 255u, 620u, 1240u, 4000u}) {
        for (int margin : {0, 1, 2, 300, 1000}) {
            Bytes seed(width, 0), alternate(width, 0), pairs(width, 0), noise(width, 0);
            for (size_t i = 0; i < width; ++i) {
                alternate[i] = i % 2 == 0 ? 0xff : 0;
                pairs[i] = i % 3 != 2 ? static_cast<unsigned char>(i | 1) : 0;
                state = state * 1103515245 + 12345;
                noise[i] = static_cast<unsigned char>(state >> 16);
            }
            for (const Bytes* row : {&alternate, &pairs, &noise}) {
                Bytes record(MaxByteModeRecordLength(width, margin) + 64, 0xee);
                size_t n = EncodeRowByteMode(row->data(), seed.data(), width, margin, record.data());
                EXPECT_LE(n, MaxByteModeRecordLength(width, margin)) << width << " " << margin;
                EXPECT_LE(record[0], 254);
            }
        }
    }
}

TEST(ByteRoutines, ZeroTestSeesTheLastByte) {
    for (size_t length : {1u, 7u, 8u, 9u, 15u, 17u, 33u}) {
        Bytes row(length, 0);
        EXPECT_EQ(checkZero(row.data(), length), 1) << length;
        row.back() = 1;
        EXPECT_EQ(checkZero(row.data(), length), 0) << length;
    }
}

TEST(ByteRoutines, InvertCopyClear) {
    Bytes source(19);
    std::iota(source.begin(), source.end(), 200);
    Bytes inverted(19), copy(19, 0);
    invertData(source.data(), inverted.data(), source.size());
    for (size_t i = 0; i < source.size(); ++i) EXPECT_EQ(inverted[i], static_cast<unsigned char>(~source[i]));
    copyData(source.data(), copy.data(), source.size());
    EXPECT_EQ(copy, source);
    clearData(copy.data(), copy.size());
    EXPECT_EQ(copy, Bytes(19, 0));
}

TEST(ByteRoutines, ReverseTurnsTheWholeBand) {
    Bytes band = {1, 2, 3, 4, 5, 6};
    ReverseProcess(band.data(), 3, 2);
    EXPECT_EQ(band, (Bytes{6, 5, 4, 3, 2, 1}));
}

TEST(ByteRoutines, NumericLength) {
    const std::pair<long long, int> cases[] = {{0, 1},   {9, 1},     {10, 2},         {-1, 2},
                                               {-10, 3}, {16386, 5}, {INT64_MIN, 20}, {INT64_MAX, 19}};
    for (auto [n, length] : cases) EXPECT_EQ(NumericLength(n), length) << n;
}

}  // namespace
