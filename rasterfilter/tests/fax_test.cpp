// The T.4 coding of fax rows, bit for bit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fax.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

std::string Bits(const Bytes& bytes, size_t count) {
    std::string bits;
    for (size_t i = 0; i < count; ++i) bits += (bytes[i / 8] >> (7 - i % 8)) & 1 ? '1' : '0';
    return bits;
}

std::string Code(const Bytes& raster, size_t width, size_t rows, bool rtc, size_t* length = nullptr) {
    Bytes out(FaxCodedBound(width, rows), 0);
    size_t n = 0;
    EXPECT_EQ(RawToG3(width, rows, raster.data(), out.data(), out.size(), &n, rtc), 1);
    if (length != nullptr) *length = n;
    return Bits(out, n * 8);
}

const std::string kEOL = "000000000001";

TEST(T4, WhiteRowIsMakeUpAndTerminatingCodes) {
    Bytes raster(1728 / 8, 0);
    std::string expected = kEOL + "010011011" + "00110101" + kEOL;
    std::string bits = Code(raster, 1728, 1, false);
    EXPECT_EQ(bits.substr(0, expected.size()), expected);
    // The last partly used byte counts, its unused bits are 0.
    EXPECT_EQ(bits.size(), (expected.size() + 7) / 8 * 8);
    EXPECT_EQ(bits.substr(expected.size()), std::string(bits.size() - expected.size(), '0'));
}

TEST(T4, RowStartingBlackHasAnEmptyWhiteRun) {
    Bytes raster = {0xC0, 0x00};  // 2 black, 14 white
    std::string expected = kEOL + "00110101" + "11" + "110100" + kEOL;
    EXPECT_EQ(Code(raster, 16, 1, false).substr(0, expected.size()), expected);
}

TEST(T4, LongBlackRunsUseTheSharedMakeUpCodes) {
    // 2048 pixels: 3 white, 1800 black, 245 white.
    Bytes raster(256, 0);
    for (size_t x = 3; x < 1803; ++x) raster[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
    // White 3; black 1800 = 1792 + 8; white 245 = 192 + 53.
    std::string expected = kEOL + "1000" + "00000001000" + "000101" + "010111" + "00100100" + kEOL;
    EXPECT_EQ(Code(raster, 2048, 1, false).substr(0, expected.size()), expected);
}

TEST(T4, PageEndsWithSixEndsOfLine) {
    Bytes raster(2 * 1728 / 8, 0);
    std::string bits = Code(raster, 1728, 2, true);
    std::string row = "010011011" + std::string("00110101") + kEOL;
    std::string expected = kEOL + row + row;
    for (int i = 0; i < 5; ++i) expected += kEOL;
    EXPECT_EQ(bits.substr(0, expected.size()), expected);
}

TEST(T4, WorstCaseFitsTheBound) {
    // Alternating pixels on every row: the longest coding there is.
    for (size_t width : {1728u, 2048u, 2432u}) {
        Bytes raster(width / 8 * 20, 0x55);
        size_t length = 0;
        Code(raster, width, 20, true, &length);
        EXPECT_LE(length, FaxCodedBound(width, 20));
    }
}

TEST(Fax, BitOrderReversal) {
    Bytes in = {0x01, 0x80, 0xF0}, out(3);
    ChgLsbMsb(in.data(), out.data(), 3);
    EXPECT_EQ(out, (Bytes{0x80, 0x01, 0x0F}));
}

TEST(Fax, DateText) {
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(GetDateTime_FAX(1797498303), "17/12/2026(09:05:03)");
    unsetenv("TZ");
    tzset();
}

}  // namespace
