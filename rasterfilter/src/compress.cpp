// Raster rows of the monochrome laser language: the byte-mode delta-row
// encoder and the block buffer that frames encoded rows into output blocks.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "filterstate.h"
#include "rowcommands.h"

namespace rasterfilter {

namespace {

constexpr unsigned char kBlankRow = 255;
constexpr unsigned char kEqualRow = 0;
constexpr int kMaxCommands = 253;
// Difference mask words kept on the stack: rows of up to 16 KB.
constexpr size_t kLocalMaskWords = 16384 / 64 + 2;

inline uint64_t Load64(const unsigned char* p) {
    uint64_t v;
    memcpy(&v, p, sizeof v);
    return v;
}

constexpr uint64_t kLow = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// Byte index (0..7) of the first set byte of a nonzero word, in memory order.
inline size_t FirstByteSet(uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        return static_cast<size_t>(std::countr_zero(v)) / 8;
    } else {
        return static_cast<size_t>(std::countl_zero(v)) / 8;
    }
}

// Marks (high bit) the zero bytes of a word; exact for the first zero byte
// in memory order on a little-endian machine, where it is used.
inline uint64_t ZeroBytes(uint64_t x) { return (x - kLow) & ~x & kHigh; }

// First index in [from, end) whose byte is not v, or end.
inline size_t RunEnd(const unsigned char* row, unsigned char v, size_t from, size_t end) {
    size_t i = from;
    const uint64_t pattern = kLow * v;
    while (i + 8 <= end) {
        uint64_t x = Load64(row + i) ^ pattern;
        if (x != 0) return i + FirstByteSet(x);
        i += 8;
    }
    while (i < end && row[i] == v) ++i;
    return i;
}

// First t in [from, end - 2) that starts three equal bytes row[t..t+2], or end.
inline size_t NextTriple(const unsigned char* row, size_t from, size_t end) {
    size_t t = from;
    if constexpr (std::endian::native == std::endian::little) {
        while (t + 10 <= end) {
            uint64_t x = Load64(row + t), y = Load64(row + t + 1), z = Load64(row + t + 2);
            uint64_t zero = ZeroBytes((x ^ y) | (y ^ z));
            if (zero != 0) return t + FirstByteSet(zero);
            t += 8;
        }
    }
    while (t + 2 < end && !(row[t] == row[t + 1] && row[t] == row[t + 2])) ++t;
    return t + 2 < end ? t : end;
}

// The bytes of a literal: one 8-byte move for the short ones when both ends
// have room for it, which is nearly always.
inline unsigned char* PutBytes(unsigned char* out, const unsigned char* bytes, size_t count,
                               const unsigned char* bytesEnd, const unsigned char* outEnd) {
    if (count <= 8 && bytes + 8 <= bytesEnd && out + 8 <= outEnd) {
        memcpy(out, bytes, 8);
    } else {
        memcpy(out, bytes, count);
    }
    return out + count;
}

inline unsigned char* PutLiteral(unsigned char* out, size_t offset, const unsigned char* bytes, size_t count,
                                 const unsigned char* bytesEnd, const unsigned char* outEnd) {
    if (LiteralCommand::IsShort(offset, count)) {
        out = LiteralCommand::PutShortHead(out, offset, count);
        if (bytes + 8 <= bytesEnd && out + 8 <= outEnd) [[likely]] {
            memcpy(out, bytes, 8);
            return out + count;
        }
    } else {
        out = LiteralCommand::PutHead(out, offset, count);
    }
    return PutBytes(out, bytes, count, bytesEnd, outEnd);
}

inline unsigned char* PutRepeat(unsigned char* out, size_t offset, size_t count, unsigned char value) {
    out = RepeatCommand::IsShort(offset, count) ? RepeatCommand::PutShortHead(out, offset, count)
                                                : RepeatCommand::PutHead(out, offset, count);
    *out++ = value;
    return out;
}

// Where a row differs from its seed: bit i of word k is set when byte
// 64 k + i differs. Bits past the end are clear, and a last word of value 1
// stops both walks below past the end without a bound test.
#if defined(__x86_64__)
// Whole 64-byte blocks in two compares each, on machines that have AVX2.
[[gnu::target("avx2")]] void WholeBlocksAvx2(const unsigned char* row, const unsigned char* seed, size_t blocks,
                                             uint64_t* mask) {
    for (size_t k = 0; k < blocks; ++k) {
        const __m256i* a = reinterpret_cast<const __m256i*>(row + 64 * k);
        const __m256i* b = reinterpret_cast<const __m256i*>(seed + 64 * k);
        uint64_t low = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(a), _mm256_loadu_si256(b))));
        uint64_t high = static_cast<uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_loadu_si256(a + 1), _mm256_loadu_si256(b + 1))));
        mask[k] = ~(low | high << 32);
    }
}

#endif

void DifferenceMask(const unsigned char* row, const unsigned char* seed, size_t end, uint64_t* mask) {
    size_t words = (end + 63) / 64;
    size_t whole = end / 64;
    size_t first = 0;
#if defined(__x86_64__)
    if (HaveAvx2()) {
        WholeBlocksAvx2(row, seed, whole, mask);
        first = whole;
    }
#endif
    for (size_t k = first; k < whole; ++k) {
        const unsigned char *a = row + 64 * k, *b = seed + 64 * k;
#if defined(__SSE2__)
        uint64_t equal = 0;
        for (int i = 0; i < 4; ++i) {
            __m128i eq = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 16 * i)),
                                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 16 * i)));
            equal |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(eq))) << (16 * i);
        }
        mask[k] = ~equal;
#else
        uint64_t differ = 0;
        for (int i = 0; i < 64; ++i) differ |= static_cast<uint64_t>(a[i] != b[i]) << i;
        mask[k] = differ;
#endif
    }
    if (whole < words) {
        const size_t base = 64 * whole;
        uint64_t differ = 0;
        size_t i = base;
        for (; i + 8 <= end; i += 8) {
            // The high bit of each byte that differs, gathered into eight bits.
            uint64_t x = Load64(row + i) ^ Load64(seed + i);
            uint64_t high = (((x & ~kHigh) + ~kHigh) | x) & kHigh;
            if constexpr (std::endian::native == std::endian::big) high = __builtin_bswap64(high);
            differ |= ((high >> 7) * 0x0102040810204080ull) >> 56 << (i - base);
        }
        for (; i < end; ++i) differ |= static_cast<uint64_t>(row[i] != seed[i]) << (i - base);
        mask[whole] = differ;
    }
    mask[words] = 1;
}

// First clear bit at or after `from` (at most one past the last word).
[[gnu::always_inline]] inline size_t NextClear(const uint64_t* mask, size_t from) {
    size_t k = from >> 6;
    uint64_t w = ~mask[k] & (~0ull << (from & 63));
    while (w == 0) w = ~mask[++k];
    return 64 * k + static_cast<size_t>(std::countr_zero(w));
}

}  // namespace

bool HaveAvx2() {
#if defined(__x86_64__)
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return have && gProcess.avx2Allowed;
#else
    return false;
#endif
}

void AllowAvx2(bool allowed) { gProcess.avx2Allowed = allowed; }

void checkOptByte(unsigned char* command, size_t offset, size_t count, size_t* length) {
    unsigned char* end = (command[0] & 0x80) != 0 ? RepeatCommand::PutHead(command, offset, count)
                                                  : LiteralCommand::PutHead(command, offset, count);
    *length = static_cast<size_t>(end - command);
}

void setCommand(const unsigned char* command, unsigned char* destination, size_t length) {
    copyData(command, destination, length);
}

size_t MaxByteModeRecordLength(size_t compared, int margin) {
    size_t m = margin > 0 ? static_cast<size_t>(margin) : 0;
    // Count byte, the margin run, one header byte per command, offset and count
    // extensions (bounded by the bytes they span), and the bytes carried.
    return 1 + (m / 255 + 4) + (kMaxCommands + 1) + 2 * (compared / 255 + kMaxCommands + 1) + compared;
}

size_t EncodeRowByteMode(const unsigned char* row, const unsigned char* seed, size_t compared, int margin,
                         unsigned char* record) {
    // Callers give the record MaxByteModeRecordLength bytes; the short literals
    // move eight bytes at a time only where that stays inside it.
    const unsigned char* const outEnd = record + MaxByteModeRecordLength(compared, margin);
    const unsigned char* const rowEnd = row + compared;
    unsigned char* out = record + 1;
    int n = 0;
    if (margin == 1) {
        // A repeat cannot carry fewer than two bytes: one zero byte goes as a literal.
        static const unsigned char zero[8] = {};
        out = PutLiteral(out, 0, zero, 1, zero + sizeof zero, outEnd);
        ++n;
    } else if (margin > 1) {
        out = PutRepeat(out, 0, static_cast<size_t>(margin), 0);
        ++n;
    }

    const size_t end = compared;
    // Rows of the block buffer's width keep their mask on the stack.
    uint64_t local[kLocalMaskWords];
    std::vector<uint64_t> heap;
    uint64_t* mask = local;
    if (end / 64 + 2 > kLocalMaskWords) {
        heap.resize(end / 64 + 2);
        mask = heap.data();
    }
    DifferenceMask(row, seed, end, mask);
    size_t k = 0;  // the mask word that holds c
    uint64_t word = mask[0];
    while (word == 0) word = mask[++k];
    size_t c = 64 * k + static_cast<size_t>(__builtin_ctzll(word));
    if (c >= end) {
        // Equal to the seed from the first byte: the equal marker, margin or not.
        record[0] = kEqualRow;
        return 1;
    }
    size_t p = 0;
    for (;;) {
        // c < end is the first byte at or after p that differs from the seed;
        // the differing run from c is the run of set bits from there.
        size_t offset = c - p;
        const unsigned shift = static_cast<unsigned>(c & 63);
        const uint64_t rest = ~word >> shift;
        size_t g = rest != 0 ? static_cast<size_t>(__builtin_ctzll(rest))
                             : std::min(end, NextClear(mask, 64 * (k + 1))) - c;  // the last word's stop bit is no byte
        if (g <= 2) {
            // Most commands of text: one or two bytes a short way on.
            if (LiteralCommand::IsShort(offset, g)) [[likely]] {
                out = LiteralCommand::PutShortHead(out, offset, g);
                if (c + 8 <= end && out + 8 <= outEnd) [[likely]] {
                    memcpy(out, row + c, 8);
                } else {
                    memcpy(out, row + c, g);
                }
                out += g;
            } else {
                out = PutLiteral(out, offset, row + c, g, rowEnd, outEnd);
            }
            ++n;
            p = c + g;
        } else {
            // Runs of three or more equal bytes go as repeats, the rest as literals.
            const size_t runEnd = c + g;
            size_t q = c;
            while (q < runEnd) {
                if (q + 2 < runEnd && row[q] == row[q + 1] && row[q] == row[q + 2]) {
                    size_t e = RunEnd(row, row[q], q + 3, runEnd);
                    out = PutRepeat(out, offset, e - q, row[q]);
                    q = e;
                } else {
                    size_t t = NextTriple(row, q + 1, runEnd);
                    out = PutLiteral(out, offset, row + q, t - q, rowEnd, outEnd);
                    q = t;
                }
                offset = 0;
                ++n;
                if (n >= kMaxCommands) break;
            }
            p = q;
        }
        if (p >= end) break;
        if (n >= kMaxCommands) {
            out = PutLiteral(out, 0, row + p, end - p, rowEnd, outEnd);
            ++n;
            break;
        }
        k = p >> 6;
        word = mask[k] & (~0ull << (p & 63));
        while (word == 0) word = mask[++k];
        c = 64 * k + static_cast<size_t>(__builtin_ctzll(word));
        if (c >= end) break;
    }
    record[0] = static_cast<unsigned char>(n);
    return static_cast<size_t>(out - record);
}

int checkZero(const unsigned char* row, size_t length) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 64 <= length; i += 64) {
        const __m128i* v = reinterpret_cast<const __m128i*>(row + i);
        __m128i any = _mm_or_si128(_mm_or_si128(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
                                   _mm_or_si128(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3)));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xffff) return 0;
    }
#endif
    for (; i + 8 <= length; i += 8) {
        if (Load64(row + i) != 0) return 0;
    }
    for (; i < length; ++i) {
        if (row[i] != 0) return 0;
    }
    return 1;
}

void copyData(const unsigned char* source, unsigned char* destination, size_t length) {
    if (length > 0) memmove(destination, source, length);
}

void invertData(const unsigned char* source, unsigned char* destination, size_t length) {
    size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t v = ~Load64(source + i);
        memcpy(destination + i, &v, sizeof v);
    }
    for (; i < length; ++i) destination[i] = static_cast<unsigned char>(~source[i]);
}

void clearData(unsigned char* buffer, size_t length) {
    if (length > 0) memset(buffer, 0, length);
}

void ReverseProcess(unsigned char* band, size_t bytesPerLine, size_t rows) {
    if (band == nullptr) return;
    std::reverse(band, band + bytesPerLine * rows);
}

void TurnBand(unsigned char* band, size_t bytesPerLine, size_t rows, unsigned width, unsigned bitsPerPixel) {
    if (band == nullptr || bytesPerLine == 0 || rows == 0) return;
    ReverseProcess(band, bytesPerLine, rows);
    if (bitsPerPixel == 8) {
        // The padding bytes came to the front of each row: move the pixels back.
        size_t pad = bytesPerLine > width ? bytesPerLine - width : 0;
        if (pad == 0) return;
        for (size_t r = 0; r < rows; ++r) {
            unsigned char* row = band + r * bytesPerLine;
            memmove(row, row + pad, width);
            memset(row + width, 0, pad);
        }
        return;
    }
    if (bitsPerPixel != 1) return;
    for (size_t i = 0; i < bytesPerLine * rows; ++i) band[i] = kReversedBits[band[i]];
    // The padding bits are now at the start of each row: shift them back to the end.
    size_t padBits = bytesPerLine * 8 > width ? bytesPerLine * 8 - width : 0;
    if (padBits == 0) return;
    size_t byteShift = padBits / 8;
    unsigned bitShift = static_cast<unsigned>(padBits % 8);
    for (size_t r = 0; r < rows; ++r) {
        unsigned char* row = band + r * bytesPerLine;
        for (size_t i = 0; i < bytesPerLine; ++i) {
            size_t from = i + byteShift;
            unsigned hi = from < bytesPerLine ? row[from] : 0;
            unsigned lo = from + 1 < bytesPerLine ? row[from + 1] : 0;
            row[i] =
                static_cast<unsigned char>(bitShift == 0 ? hi : ((hi << bitShift) | (lo >> (8 - bitShift))) & 0xff);
        }
    }
}

int CreateSendBuf(sdata*) {
    const int model_language = gFilter.job.model_language;
    if (model_language == kLanguageFax) return 1;
    if (model_language == kLanguageNone) {
        QVPrintErrorMessage("Unknown printer model.\n");
        return 1;
    }
    DestroySendBuf();
    std::unique_ptr<SendBuffer>& send_buf = gFilter.rows.send_buf;
    send_buf.reset(new (std::nothrow) SendBuffer);
    if (send_buf == nullptr) {
        QVPrintErrorMessage("Insufficient memory!\n");
        return 1;
    }
    send_buf->bytes.assign(kBlockBufferSize, 0);
    return 0;
}

void DestroySendBuf() { gFilter.rows.send_buf.reset(); }

void ResetSendBuf() {
    SendBuffer* send_buf = gFilter.rows.send_buf.get();
    if (send_buf == nullptr) return;
    send_buf->fill = 0;
    send_buf->rowsInBlock = 0;
    send_buf->rowsSincePageStart = 0;
}

size_t SendBufFill() {
    const SendBuffer* send_buf = gFilter.rows.send_buf.get();
    return send_buf != nullptr ? send_buf->fill : 0;
}

int64_t SendBufRowsSincePageStart() {
    const SendBuffer* send_buf = gFilter.rows.send_buf.get();
    return send_buf != nullptr ? send_buf->rowsSincePageStart : 0;
}

int SaveDumb(size_t length, const unsigned char* bytes) {
    SendBuffer* send_buf = gFilter.rows.send_buf.get();
    if (send_buf == nullptr) return 1;
    bool boundary = gFilter.job.model_language == kLanguageMono && send_buf->rowsSincePageStart % 128 == 0;
    if (send_buf->fill + length > kBlockDataLimit || boundary) {
        if (gFilter.job.fun_table.SendData != nullptr) {
            int result = gFilter.job.fun_table.SendData();
            if (result != 0) {
                QVPrintErrorMessage("Sending data failed!\n");
                return result;
            }
        } else {
            // No block output in this language: the rows are dropped, never overflowed.
            send_buf->fill = 0;
            send_buf->rowsInBlock = 0;
        }
    }
    if (length > send_buf->bytes.size() - send_buf->fill) return 1;  // refused with its header
    memcpy(send_buf->bytes.data() + send_buf->fill, bytes, length);
    send_buf->fill += length;
    ++send_buf->rowsInBlock;
    ++send_buf->rowsSincePageStart;
    return 0;
}

int FlushBuf() {
    if (gFilter.job.fun_table.SendData != nullptr) return gFilter.job.fun_table.SendData();
    if (SendBuffer* send_buf = gFilter.rows.send_buf.get(); send_buf != nullptr) {
        send_buf->fill = 0;
        send_buf->rowsInBlock = 0;
    }
    return 0;
}

int MSendData() {
    SendBuffer* send_buf = gFilter.rows.send_buf.get();
    if (send_buf == nullptr || send_buf->fill == 0) return 0;
    char head[32];
    int n = snprintf(head, sizeof head, "%zuw", send_buf->fill + 2);
    head[n++] = 0;
    head[n++] = static_cast<char>(send_buf->rowsInBlock & 0xff);
    int result = WriteBytes(head, static_cast<size_t>(n));
    if (result == 0) result = WriteBytes(send_buf->bytes.data(), send_buf->fill);
    // A block that could not be written is gone; the job already counts as failed.
    send_buf->fill = 0;
    send_buf->rowsInBlock = 0;
    return result != 0 ? 1 : 0;
}

int sendNULLData() {
    static const unsigned char zeros[kNullDataLength] = {};
    return WriteBytes(zeros, sizeof zeros);
}

void DisposGrayMemory() {}

namespace {

// Sizes every row buffer for rows of `rowBytes` bytes (at least the
// halftoned row of `width` pixels).
void AllocateCompRows(unsigned width, size_t rowBytes) {
    CompData& compData = gFilter.rows.compData;
    const int32_t margins = gFilter.paper.margins;
    size_t compared = (static_cast<size_t>(width) + 7) / 8;
    rowBytes = std::max(rowBytes, HalftoneRowBytes(width));
    // Rows of either mode: the byte mode compares `compared` bytes, the
    // sixteen-bit mode whole words of a row rounded up to 4 bytes.
    size_t words = (rowBytes + 1) / 2 + 1;
    size_t marginWords = (static_cast<size_t>(margins > 0 ? margins : 0) + 1) / 2;
    size_t recordSize = std::max({static_cast<size_t>(width) * 5 / 8, MaxByteModeRecordLength(compared, margins),
                                  SixteenBitWorkLength(words + compared / 2 + 1, marginWords)});
    size_t rowCopy = std::max(2 * compared, rowBytes + 2) + 16;
    compData.encode.assign(recordSize, 0);
    compData.complement.assign(rowCopy, 0);
    compData.seedCopy.assign(rowCopy, 0);
    compData.padded[0].assign(rowCopy, 0);
    compData.padded[1].assign(rowCopy, 0);
    compData.seed = nullptr;
    compData.seedLength = compared;
    compData.width = width;
    compData.rowBytes = rowBytes;
    compData.allocated = true;
}

}  // namespace

void AllocateCompMemory(unsigned width, unsigned height) {
    DisposeCompMemory();
    if (width == 0 || height == 0) return;
    AllocateCompRows(width, 0);
}

void DisposeCompMemory() { gFilter.rows.compData = CompData{}; }

int MSendBandData(cups_page_header2_t* header, sdata* record) {
    if (record->pageControl & kPageSkipped) return 0;
    if (checkdriverduplexPage(record)) return 0;
    unsigned char* const Planes = gFilter.loop.Planes.get();
    CompData& compData = gFilter.rows.compData;
    const int32_t margins = gFilter.paper.margins;
    if (Planes == nullptr || !compData.allocated) return 0;
    const size_t bytesPerLine = header->cupsBytesPerLine;
    const size_t rows = record->bandRows > 0 ? static_cast<size_t>(record->bandRows) : 0;

    if (record->outputFlags & kOutputRotate) {
        TurnBand(Planes, bytesPerLine, rows, header->cupsWidth, header->cupsBitsPerPixel);
    }

    if (header->cupsBitsPerColor != 8 && header->cupsBitsPerColor != 1) {
        QVPrintErrorMessage("Unsupported data format!\n");
        return 0;
    }
    // Only black pages are sent; no halftoning is wasted on the others.
    if (header->cupsColorSpace != CUPS_CSPACE_K) return 0;
    size_t length = bytesPerLine;
    if (header->cupsBitsPerColor == 8) {
        HalftonePixMap(static_cast<int>(rows), Planes, header->cupsWidth, bytesPerLine);
        length = HalftoneRowBytes(header->cupsWidth);
    }
    // A page sent again later (a held duplex side) or rows padded past the
    // width need buffers of their own size, not the ones of the page before.
    if (compData.width != header->cupsWidth || length > compData.rowBytes) AllocateCompRows(header->cupsWidth, length);

    const size_t compared = (static_cast<size_t>(header->cupsWidth) + 7) / 8;
    const bool doubled = header->HWResolution[0] == 150;
    const bool sixteen = (record->outputFlags & kOutputSixteenBit) != 0;
    // Sixteen-bit rows are whole words; an odd row is copied with a zero byte
    // after it so that no word reaches into the next row.
    const size_t words = (length + 1) / 2;
    const size_t marginWords = static_cast<size_t>(margins > 0 ? (margins + 1) / 2 : 0);
    const bool pad = sixteen && length % 2 != 0;
    static const unsigned char blank8[1] = {255}, equal8[1] = {0};
    static const unsigned char blank16[2] = {255, 255}, equal16[2] = {0, 0};
    const unsigned char* blank = sixteen ? blank16 : blank8;
    const unsigned char* equal = sixteen ? equal16 : equal8;
    const size_t markerLength = sixteen ? 2 : 1;
    const size_t seedLength = sixteen ? 2 * words : compared;
    const unsigned char* seed = compData.seed;
    const unsigned char* row = nullptr;

    for (size_t r = 0; r < rows; ++r) {
        row = Planes + r * length;
        if (pad) {
            unsigned char* copy = compData.padded[r % 2].data();
            memcpy(copy, row, length);
            copy[length] = 0;
            row = copy;
        }
        const unsigned char* recordBytes = blank;
        size_t recordLength = markerLength;
        if (!checkZero(row, length)) {
            bool reset =
                seed == nullptr || SendBufRowsSincePageStart() % 128 == 0 || (r == 0 && record->bandIndex == 0);
            if (sixteen) {
                // No seed: the encoder sends the row whole against its own complement.
                recordLength = EncodeBAND_MODE9_16bit(row, reset ? nullptr : seed, compData.encode.data(), words, 1,
                                                      marginWords, words);
                recordBytes = recordLength == 0 ? equal : compData.encode.data();
                if (recordLength == 0) recordLength = markerLength;
            } else {
                if (reset) {
                    // Every byte differs from this seed, so the row goes whole and the
                    // block decodes without the rows before it.
                    invertData(row, compData.complement.data(), compared);
                    seed = compData.complement.data();
                }
                recordLength = EncodeRowByteMode(row, seed, compared, margins, compData.encode.data());
                recordBytes = compData.encode.data();
            }
        }
        if (SaveDumb(recordLength, recordBytes) != 0) return 1;
        ExitIfCancelled();
        if (doubled) {
            if (SaveDumb(markerLength, equal) != 0) return 1;
            ExitIfCancelled();
        }
        seed = row;
    }
    // The band is released after this; the next band's first row needs its last row.
    if (row != nullptr) {
        copyData(row, compData.seedCopy.data(), seedLength);
        compData.seed = compData.seedCopy.data();
    }
    return 0;
}

int EndPageCommand() {
    int result = FlushBuf();
    static const unsigned char formFeed = 12;
    if (WriteBytes(&formFeed, 1) != 0) result = 1;
    DisposeCompMemory();
    return result;
}

}  // namespace rasterfilter
