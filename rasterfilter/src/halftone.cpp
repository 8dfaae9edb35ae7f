// Halftoning of 8-bit black pages with a 32 x 32 threshold matrix: one of the
// built-in matrices, or a matrix file of the model's halftone folder.
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "filterstate.h"

namespace rasterfilter {

namespace {

constexpr int kSize = 32;
using Matrix = std::array<unsigned char, kSize * kSize>;

// Ranks 0..n*n-1 of a dispersed-dot (Bayer) matrix of side n (a power of two).
constexpr std::array<int, kSize * kSize> Bayer(int n) {
    std::array<int, kSize * kSize> m{};
    m[0] = 0;
    for (int size = 1; size < n; size *= 2) {
        std::array<int, kSize * kSize> next{};
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int v = 4 * m[y * size + x];
                next[y * 2 * size + x] = v;
                next[y * 2 * size + x + size] = v + 2;
                next[(y + size) * 2 * size + x] = v + 3;
                next[(y + size) * 2 * size + x + size] = v + 1;
            }
        }
        m = next;
    }
    return m;
}

// Ranks 0..63 of an 8 x 8 clustered dot: cells nearer the centre darken first.
constexpr std::array<int, 64> Cluster8() {
    std::array<int, 64> rank{};
    std::array<int, 64> key{};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            int dx = 2 * x - 7, dy = 2 * y - 7;
            // Distance first; ties broken by position so that every rank is distinct.
            key[y * 8 + x] = (dx * dx + dy * dy) * 64 + y * 8 + x;
        }
    }
    for (int i = 0; i < 64; ++i) {
        int r = 0;
        for (int j = 0; j < 64; ++j) r += key[j] < key[i];
        rank[i] = r;
    }
    return rank;
}

enum class Kind { Graphics, Text };

// Ranks 0..1023 over the whole matrix, or 0..63 tiled for the 64-level matrices.
constexpr std::array<int, kSize * kSize> Ranks(Kind kind, bool sixtyFourLevels, bool transpose) {
    std::array<int, kSize * kSize> out{};
    auto bayer32 = Bayer(32);
    auto bayer8 = Bayer(8);
    auto bayer4 = Bayer(4);
    auto cluster = Cluster8();
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            int sy = transpose ? x : y, sx = transpose ? y : x;
            int r;
            if (sixtyFourLevels) {
                r = kind == Kind::Graphics ? cluster[(sy % 8) * 8 + sx % 8] : bayer8[(sy % 8) * 8 + sx % 8];
            } else if (kind == Kind::Graphics) {
                // Sixteen clusters, each a step apart, so all 1024 ranks differ.
                r = cluster[(sy % 8) * 8 + sx % 8] * 16 + bayer4[(sy / 8) * 4 + sx / 8];
            } else {
                r = bayer32[sy * kSize + sx];
            }
            out[y * kSize + x] = r;
        }
    }
    return out;
}

// Thresholds from ranks; the first row is made to begin with the given values
// by swapping cells, which keeps the set of levels.
constexpr Matrix Make(Kind kind, bool sixtyFourLevels, bool transpose, std::array<int, 4> firstRow) {
    auto ranks = Ranks(kind, sixtyFourLevels, transpose);
    Matrix m{};
    for (int i = 0; i < kSize * kSize; ++i) {
        int r = ranks[i];
        int level = sixtyFourLevels ? (r == 0 ? 0 : 4 * r - 1) : r * 255 / 1024;
        m[i] = static_cast<unsigned char>(level);
    }
    for (int k = 0; k < 4; ++k) {
        if (firstRow[k] < 0) continue;
        for (int i = k; i < kSize * kSize; ++i) {
            if (m[i] == firstRow[k]) {
                unsigned char t = m[k];
                m[k] = m[i];
                m[i] = t;
                break;
            }
        }
    }
    return m;
}

constexpr std::array<int, 4> kFree{-1, -1, -1, -1};

}  // namespace

// The built-in matrices, row after row.
constexpr Matrix matrix300_Graphics = Make(Kind::Graphics, true, false, {103, 27, 131, 227});
constexpr Matrix matrix300_Text = Make(Kind::Text, true, false, kFree);
constexpr Matrix matrix600_Graphics = Make(Kind::Graphics, false, false, {110, 35, 43, 136});
constexpr Matrix matrix600_Text = Make(Kind::Text, false, false, kFree);
constexpr Matrix matrix1200_Graphics = Make(Kind::Graphics, false, true, kFree);
constexpr Matrix matrix1200_Text = Make(Kind::Text, false, true, kFree);
constexpr Matrix matrixZX1200_Graphics = Make(Kind::Graphics, false, false, kFree);
constexpr Matrix matrixZX1200_Text = Make(Kind::Text, false, false, kFree);

namespace {

const Matrix* const kBuiltIn[8] = {&matrix300_Graphics,  &matrix300_Text,  &matrix600_Graphics,    &matrix600_Text,
                                   &matrix1200_Graphics, &matrix1200_Text, &matrixZX1200_Graphics, &matrixZX1200_Text};

const char* const kFileNames[8] = {"0300-G15.bin", "0300-T15.bin", "0600-G15.bin",   "0600-T15.bin",
                                   "1200-G15.bin", "1200-T15.bin", "ZX1200-G15.bin", "ZX1200-T15.bin"};

int DecimalPair(unsigned char hi, unsigned char lo) {
    if (hi < '0' || hi > '9' || lo < '0' || lo > '9') return -1;
    return (hi - '0') * 10 + (lo - '0');
}

// Reads a threshold file; only a complete 32 x 32 matrix is taken.
bool ReadMatrixFile(const std::string& path, std::vector<unsigned char>* matrix) {
    FILE* file = fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    unsigned char head[12];
    bool ok = fread(head, 1, sizeof head, file) == sizeof head && memcmp(head, "QVML", 4) == 0;
    if (ok) {
        int width = DecimalPair(head[6], head[7]);
        int height = DecimalPair(head[10], head[11]);
        ok = width == kSize && height == kSize;
    }
    if (ok) {
        matrix->assign(kSize * kSize, 0);
        ok = fread(matrix->data(), 1, matrix->size(), file) == matrix->size();
    }
    (void)fclose(file);  // read only: nothing is lost
    if (!ok) matrix->clear();
    return ok;
}

}  // namespace

HalftoneState::HalftoneState() : pMatrixRow(matrix600_Graphics.data()) {}

const unsigned char* BuiltInMatrix(int index) { return index >= 0 && index < 8 ? kBuiltIn[index]->data() : nullptr; }

int HalftoneMatrixIndex() {
    const char* pattern = GetOption("QVHalfTonePattern");
    const char* resolution = GetOption("QVResolution");
    if (pattern == nullptr || resolution == nullptr) return 2;
    int index;
    if (strcmp(resolution, "300dpi") == 0) {
        index = 0;
    } else if (strcmp(resolution, "600dpi") == 0) {
        index = 2;
    } else if (strcmp(resolution, "1200dpiFullSpeed") == 0) {
        index = 4;
    } else if (strcmp(resolution, "2400x600dpi") == 0) {
        index = 6;
    } else {
        return 2;
    }
    if (strcmp(pattern, "HalftoneKind4") == 0) ++index;
    return index;
}

int SetHalftoneMatrix(cups_page_header2_t*, ppd_file_t*, int* loaded) {
    FreePMatrixRow(1);
    HalftoneState& h = gFilter.halftone;
    int index = HalftoneMatrixIndex();
    if (ReadMatrixFile(gFilter.job.lutfolderpath + kFileNames[index], &h.loadedMatrix)) {
        h.pMatrixRow = h.loadedMatrix.data();
        *loaded = 1;
    } else {
        h.pMatrixRow = kBuiltIn[index]->data();
        *loaded = 0;
    }
    h.lMatrixRow = kSize;
    return 0;
}

void FreePMatrixRow(int loaded) {
    HalftoneState& h = gFilter.halftone;
    if (loaded == 1 && !h.loadedMatrix.empty()) {
        h.loadedMatrix = std::vector<unsigned char>{};
        h.pMatrixRow = matrix600_Graphics.data();
    }
}

void RestartHalftoneRow() { gFilter.halftone.halftoneRow = 0; }

uint64_t TranslMotorolaLong(uint64_t value) { return __builtin_bswap64(value); }
uint16_t TranslMotorolaShort(uint16_t value) { return static_cast<uint16_t>((value << 8) | (value >> 8)); }

size_t HalftoneRowBytes(unsigned width) { return ((static_cast<size_t>(width) + 7) / 8 + 3) / 4 * 4; }

namespace {

// The compare masks put pixel 0 in bit 0: kReversedBits turns them around.
constexpr const auto& kBitReverse = kReversedBits;

#if defined(__x86_64__)
// 32 pixels a step on machines that have AVX2: the pixels of each byte are
// put in reverse order first, so that the compare mask is the output bits.
// Returns the pixels done (a multiple of 32).
[[gnu::target("avx2")]] unsigned HalftoneRowAvx2(const unsigned char* in, unsigned width, const unsigned char* t,
                                                 unsigned char* out) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i reverse = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1,
                                             0, 15, 14, 13, 12, 11, 10, 9, 8);
    const __m256i thresholds =
        _mm256_xor_si256(_mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(t)), reverse), flip);
    unsigned x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + x)), reverse);
        uint32_t bits =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpgt_epi8(_mm256_xor_si256(v, flip), thresholds)));
        memcpy(out + x / 8, &bits, 4);
    }
    return x;
}

#endif

// One row: bit 1 (black) where the pixel is 255 or above its threshold.
void HalftoneRow(const unsigned char* in, unsigned width, const unsigned char* thresholds, unsigned char* out) {
    // v > t or v == 255 is v > min(t, 254): one compare per pixel.
    unsigned char t[kSize];
    for (int i = 0; i < kSize; ++i) t[i] = thresholds[i] < 254 ? thresholds[i] : 254;
    unsigned x = 0;
    size_t o = 0;
#if defined(__x86_64__)
    if (std::endian::native == std::endian::little && HaveAvx2()) {
        x = HalftoneRowAvx2(in, width, t, out);
        o = x / 8;
    }
#endif
#if defined(__SSE2__)
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i t0 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t)), flip);
    const __m128i t1 = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 16)), flip);
    for (; x + 32 <= width; x += 32) {
        __m128i a = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x)), flip);
        __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x + 16)), flip);
        unsigned ma = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(a, t0)));
        unsigned mb = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(b, t1)));
        out[o++] = kBitReverse[ma & 0xff];
        out[o++] = kBitReverse[ma >> 8];
        out[o++] = kBitReverse[mb & 0xff];
        out[o++] = kBitReverse[mb >> 8];
    }
#endif
    for (; x < width; x += 8) {
        unsigned char byte = 0;
        for (unsigned b = 0; b < 8 && x + b < width; ++b) {
            if (in[x + b] > t[(x + b) % kSize]) byte |= static_cast<unsigned char>(0x80 >> b);
        }
        out[o++] = byte;
    }
}

}  // namespace

namespace {

// The rows with `pMatrixRow` (lMatrixRow rows), the first row against matrix
// row `firstRow`.
void HalftoneRows(int rows, unsigned char* band, unsigned width, size_t bytesPerLine, const unsigned char* pMatrixRow,
                  int lMatrixRow, int firstRow) {
    const size_t stride = HalftoneRowBytes(width);
    std::vector<unsigned char> row(stride + 8, 0);
    const size_t used = (static_cast<size_t>(width) + 7) / 8;
    auto one = [&](int i) {
        int matrixRow = (firstRow + i) % lMatrixRow;
        // Every byte up to the width is written; only the padding is cleared.
        memset(row.data() + used, 0, row.size() - used);
        HalftoneRow(band + static_cast<size_t>(i) * bytesPerLine, width, pMatrixRow + matrixRow * kSize, row.data());
        memcpy(band + static_cast<size_t>(i) * stride, row.data(), stride);
    };
    // In place: the 1-bit rows are never longer than the 8-bit ones, except for
    // the narrowest pages, which are done from the last row up.
    if (stride <= bytesPerLine) {
        for (int i = 0; i < rows; ++i) one(i);
    } else {
        for (int i = rows - 1; i >= 0; --i) one(i);
    }
}

}  // namespace

void HalftonePixMap(int rows, unsigned char* band, unsigned width, size_t bytesPerLine) {
    if (band == nullptr || rows <= 0 || width == 0) return;
    HalftoneState& h = gFilter.halftone;
    HalftoneRows(rows, band, width, bytesPerLine, h.pMatrixRow, h.lMatrixRow, h.halftoneRow);
    h.halftoneRow = (h.halftoneRow + rows) % h.lMatrixRow;
}

void HalftoneWithMatrix(int rows, unsigned char* band, unsigned width, size_t bytesPerLine,
                        const unsigned char* matrix) {
    if (band == nullptr || rows <= 0 || width == 0 || matrix == nullptr) return;
    HalftoneRows(rows, band, width, bytesPerLine, matrix, kSize, 0);
}

}  // namespace rasterfilter
