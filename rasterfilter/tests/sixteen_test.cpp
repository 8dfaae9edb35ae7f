// The sixteen-bit row encoder against hand-worked records.
#include <gtest/gtest.h>

#include <vector>

#include "rows.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

// Rows of n words; word i of `changes` replaces the seed's word.
struct Row {
    Bytes row, seed;
    explicit Row(size_t words) : row(2 * words, 0x11), seed(2 * words, 0x11) {}
    Row& Set(size_t word, unsigned value) {
        row[2 * word] = static_cast<unsigned char>(value >> 8);
        row[2 * word + 1] = static_cast<unsigned char>(value & 0xff);
        return *this;
    }
};

Bytes Encode(const Row& r, size_t margin, bool withSeed = true) {
    size_t words = r.row.size() / 2;
    Bytes out(SixteenBitWorkLength(words, margin), 0xee);
    size_t n =
        EncodeBAND_MODE9_16bit(r.row.data(), withSeed ? r.seed.data() : nullptr, out.data(), words, 1, margin, words);
    out.resize(n);
    return out;
}

TEST(Sixteen, EqualRowHasNoRecord) {
    Row r(10);
    EXPECT_TRUE(Encode(r, 0).empty());
    EXPECT_TRUE(Encode(r, 3).empty());
}

TEST(Sixteen, OneWordDiffers) {
    Row r(10);
    r.Set(4, 0xABCD);
    EXPECT_EQ(Encode(r, 0), (Bytes{0x30, 0x01, 0x20, 0xAB, 0xCD}));
}

TEST(Sixteen, APairStandingAloneIsRepeated) {
    Row r(10);
    r.Set(4, 0x1234).Set(5, 0x1234);
    EXPECT_EQ(Encode(r, 0), (Bytes{0x30, 0x01, 0xE0, 0x01, 0x12, 0x34}));
}

TEST(Sixteen, PairsJoinAnOpenLiteral) {
    Row a(10);
    a.Set(1, 0xA1).Set(2, 0xB2).Set(3, 0xB2).Set(4, 0xC3);
    // One literal of 4 words at offset 1.
    EXPECT_EQ(Encode(a, 0), (Bytes{0x30, 0x01, (1 << 3) | 3, 0, 0xA1, 0, 0xB2, 0, 0xB2, 0, 0xC3}));
    Row b(10);
    b.Set(1, 0xA1).Set(2, 0xB2).Set(3, 0xB2).Set(4, 0xB2).Set(5, 0xC3);
    // A literal of 1, a repeat of 3, a literal of 1.
    EXPECT_EQ(Encode(b, 0), (Bytes{0x30, 0x03, 1 << 3, 0, 0xA1, 0x81, 0, 0xB2, 0x00, 0, 0xC3}));
}

TEST(Sixteen, PairEndingTheRowIsALiteral) {
    Row q(6);
    q.Set(4, 0x7777).Set(5, 0x7777);
    EXPECT_EQ(Encode(q, 0), (Bytes{0x30, 0x01, (4 << 3) | 1, 0x77, 0x77, 0x77, 0x77}));
}

TEST(Sixteen, MarginRunComesFirst) {
    Row r(10);
    r.Set(4, 0x1234).Set(5, 0x1234);
    Bytes out = Encode(r, 2);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x30, 0x02, 0x80, 0x00, 0x00}));
    Row one(4);
    one.Set(0, 0x0F0F);
    EXPECT_EQ(Encode(one, 1), (Bytes{0x30, 0x02, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x0F}));
}

TEST(Sixteen, RecordLongerThanTheBoundBecomesOneLiteral) {
    Row r(2);
    r.Set(0, 0x0102).Set(1, 0x0304);
    EXPECT_EQ(M916MaxLen(2), 5u);
    EXPECT_EQ(Encode(r, 5), (Bytes{0x30, 0x01, 0x29, 0x01, 0x02, 0x03, 0x04}));
}

TEST(Sixteen, LongRepeat) {
    Row r(40);
    for (size_t i = 0; i < 40; ++i) r.Set(i, 0x4242);
    EXPECT_EQ(Encode(r, 0), (Bytes{0x30, 0x01, 0x9F, 7, 0x42, 0x42}));
}

TEST(Sixteen, ZeroRowWhateverTheSeed) {
    Row r(8);
    for (size_t i = 0; i < 8; ++i) r.Set(i, 0);
    EXPECT_EQ(Encode(r, 0), (Bytes{255, 255}));
    EXPECT_EQ(Encode(r, 0, false), (Bytes{255, 255}));
}

TEST(Sixteen, NoSeedSendsTheRowWholeForAnyLength) {
    // Far longer than a fixed private seed could hold.
    Row r(30000);
    for (size_t i = 0; i < 30000; ++i) r.Set(i, static_cast<unsigned>(i * 7919));
    Bytes out = Encode(r, 0, false);
    ASSERT_GE(out.size(), 2u);
    EXPECT_LE(out.size(), 2 + M916MaxLen(30000));
}

TEST(Sixteen, RowSentWholeCarriesItsMarginToo) {
    // Against its own complement the whole-row literal would leave the margin
    // words to a seed the block does not hold: the margin run goes first.
    Row r(2);
    r.Set(0, 0x0102).Set(1, 0x0304);
    EXPECT_EQ(Encode(r, 5, false), (Bytes{0x30, 0x02, 0x83, 0x00, 0x00, 0x01, 0x01, 0x02, 0x03, 0x04}));
}

TEST(Sixteen, BoundTable) {
    const std::pair<size_t, size_t> cases[] = {{1, 3},     {7, 15},     {8, 18},    {262, 526},
                                               {263, 529}, {518, 1040}, {519, 1042}};
    for (auto [n, b] : cases) EXPECT_EQ(M916MaxLen(n), b) << n;
}

TEST(Sixteen, WorstShapesStayWithinTheBound) {
    for (size_t words : {1u, 2u, 3u, 9u, 100u, 620u, 5000u}) {
        for (size_t margin : {0u, 1u, 2u, 600u}) {
            Row alternate(words);
            for (size_t i = 0; i < words; i += 2) alternate.Set(i, 0x8000);
            Bytes out = Encode(alternate, margin);
            EXPECT_LE(out.size(), MaxSixteenBitRecordLength(words, margin)) << words << " " << margin;
        }
    }
}

}  // namespace
