// The printer data stream and the status lines: the stream goes through a
// writer of our own that keeps a due status poll and a cancel running while
// the machine takes no data (output.cpp).
#pragma once

#include <cstddef>
#include <cstdio>

namespace rasterfilter {

// Where the printer data goes; standard output in the filter, a file in tests.
extern FILE *gOut;
// Set once any write to the printer failed; the job then ends with 1.
extern bool gOutputFailed;

int NumericLength(long long n);
int WriteBytes(const void *bytes, size_t length);
int PrintOut(const char *format, ...) __attribute__((format(printf, 1, 2)));
int FlushOut();
void QVPrintErrorMessage(const char *key);
void QVPrintInfoMessage(const char *key);
const char *QVLocalizedString(const char *key);

}  // namespace rasterfilter
