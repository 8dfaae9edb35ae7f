// The printer data stream and the status lines: the stream goes through a
// writer of our own that keeps a due status poll and a cancel running while
// the machine takes no data (output.cpp).
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace rasterfilter {

// The writer of the printer data stream.
struct OutputState {
    FILE* sink = stdout;               // where the stream goes: standard output, a file in tests
    bool failed = false;               // a write to the printer failed: the job ends with 1
    std::vector<unsigned char> queue;  // bytes queued for standard output
    size_t queueHead = 0;              // the first of them not yet written
};

int NumericLength(long long n);
[[nodiscard]] int WriteBytes(const void* bytes, size_t length);
[[nodiscard]] int PrintOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[nodiscard]] int FlushOut();
void QVPrintErrorMessage(const char* key);
void QVPrintInfoMessage(const char* key);
// The key's text in the filter's bundle; the key itself when there is none.
std::string QVLocalizedString(const char* key);

}  // namespace rasterfilter
