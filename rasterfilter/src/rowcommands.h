// The delta commands of a row record, as both row modes write them: the
// command byte with its offset and count fields, then the extension bytes of
// the fields that do not fit. The byte mode counts offsets and counts in
// bytes, the sixteen-bit mode in words; the layout is the same.
#pragma once

#include <algorithm>
#include <cstddef>

namespace rasterfilter {

// Extension bytes of v: floor(v / 255) bytes of 255, then v mod 255.
inline unsigned char* PutExtension(unsigned char* out, size_t v) {
    while (v >= 255) {
        *out++ = 255;
        v -= 255;
    }
    *out++ = static_cast<unsigned char>(v);
    return out;
}

// A command byte: `kFlag` in bit 7, the offset in the next `kOffsetBits`
// bits, the count minus `kCountBias` in the low `kCountBits` bits; a field
// at its largest value says that extension bytes follow, the offset's first.
template <unsigned kFlag, unsigned kOffsetBits, unsigned kCountBits, size_t kCountBias>
struct CommandLayout {
    static constexpr size_t kOffsetMark = (size_t{1} << kOffsetBits) - 1;
    static constexpr size_t kCountMark = (size_t{1} << kCountBits) - 1;

    // The command's head only: its byte and the extension bytes.
    static unsigned char* PutHead(unsigned char* out, size_t offset, size_t count) {
        const size_t countField = count - kCountBias;
        *out++ = static_cast<unsigned char>(kFlag | std::min(offset, kOffsetMark) << kCountBits |
                                            std::min(countField, kCountMark));
        if (offset >= kOffsetMark) out = PutExtension(out, offset - kOffsetMark);
        if (countField >= kCountMark) out = PutExtension(out, countField - kCountMark);
        return out;
    }

    // Most commands have at most one offset extension byte and no count
    // extension: their head goes without branches. The byte after the head is
    // written always and kept only as that extension; otherwise the command's
    // data, which follows, overwrites it, so it never lands past the command.
    static constexpr bool IsShort(size_t offset, size_t count) {
        return offset < kOffsetMark + 255 && count < kCountMark + kCountBias;
    }
    static unsigned char* PutShortHead(unsigned char* out, size_t offset, size_t count) {
        out[0] = static_cast<unsigned char>(kFlag | std::min(offset, kOffsetMark) << kCountBits | (count - kCountBias));
        out[1] = static_cast<unsigned char>(offset - kOffsetMark);
        return out + (offset >= kOffsetMark ? 2 : 1);
    }
};

// Literal: the bytes (or words) follow the head.
using LiteralCommand = CommandLayout<0x00, 4, 3, 1>;
// Repeat: one byte (or word) follows, repeated `count` times.
using RepeatCommand = CommandLayout<0x80, 2, 5, 2>;

}  // namespace rasterfilter
