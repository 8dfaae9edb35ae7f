// The delta commands of a row record, as both row modes write them: the
// command byte with its offset and count fields, then the extension bytes of
// the fields that do not fit. The byte mode counts offsets and counts in
// bytes, the sixteen-bit mode in words; the layout is the same.
#pragma once

#include <algorithm>
#include <cstddef>

namespace rasterfilter {

// Extension bytes of v: floor(v / 255) bytes of 255, then v mod 255.
inline unsigned char *PutExtension(unsigned char *out, size_t v) {
  while (v >= 255) {
    *out++ = 255;
    v -= 255;
  }
  *out++ = static_cast<unsigned char>(v);
  return out;
}

// Literal: bit 7 clear, the offset in bits 6-3 (15: extended), the count
// minus 1 in bits 2-0 (7: extended). Writes the command's head only.
inline unsigned char *PutLiteralHead(unsigned char *out, size_t offset, size_t count) {
  const size_t countField = count - 1;
  *out++ = static_cast<unsigned char>((std::min<size_t>(offset, 15) << 3) | std::min<size_t>(countField, 7));
  if (offset >= 15) out = PutExtension(out, offset - 15);
  if (countField >= 7) out = PutExtension(out, countField - 7);
  return out;
}

// Repeat: bit 7 set, the offset in bits 6-5 (3: extended), the count minus 2
// in bits 4-0 (31: extended). Writes the command's head only.
inline unsigned char *PutRepeatHead(unsigned char *out, size_t offset, size_t count) {
  const size_t countField = count - 2;
  *out++ = static_cast<unsigned char>(0x80 | (std::min<size_t>(offset, 3) << 5) | std::min<size_t>(countField, 31));
  if (offset >= 3) out = PutExtension(out, offset - 3);
  if (countField >= 31) out = PutExtension(out, countField - 31);
  return out;
}

// The heads of most commands, without branches: at most one offset extension
// byte and no count extension. The byte after the head is written always and
// kept only as the extension; the command's data, which follows, overwrites it
// otherwise, so it never lands past the command.
constexpr bool IsShortLiteral(size_t offset, size_t count) { return offset < 15 + 255 && count <= 7; }
constexpr bool IsShortRepeat(size_t offset, size_t count) { return offset < 3 + 255 && count <= 32; }

inline unsigned char *PutShortLiteralHead(unsigned char *out, size_t offset, size_t count) {
  out[0] = static_cast<unsigned char>(std::min<size_t>(offset, 15) << 3 | (count - 1));
  out[1] = static_cast<unsigned char>(offset - 15);
  return out + (offset >= 15 ? 2 : 1);
}

inline unsigned char *PutShortRepeatHead(unsigned char *out, size_t offset, size_t count) {
  out[0] = static_cast<unsigned char>(0x80 | std::min<size_t>(offset, 3) << 5 | (count - 2));
  out[1] = static_cast<unsigned char>(offset - 3);
  return out + (offset >= 3 ? 2 : 1);
}

}  // namespace rasterfilter
