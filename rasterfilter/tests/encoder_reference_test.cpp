// The byte-mode encoder against a plain, byte-at-a-time rendering of its
// rules on many kinds of rows: the fast encoder must give the same record,
// byte for byte, because the machine decodes exactly these records.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "rows.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

void Extension(Bytes& out, size_t v) {
    for (; v >= 255; v -= 255) out.push_back(255);
    out.push_back(static_cast<unsigned char>(v));
}

void Literal(Bytes& out, size_t offset, const unsigned char* bytes, size_t count) {
    out.push_back(static_cast<unsigned char>((offset < 15 ? offset : 15) << 3 | (count - 1 < 7 ? count - 1 : 7)));
    if (offset >= 15) Extension(out, offset - 15);
    if (count - 1 >= 7) Extension(out, count - 8);
    out.insert(out.end(), bytes, bytes + count);
}

void Repeat(Bytes& out, size_t offset, size_t count, unsigned char value) {
    out.push_back(
        static_cast<unsigned char>(0x80 | (offset < 3 ? offset : 3) << 5 | (count - 2 < 31 ? count - 2 : 31)));
    if (offset >= 3) Extension(out, offset - 3);
    if (count - 2 >= 31) Extension(out, count - 33);
    out.push_back(value);
}

// The rules one step at a time, with no shortcut.
Bytes Reference(const Bytes& row, const Bytes& seed, int margin) {
    const size_t end = row.size();
    Bytes out{0};
    int n = 0;
    static const unsigned char zero = 0;
    if (margin == 1) {
        Literal(out, 0, &zero, 1);
        ++n;
    } else if (margin > 1) {
        Repeat(out, 0, static_cast<size_t>(margin), 0);
        ++n;
    }
    size_t p = 0;
    bool firstPass = true;
    while (p < end) {
        if (n >= 253) {
            Literal(out, 0, row.data() + p, end - p);
            ++n;
            break;
        }
        size_t c = p;
        while (c < end && row[c] == seed[c]) ++c;
        if (c == end) {
            if (firstPass) return Bytes{0};
            break;
        }
        size_t offset = c - p;
        size_t i = c;
        while (i < end && row[i] != seed[i]) ++i;
        size_t g = i - c;
        if (g <= 2) {
            Literal(out, offset, row.data() + c, g);
            ++n;
            p = c + g;
        } else {
            size_t q = c;
            while (q < i) {
                if (q + 2 < i && row[q] == row[q + 1] && row[q] == row[q + 2]) {
                    size_t k = q;
                    while (k < i && row[k] == row[q]) ++k;
                    Repeat(out, offset, k - q, row[q]);
                    q = k;
                } else {
                    size_t t = q + 1;
                    while (t + 2 < i && !(row[t] == row[t + 1] && row[t] == row[t + 2])) ++t;
                    if (t + 2 >= i) t = i;
                    Literal(out, offset, row.data() + q, t - q);
                    q = t;
                }
                offset = 0;
                ++n;
                if (n >= 253) break;
            }
            p = q;
        }
        firstPass = false;
    }
    out[0] = static_cast<unsigned char>(n);
    return out;
}

Bytes Encode(const Bytes& row, const Bytes& seed, int margin) {
    Bytes record(MaxByteModeRecordLength(row.size(), margin));
    record.resize(EncodeRowByteMode(row.data(), seed.data(), row.size(), margin, record.data()));
    return record;
}

struct Generator {
    uint64_t state;
    unsigned Next(unsigned bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % bound);
    }
};

// Rows of one kind, each from the seed: `changes` in 1000 bytes start a
// change, whose length and content depend on the kind.
enum class Kind { Scattered, Strokes, Runs, Noise, Complement, Equal, EveryOther };

Bytes Derive(const Bytes& seed, Kind kind, unsigned changes, Generator& g) {
    Bytes row = seed;
    const size_t n = row.size();
    switch (kind) {
    case Kind::Noise:
        for (auto& b : row) b = static_cast<unsigned char>(g.Next(256));
        return row;
    case Kind::Complement:
        for (auto& b : row) b = static_cast<unsigned char>(~b);
        return row;
    case Kind::Equal: return row;
    case Kind::EveryOther:
        for (size_t i = 0; i < n; i += 2) row[i] = static_cast<unsigned char>(~row[i]);
        return row;
    default: break;
    }
    for (size_t i = 0; i < n; ++i) {
        if (g.Next(1000) >= changes) continue;
        size_t length = kind == Kind::Scattered ? 1 + g.Next(2)
                        : kind == Kind::Strokes ? 1 + g.Next(9)
                                                : 3 + g.Next(600);
        unsigned char value = static_cast<unsigned char>(g.Next(256));
        for (size_t k = i; k < n && k < i + length; ++k) {
            row[k] = kind == Kind::Runs ? value : static_cast<unsigned char>(g.Next(4) == 0 ? value : g.Next(256));
            if (row[k] == seed[k]) row[k] = static_cast<unsigned char>(~seed[k]);
        }
        i += length;
    }
    return row;
}

// Each case runs with the AVX2 routines and without, as older machines run it.
class EncoderReference : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { AllowAvx2(GetParam()); }
    void TearDown() override { AllowAvx2(true); }
};

TEST_P(EncoderReference, SameRecordsAsThePlainRules) {
    const Kind kinds[] = {Kind::Scattered,  Kind::Strokes, Kind::Runs,      Kind::Noise,
                          Kind::Complement, Kind::Equal,   Kind::EveryOther};
    const size_t widths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 63, 64, 65, 127, 128, 129, 300, 620, 1240, 4000};
    const int margins[] = {0, 1, 2, 3, 37, 300};
    const unsigned densities[] = {5, 40, 150, 500};
    Generator g{42};
    size_t rows = 0;
    for (size_t width : widths) {
        for (Kind kind : kinds) {
            for (unsigned density : densities) {
                // Seeds of text (mostly zero) and of noise.
                Bytes seed(width, 0);
                if (g.Next(2) == 0) {
                    for (auto& b : seed) b = static_cast<unsigned char>(g.Next(256));
                }
                Bytes row = Derive(seed, kind, density, g);
                for (int margin : margins) {
                    ASSERT_EQ(Encode(row, seed, margin), Reference(row, seed, margin))
                        << "width " << width << ", kind " << static_cast<int>(kind) << ", density " << density
                        << ", margin " << margin;
                    ++rows;
                }
            }
        }
    }
    EXPECT_GT(rows, 3000u);
}

// Differences at every position near the 64-byte steps of the fast encoder.
TEST_P(EncoderReference, DifferencesAroundEveryBlockEdge) {
    for (size_t width : {63u, 64u, 65u, 128u, 130u, 200u}) {
        Bytes seed(width, 0);
        for (size_t at = 0; at < width; ++at) {
            for (size_t length : {1u, 2u, 3u, 9u, 70u}) {
                Bytes row = seed;
                for (size_t k = at; k < width && k < at + length; ++k) row[k] = static_cast<unsigned char>(k * 7 + 1);
                ASSERT_EQ(Encode(row, seed, 0), Reference(row, seed, 0)) << width << " " << at << " " << length;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Avx2, EncoderReference, ::testing::Bool());

}  // namespace
