// The backend-independent pieces: location IDs, UTF-16 decoding.
#include "qv/usb/Usb.h"

#include <gtest/gtest.h>

namespace qv::usb {
namespace {

TEST(LocationId, BusInTopByteThenOneNibblePerPort) {
    struct Case {
        std::uint8_t bus;
        std::vector<std::uint8_t> ports;
        std::uint8_t address;
        std::uint32_t want;
    } cases[] = {
        {1, {1}, 2, 0x01100000},
        {1, {1, 2}, 9, 0x01120000},
        {3, {4, 1, 3}, 5, 0x03413000},
        {2, {20}, 5, 0x02F00000},                   // a port above 15 stays in its nibble
        {1, {1, 2, 3, 4, 5, 6, 7}, 9, 0x01123456},  // deeper than six tiers is cut
        {1, {}, 1, 0x01000001},                     // a root hub: its address
        {0, {}, 0, 0x00000001},                     // never 0
    };
    for (const auto& c : cases) EXPECT_EQ(makeLocationId(c.bus, c.ports, c.address), c.want) << int(c.bus);
}

TEST(LocationId, SamePortSameIdWhateverTheAddress) {
    std::vector<std::uint8_t> ports{2, 3};
    EXPECT_EQ(makeLocationId(1, ports, 4), makeLocationId(1, ports, 17));
}

TEST(Utf16, DecodesPairsAndReplacesLoneSurrogates) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string want;
    } cases[] = {
        {{'A', 0, 'b', 0}, "Ab"},
        {{0xE9, 0x00}, "\xC3\xA9"},
        {{0xAC, 0x20}, "\xE2\x82\xAC"},
        {{0x3D, 0xD8, 0x00, 0xDE}, "\xF0\x9F\x98\x80"},
        {{0x3D, 0xD8, 'x', 0}, "\xEF\xBF\xBDx"},
        {{'A', 0, 'B'}, "A"},  // an odd trailing byte is no unit
    };
    for (const auto& c : cases) EXPECT_EQ(utf16leToUtf8(c.in), c.want);
}

TEST(Result, IOKitCodesAndNames) {
    EXPECT_EQ(ioReturn(UsbResult::Busy), 0xE00002C5u);
    EXPECT_EQ(ioReturn(UsbResult::BadArgument), 0xE00002C2u);
    EXPECT_EQ(ioReturn(UsbResult::PipeStalled), 0xE000404Fu);
    EXPECT_EQ(ioReturn(UsbResult::DeviceError), 0xE00002E9u);
    EXPECT_EQ(ioReturn(UsbResult::Underrun), 0xE00002E7u);
    EXPECT_EQ(ioReturn(UsbResult::Overrun), 0xE00002E8u);
    EXPECT_STREQ(toString(UsbResult::Busy), "busy");
    EXPECT_STREQ(toString(UsbResult::Timeout), "time-out");
}

}  // namespace
}  // namespace qv::usb
