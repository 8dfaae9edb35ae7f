// Halftoning: the built-in matrices, matrix files, and 8-bit rows to 1-bit rows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <vector>

#include "qvtest/TempDir.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

TEST(Matrices, LevelsAndFirstRows) {
    for (int index = 0; index < 8; ++index) {
        const unsigned char* m = BuiltInMatrix(index);
        ASSERT_NE(m, nullptr);
        std::set<int> levels(m, m + 1024);
        if (index < 2) {
            EXPECT_EQ(levels.size(), 64u) << index;
            EXPECT_EQ(*levels.begin(), 0) << index;
            EXPECT_EQ(*levels.rbegin(), 251) << index;
        } else {
            EXPECT_GE(levels.size(), 250u) << index;
            EXPECT_LE(*levels.rbegin(), 254) << index;
            EXPECT_EQ(*levels.begin(), 0) << index;
        }
    }
    EXPECT_EQ(Bytes(BuiltInMatrix(0), BuiltInMatrix(0) + 4), (Bytes{103, 27, 131, 227}));
    EXPECT_EQ(Bytes(BuiltInMatrix(2), BuiltInMatrix(2) + 4), (Bytes{110, 35, 43, 136}));
    EXPECT_EQ(BuiltInMatrix(8), nullptr);
}

TEST(Matrices, EveryGrayLevelGivesItsShareOfBlack) {
    // A flat gray of level v blackens the cells whose threshold is below v.
    for (int index : {0, 2, 5}) {
        const unsigned char* m = BuiltInMatrix(index);
        int previous = -1;
        for (int v = 0; v <= 255; v += 15) {
            int black = 0;
            for (int i = 0; i < 1024; ++i) black += v == 255 || m[i] < v;
            EXPECT_GE(black, previous) << index << " " << v;
            previous = black;
        }
        EXPECT_EQ(previous, 1024);
    }
}

struct ChoiceCase {
    const char* options;
    int index;
};

TEST(Matrices, ChoiceFromPatternAndResolution) {
    const ChoiceCase cases[] = {
        {"", 2},
        {"QVResolution=300dpi", 2},
        {"QVHalfTonePattern=HalftoneKind1 QVResolution=300dpi", 0},
        {"QVHalfTonePattern=HalftoneKind4 QVResolution=300dpi", 1},
        {"QVHalfTonePattern=HalftoneKind4 QVResolution=600dpi", 3},
        {"QVHalfTonePattern=HalftoneKind1 QVResolution=1200dpiFullSpeed", 4},
        {"QVHalfTonePattern=HalftoneKind4 QVResolution=2400x600dpi", 7},
        {"QVHalfTonePattern=HalftoneKind4 QVResolution=300x600dpi", 2},
    };
    for (const ChoiceCase& c : cases) {
        TestJob job(kLanguageNone, c.options);
        EXPECT_EQ(HalftoneMatrixIndex(), c.index) << c.options;
    }
}

class MatrixFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        gFilter.job.lutfolderpath = dir_.string() + "/";
    }
    void Write(const std::string& head, size_t bytes, unsigned char fill) {
        std::ofstream out(dir_ / "0600-G15.bin", std::ios::binary);
        out << head;
        for (size_t i = 0; i < bytes; ++i) out.put(static_cast<char>(fill));
    }
    int Load() {
        int loaded = -1;
        EXPECT_EQ(SetHalftoneMatrix(nullptr, nullptr, &loaded), 0);
        return loaded;
    }
    TestJob job_{kLanguageNone, "QVHalfTonePattern=HalftoneKind1 QVResolution=600dpi"};
    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
};

TEST_F(MatrixFile, AFullSquareFileIsUsed) {
    Write(std::string("QVML\0\0"
                      "32\0\0"
                      "32",
                      12),
          1024, 77);
    EXPECT_EQ(Load(), 1);
    EXPECT_EQ(gFilter.halftone.pMatrixRow[0], 77);
    EXPECT_EQ(gFilter.halftone.pMatrixRow[1023], 77);
    EXPECT_EQ(gFilter.halftone.lMatrixRow, 32);
}

TEST_F(MatrixFile, DamagedOrOtherSizedFilesFallBack) {
    const struct {
        const char* what;
        std::string head;
        size_t bytes;
    } cases[] = {
        {"wrong magic",
         std::string("QVMX\0\0"
                     "32\0\0"
                     "32",
                     12),
         1024},
        {"short data",
         std::string("QVML\0\0"
                     "32\0\0"
                     "32",
                     12),
         1000},
        {"16 x 16",
         std::string("QVML\0\0"
                     "16\0\0"
                     "16",
                     12),
         256},
        {"32 x 16",
         std::string("QVML\0\0"
                     "32\0\0"
                     "16",
                     12),
         512},
        {"width not digits",
         std::string("QVML\0\0"
                     "3x\0\0"
                     "32",
                     12),
         1024},
        {"header cut", "QVML", 0},
    };
    for (const auto& c : cases) {
        Write(c.head, c.bytes, 9);
        EXPECT_EQ(Load(), 0) << c.what;
        EXPECT_EQ(gFilter.halftone.pMatrixRow, BuiltInMatrix(2)) << c.what;
    }
    fs::remove(dir_ / "0600-G15.bin");
    EXPECT_EQ(Load(), 0);
}

// The rule itself, pixel by pixel.
Bytes Reference(const Bytes& gray, unsigned width, int rows, const unsigned char* matrix, int firstRow) {
    size_t stride = ((width + 7) / 8 + 3) / 4 * 4;
    Bytes out(stride * rows, 0);
    for (int y = 0; y < rows; ++y) {
        const unsigned char* t = matrix + ((firstRow + y) % 32) * 32;
        for (unsigned x = 0; x < width; ++x) {
            unsigned char v = gray[y * width + x];
            if (v == 255 || t[x % 32] < v) out[y * stride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
        }
    }
    return out;
}

TEST(Halftone, RowsMatchTheRuleForEveryWidth) {
    std::mt19937 random(7);
    // With the AVX2 routine and without, as older machines run it.
    for (bool avx2 : {true, false}) {
        AllowAvx2(avx2);
        for (unsigned width : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 31u, 32u, 33u, 63u, 65u, 100u, 4960u}) {
            const int rows = 37;
            Bytes gray(static_cast<size_t>(width) * rows);
            for (auto& v : gray) v = static_cast<unsigned char>(random() % 5 == 0 ? 255 : random() % 256);
            size_t stride = HalftoneRowBytes(width);
            // The band holds rows of either size, as the filter allocates it.
            Bytes band(std::max<size_t>(width, stride) * rows, 0);
            std::copy(gray.begin(), gray.end(), band.begin());
            TestJob job;
            gFilter.halftone.pMatrixRow = BuiltInMatrix(3);
            HalftonePixMap(rows, band.data(), width, width);
            Bytes expected = Reference(gray, width, rows, BuiltInMatrix(3), 0);
            EXPECT_EQ(Bytes(band.begin(), band.begin() + static_cast<long>(expected.size())), expected)
                << width << (avx2 ? " with AVX2" : "");
        }
    }
    AllowAvx2(true);
}

TEST(Halftone, FullBlackIsAlwaysBlack) {
    // A threshold of 254 or 255 still lets 255 through.
    static unsigned char high[1024];
    std::fill(std::begin(high), std::end(high), 255);
    high[1] = 254;
    TestJob job;
    gFilter.halftone.pMatrixRow = high;
    Bytes band = {255, 255, 254, 0, 0, 0, 0, 0};
    HalftonePixMap(1, band.data(), 8, 8);
    EXPECT_EQ(band[0], 0xC0);
}

TEST(Halftone, MatrixRowGoesOnAcrossBands) {
    const unsigned width = 64;
    Bytes gray(width * 40);
    std::mt19937 random(3);
    for (auto& v : gray) v = static_cast<unsigned char>(random());
    TestJob job;
    gFilter.halftone.pMatrixRow = BuiltInMatrix(2);
    Bytes first(gray.begin(), gray.begin() + width * 25), second(gray.begin() + width * 25, gray.end());
    HalftonePixMap(25, first.data(), width, width);
    HalftonePixMap(15, second.data(), width, width);
    Bytes expected = Reference(gray, width, 40, BuiltInMatrix(2), 0);
    size_t stride = HalftoneRowBytes(width);
    EXPECT_EQ(Bytes(first.begin(), first.begin() + static_cast<long>(25 * stride)),
              Bytes(expected.begin(), expected.begin() + static_cast<long>(25 * stride)));
    EXPECT_EQ(Bytes(second.begin(), second.begin() + static_cast<long>(15 * stride)),
              Bytes(expected.begin() + static_cast<long>(25 * stride), expected.end()));
}

TEST(Halftone, OwnMatrixStartsAtItsFirstRowAndLeavesTheJobsAlone) {
    const unsigned width = 64;
    Bytes gray(width * 10);
    std::mt19937 random(5);
    for (auto& v : gray) v = static_cast<unsigned char>(random());
    TestJob job;
    gFilter.halftone.pMatrixRow = BuiltInMatrix(2);
    gFilter.halftone.halftoneRow = 5;
    Bytes band = gray;
    HalftoneWithMatrix(10, band.data(), width, width, BuiltInMatrix(0));
    Bytes expected = Reference(gray, width, 10, BuiltInMatrix(0), 0);
    EXPECT_EQ(Bytes(band.begin(), band.begin() + static_cast<long>(expected.size())), expected);
    EXPECT_EQ(gFilter.halftone.pMatrixRow, BuiltInMatrix(2));
    EXPECT_EQ(gFilter.halftone.halftoneRow, 5);
}

TEST(Turn, OneBitRowsTurnPixelsAndKeepPaddingRight) {
    // 10 pixels in 2 bytes: 6 padding bits.
    Bytes band = {0b10000000, 0b01000000,  // pixels 0 and 9
                  0b00000000, 0b00000000};
    TurnBand(band.data(), 2, 2, 10, 1);
    // Row order reversed, pixel 9 of the first row is now pixel 0 of the last.
    EXPECT_EQ(band, (Bytes{0, 0, 0b10000000, 0b01000000}));
    Bytes odd = {0b11100000, 0b00000000};  // pixels 0..2 of 9
    TurnBand(odd.data(), 2, 1, 9, 1);
    EXPECT_EQ(odd, (Bytes{0b00000011, 0b10000000}));
}

TEST(Turn, EightBitRowsKeepPaddingRight) {
    Bytes band = {1, 2, 3, 0, 4, 5, 6, 0};  // width 3, 4 bytes per line
    TurnBand(band.data(), 4, 2, 3, 8);
    EXPECT_EQ(band, (Bytes{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(Swap, MotorolaOrder) {
    EXPECT_EQ(TranslMotorolaShort(0x1234), 0x3412);
    EXPECT_EQ(TranslMotorolaLong(0x0102030405060708ull), 0x0807060504030201ull);
}

}  // namespace
