// Throughput of the byte-mode row encoder in MB/s of input rows. Each
// iteration encodes a fixed set of rows, every row against the one before it,
// exactly as the filter walks a band.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "rows.h"

using namespace rasterfilter;

namespace {

// One 1-bit A4 row at 600 dpi: 4960 dots.
constexpr size_t kRowBytes = 620;
constexpr size_t kRows = 1024;
// A raster from ghostscript carries no left margin.
constexpr int kMargin = 0;

struct RowSet {
    // kRows + 1 rows back to back; row 0 is only the first row's seed.
    std::vector<unsigned char> bytes;
    const unsigned char* Row(size_t i) const { return bytes.data() + (i + 1) * kRowBytes; }
    const unsigned char* Seed(size_t i) const { return bytes.data() + i * kRowBytes; }
};

// Text at 600 dpi: a row is its predecessor with a few short runs changed
// where glyph strokes begin and end, a few percent of the row in all.
RowSet TextLikeRows() {
    RowSet set;
    set.bytes.assign((kRows + 1) * kRowBytes, 0);
    std::mt19937 rng(20240601);
    static const unsigned char kStrokes[] = {0xff, 0x00, 0xf0, 0x0f, 0x3c, 0x7e, 0xc0, 0x03, 0x1f, 0xf8};
    std::uniform_int_distribution<size_t> position(0, kRowBytes - 1);
    std::uniform_int_distribution<size_t> runLength(1, 4);
    std::uniform_int_distribution<size_t> runs(3, 8);
    std::uniform_int_distribution<size_t> stroke(0, sizeof kStrokes - 1);
    for (size_t r = 1; r <= kRows; ++r) {
        unsigned char* row = set.bytes.data() + r * kRowBytes;
        const unsigned char* prev = row - kRowBytes;
        std::copy(prev, prev + kRowBytes, row);
        for (size_t k = runs(rng); k > 0; --k) {
            size_t at = position(rng);
            for (size_t n = runLength(rng); n > 0 && at < kRowBytes; --n, ++at) {
                unsigned char v = kStrokes[stroke(rng)];
                row[at] = v != prev[at] ? v : static_cast<unsigned char>(~v);
            }
        }
    }
    return set;
}

RowSet RandomRows() {
    RowSet set;
    set.bytes.resize((kRows + 1) * kRowBytes);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : set.bytes) b = static_cast<unsigned char>(byte(rng));
    return set;
}

// Every row equal to its seed: a patterned row repeated.
RowSet EqualRows() {
    RowSet set;
    set.bytes.resize((kRows + 1) * kRowBytes);
    for (size_t r = 0; r <= kRows; ++r) {
        for (size_t i = 0; i < kRowBytes; ++i) {
            set.bytes[r * kRowBytes + i] = static_cast<unsigned char>((i * 37) >> 3);
        }
    }
    return set;
}

double ChangedFraction(const RowSet& set) {
    size_t changed = 0;
    for (size_t r = 0; r < kRows; ++r) {
        for (size_t i = 0; i < kRowBytes; ++i) changed += set.Row(r)[i] != set.Seed(r)[i];
    }
    return static_cast<double>(changed) / static_cast<double>(kRows * kRowBytes);
}

void RunEncoder(benchmark::State& state, const RowSet& set) {
    std::vector<unsigned char> record(MaxByteModeRecordLength(kRowBytes, kMargin));
    size_t recordBytes = 0;
    for (auto _ : state) {
        recordBytes = 0;
        for (size_t r = 0; r < kRows; ++r) {
            recordBytes += EncodeRowByteMode(set.Row(r), set.Seed(r), kRowBytes, kMargin, record.data());
            benchmark::DoNotOptimize(record.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kRowBytes);
    state.counters["changed"] = ChangedFraction(set);
    state.counters["out/in"] = static_cast<double>(recordBytes) / static_cast<double>(kRows * kRowBytes);
}

// The sixteen-bit encoder on the same rows (620 bytes are 310 words).
void RunSixteen(benchmark::State& state, const RowSet& set) {
    constexpr size_t kWords = kRowBytes / 2;
    std::vector<unsigned char> record(SixteenBitWorkLength(kWords, 0));
    size_t recordBytes = 0;
    for (auto _ : state) {
        recordBytes = 0;
        for (size_t r = 0; r < kRows; ++r) {
            recordBytes += EncodeBAND_MODE9_16bit(set.Row(r), set.Seed(r), record.data(), kWords, 1, 0, kWords);
            benchmark::DoNotOptimize(record.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kRows * kRowBytes);
    state.counters["out/in"] = static_cast<double>(recordBytes) / static_cast<double>(kRows * kRowBytes);
}

void BM_EncodeTextLike(benchmark::State& state) {
    static const RowSet set = TextLikeRows();
    RunEncoder(state, set);
}

void BM_EncodeRandom(benchmark::State& state) {
    static const RowSet set = RandomRows();
    RunEncoder(state, set);
}

void BM_EncodeEqual(benchmark::State& state) {
    static const RowSet set = EqualRows();
    RunEncoder(state, set);
}

void BM_Sixteen_TextLike(benchmark::State& state) {
    static const RowSet set = TextLikeRows();
    RunSixteen(state, set);
}

void BM_Sixteen_Random(benchmark::State& state) {
    static const RowSet set = RandomRows();
    RunSixteen(state, set);
}

void BM_Sixteen_Equal(benchmark::State& state) {
    static const RowSet set = EqualRows();
    RunSixteen(state, set);
}

}  // namespace

BENCHMARK(BM_EncodeTextLike);
BENCHMARK(BM_EncodeRandom);
BENCHMARK(BM_EncodeEqual);
BENCHMARK(BM_Sixteen_TextLike);
BENCHMARK(BM_Sixteen_Random);
BENCHMARK(BM_Sixteen_Equal);

BENCHMARK_MAIN();
