// The band encoder's row loop: markers, seed resets, the seed across bands, 150 dpi rows.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "test_job.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

class Band : public ::testing::Test {
protected:
    void SetUp() override {
        header_ = {};
        header_.cupsWidth = 64;  // 8 bytes a row
        header_.cupsBytesPerLine = 8;
        header_.cupsBitsPerColor = 1;
        header_.cupsBitsPerPixel = 1;
        header_.cupsColorSpace = CUPS_CSPACE_K;
        header_.HWResolution[0] = header_.HWResolution[1] = 600;
        AllocateCompMemory(header_.cupsWidth, 1000);
    }
    // Sends one band of these rows; the band index says where in the page it lies.
    void Send(const std::vector<Bytes>& rows, int bandIndex) {
        ASSERT_EQ(CreateBandBuf(8, rows.size()), 0);
        for (size_t i = 0; i < rows.size(); ++i) memcpy(gFilter.loop.Planes.get() + i * 8, rows[i].data(), 8);
        record_.bandIndex = bandIndex;
        record_.bandRows = static_cast<int32_t>(rows.size());
        EXPECT_EQ(MSendBandData(&header_, &record_), 0);
        DestroyBandBuf();
    }
    // Block payloads written so far, headers checked and stripped.
    std::vector<Bytes> Blocks() {
        EXPECT_EQ(FlushBuf(), 0);
        const Bytes written = job_.Written();
        const size_t size = written.size();
        std::vector<Bytes> blocks;
        size_t at = 0;
        while (at < size) {
            size_t w = at;
            while (w < size && written[w] != 'w') ++w;
            size_t length = std::stoul(std::string(written.begin() + static_cast<long>(at),
                                                   written.begin() + static_cast<long>(w))) -
                            2;
            const unsigned char* start = written.data() + w + 3;
            blocks.emplace_back(start, start + length);
            at = w + 3 + length;
        }
        return blocks;
    }
    static Bytes Whole(const Bytes& row) {
        Bytes seed(row.size());
        invertData(row.data(), seed.data(), row.size());
        Bytes record(MaxByteModeRecordLength(row.size(), 0));
        record.resize(EncodeRowByteMode(row.data(), seed.data(), row.size(), 0, record.data()));
        return record;
    }
    static Bytes Cat(std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    }

    TestJob job_{kLanguageMono};
    sdata record_;
    cups_page_header2_t header_{};
};

const Bytes kRow = {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0};
const Bytes kZero(8, 0);

TEST_F(Band, MarkersForEqualAndBlankRows) {
    Bytes changed = kRow;
    changed[5] = 0x00;
    Send({kRow, kRow, kZero, kRow, changed}, 0);
    std::vector<Bytes> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    // Row 4 against a blank seed, row 5 against row 4: one literal at offset 5.
    Bytes againstBlank(MaxByteModeRecordLength(8, 0));
    againstBlank.resize(EncodeRowByteMode(kRow.data(), kZero.data(), 8, 0, againstBlank.data()));
    EXPECT_EQ(blocks[0], Cat({Whole(kRow), {0}, {255}, againstBlank, {1, 5 << 3, 0x00}}));
}

TEST_F(Band, EveryBlockOf128RowsStartsWithAWholeRow) {
    std::vector<Bytes> rows(129, kRow);
    Send(rows, 0);
    std::vector<Bytes> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    Bytes first = Whole(kRow);
    first.insert(first.end(), 127, 0);
    EXPECT_EQ(blocks[0], first);
    EXPECT_EQ(blocks[1], Whole(kRow));
}

TEST_F(Band, SeedCarriesOverToTheNextBand) {
    Send({kRow, kRow}, 0);
    // The band buffer of the first band is gone; its last row is still the seed.
    Send({kRow}, 1);
    std::vector<Bytes> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Cat({Whole(kRow), {0}, {0}}));
}

TEST_F(Band, At150DpiEachRecordIsFollowedByTheEqualMarker) {
    header_.HWResolution[0] = 150;
    Send({kRow, kZero}, 0);
    std::vector<Bytes> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], Cat({Whole(kRow), {0}, {255}, {0}}));
}

TEST_F(Band, RotateTurnsTheBandBeforeEncoding) {
    record_.outputFlags = kOutputRotate;
    Bytes a(8, 0), b(8, 0);
    a[0] = 0x80;  // becomes the last byte of the second row
    Send({a, b}, 0);
    std::vector<Bytes> blocks = Blocks();
    ASSERT_EQ(blocks.size(), 1u);
    // Pixels turn, not bytes: the first pixel becomes the last of the last row.
    // The blank row comes first now and is the seed of the turned row: one
    // literal of one byte at offset 7.
    EXPECT_EQ(blocks[0], (Bytes{255, 1, 7 << 3, 0x01}));
}

TEST_F(Band, SkippedPageSendsNothing) {
    record_.pageControl = kPageSkipped;
    Send({kRow, kRow}, 0);
    EXPECT_TRUE(Blocks().empty());
}

TEST_F(Band, OtherColourSpacesSendNoRows) {
    header_.cupsColorSpace = CUPS_CSPACE_W;
    Send({kRow}, 0);
    EXPECT_TRUE(Blocks().empty());
}

}  // namespace
