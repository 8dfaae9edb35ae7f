// The sixteen-bit row mode: rows compared and sent as 16-bit words (the first
// byte high), with the command layout of the byte mode counted in words.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rowcommands.h"
#include "rows.h"

namespace rasterfilter {

namespace {

inline unsigned Word(const unsigned char* row, size_t i) {
    return static_cast<unsigned>(row[2 * i]) << 8 | row[2 * i + 1];
}

inline unsigned char* PutWordLiteral(unsigned char* out, size_t offset, const unsigned char* words, size_t count) {
    out = LiteralCommand::PutHead(out, offset, count);
    if (words != nullptr) {
        memcpy(out, words, 2 * count);
    } else {
        memset(out, 0, 2 * count);
    }
    return out + 2 * count;
}

inline unsigned char* PutWordRepeat(unsigned char* out, size_t offset, size_t count, unsigned word) {
    out = RepeatCommand::PutHead(out, offset, count);
    *out++ = static_cast<unsigned char>(word >> 8);
    *out++ = static_cast<unsigned char>(word & 0xff);
    return out;
}

constexpr size_t kMaxCommands16 = 4095;

// First word at or after `from` that differs from the seed, eight bytes at a time.
size_t FirstDifferentWord(const unsigned char* row, const unsigned char* seed, size_t from, size_t n) {
    size_t b = 2 * from;
    const size_t end = 2 * n;
    while (b + 8 <= end) {
        uint64_t x, y;
        memcpy(&x, row + b, 8);
        memcpy(&y, seed + b, 8);
        if (x != y) break;
        b += 8;
    }
    while (b < end && row[b] == seed[b]) ++b;
    return b / 2;
}

// One row's record; `seed` has n words. Returns 0 for a row equal to its seed.
size_t EncodeRow16(const unsigned char* row, const unsigned char* seed, size_t n, size_t margin, bool withMargin,
                   bool ownSeed, unsigned char* record) {
    unsigned char* const start = record;
    unsigned char* out = record + 2;
    size_t commands = 0;
    size_t p = 0;  // end of the last command, in words
    if (withMargin && margin == 1) {
        out = PutWordLiteral(out, 0, nullptr, 1);
        ++commands;
    } else if (withMargin && margin >= 2) {
        out = PutWordRepeat(out, 0, margin, 0);
        ++commands;
    } else if (!withMargin) {
        // Later rows of one call carry the margin in their first offset.
    }
    size_t firstOffsetExtra = withMargin ? 0 : margin;
    const size_t bound = M916MaxLen(n);

    bool allZero = true;
    for (size_t i = 0; i < n && allZero; ++i) allZero = Word(row, i) == 0;
    if (allZero && static_cast<size_t>(out - (start + 2)) <= bound) {
        start[0] = start[1] = 255;
        return 2;
    }

    auto offsetOf = [&](size_t position) {
        size_t offset = position - p;
        if (commands == (withMargin && margin > 0 ? 1u : 0u)) offset += firstOffsetExtra;
        return offset;
    };
    bool open = false;
    size_t literalStart = 0;
    auto close = [&](size_t at) {
        if (!open) return;
        out = PutWordLiteral(out, offsetOf(literalStart), row + 2 * literalStart, at - literalStart);
        ++commands;
        p = at;
        open = false;
    };
    auto join = [&](size_t at) {
        if (!open) {
            open = true;
            literalStart = at;
        }
    };
    // The walk stops early once the record cannot beat the whole-row literal.
    bool tooLong = false;
    size_t i = 0;
    while (i < n) {
        // Words equal to the seed up to the run that holds the next difference
        // are runs the walk would skip one by one: skip them at once.
        if (Word(row, i) == Word(seed, i)) {
            size_t j = FirstDifferentWord(row, seed, i, n);
            if (j >= n) {
                close(i);
                break;
            }
            size_t k = j;
            while (k > i && Word(row, k - 1) == Word(row, j)) --k;
            if (k > i) {
                close(i);
                i = k;
            }
        }
        unsigned w = Word(row, i);
        size_t length = 1;
        while (i + length < n && Word(row, i + length) == w) ++length;
        bool allSeed = true;
        for (size_t k = 0; k < length && allSeed; ++k) allSeed = Word(seed, i + k) == w;
        if (allSeed) {
            close(i);
            i += length;
        } else if (length >= 3) {
            close(i);
            out = PutWordRepeat(out, offsetOf(i), length, w);
            ++commands;
            i += length;
            p = i;
        } else if (length == 2 && i + 2 == n) {
            if (Word(seed, i + 1) == w) {
                close(i);
                out = PutWordRepeat(out, offsetOf(i), 2, w);
                ++commands;
                i += 2;
                p = i;
            } else {
                if (open && Word(seed, i) == w) close(i);
                join(i);
                i += 2;
            }
        } else if (length == 2) {
            if (open && Word(seed, i) != w && Word(seed, i + 1) != w) {
                i += 2;
            } else {
                close(i);
                out = PutWordRepeat(out, offsetOf(i), 2, w);
                ++commands;
                i += 2;
                p = i;
            }
        } else {
            join(i);
            i += 1;
        }
        if (static_cast<size_t>(out - (start + 2)) > bound || commands >= kMaxCommands16 + 1) {
            tooLong = true;
            break;
        }
    }
    if (!tooLong) close(n);
    size_t length = static_cast<size_t>(out - (start + 2));
    // Nothing but the margin run: the row equals its seed (the seed has the margin too).
    size_t marginCommands = withMargin && margin > 0 ? 1 : 0;
    if (!tooLong && commands == marginCommands) return 0;
    if (tooLong || length > bound || commands > kMaxCommands16) {
        // One literal of the whole row at the margin: never longer than needed.
        // Against the private seed the row must stand on its own, margin too, so
        // that its block decodes without the rows before it.
        out = start + 2;
        commands = 1;
        size_t offset = margin;
        if (ownSeed && withMargin && margin > 0) {
            out = margin == 1 ? PutWordLiteral(out, 0, nullptr, 1) : PutWordRepeat(out, 0, margin, 0);
            commands = 2;
            offset = 0;
        }
        out = PutWordLiteral(out, offset, row, n);
    }
    start[0] = static_cast<unsigned char>(0x30 | ((commands >> 8) & 0x0f));
    start[1] = static_cast<unsigned char>(commands & 0xff);
    return static_cast<size_t>(out - start);
}

}  // namespace

size_t M916MaxLen(size_t n) {
    if (n == 0) return 0;
    if (n <= 7) return 2 * n + 1;
    if (n <= 262) return 2 * n + 2;
    return 2 * n + 3 + (n - 263) / 255;
}

size_t MaxSixteenBitRecordLength(size_t words, size_t marginWords) {
    // Header, the margin run, the whole-row literal and its offset extension.
    return 2 + M916MaxLen(words) + 2 * (marginWords / 255) + 2 + 4;
}

size_t SixteenBitWorkLength(size_t words, size_t marginWords) {
    // The walk stops once it passes the bound, at most one command later.
    return 2 + 2 * M916MaxLen(words) + 2 * (marginWords / 255) + 32;
}

size_t EncodeBAND_MODE9_16bit(const unsigned char* row, const unsigned char* seed, unsigned char* out, size_t words,
                              size_t rows, size_t marginWords, size_t strideWords) {
    if (rows == 0 || words == 0) return 0;
    // A private seed as long as the row: every word differs from the row's.
    std::vector<unsigned char> complement;
    size_t total = 0;
    const unsigned char* previous = seed;
    for (size_t r = 0; r < rows; ++r) {
        const unsigned char* current = row + r * strideWords * 2;
        if (previous == nullptr) {
            complement.resize(words * 2);
            for (size_t k = 0; k < words * 2; ++k) complement[k] = static_cast<unsigned char>(~current[k]);
            previous = complement.data();
        }
        total += EncodeRow16(current, previous, words, marginWords, r == 0, previous == complement.data(), out + total);
        previous = current;
    }
    return total;
}

}  // namespace rasterfilter
