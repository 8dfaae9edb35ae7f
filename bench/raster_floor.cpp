// raster-floor: the least a raster filter must do. Reads every page of a CUPS
// raster through libcups, as RasterFilter does, and writes a given number of
// bytes to standard output, so that the filter's CPU time can be set against
// the reading and writing that no filter avoids.
//
// Usage: raster-floor BYTES [RASTER]   (standard input without RASTER)
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// The filter reads bands of a few megabytes; so does the floor.
constexpr size_t kBandBytes = 4 * 1024 * 1024;

bool WriteAll(const unsigned char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = write(STDOUT_FILENO, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    char* end = nullptr;
    unsigned long long toWrite = argc >= 2 ? strtoull(argv[1], &end, 10) : 0;
    if (argc < 2 || argc > 3 || end == argv[1] || *end != '\0') {
        fputs("usage: raster-floor BYTES [RASTER]\n", stderr);
        return 2;
    }
    int fd = STDIN_FILENO;
    if (argc == 3 && (fd = open(argv[2], O_RDONLY)) < 0) {
        fprintf(stderr, "raster-floor: %s: %s\n", argv[2], strerror(errno));
        return 1;
    }
    cups_raster_t* raster = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (raster == nullptr) {
        fputs("raster-floor: not a raster\n", stderr);
        return 1;
    }
    std::vector<unsigned char> band;
    cups_page_header2_t header;
    unsigned pages = 0;
    while (cupsRasterReadHeader2(raster, &header)) {
        ++pages;
        const size_t bytesPerLine = header.cupsBytesPerLine;
        if (bytesPerLine == 0 || header.cupsHeight == 0) continue;
        const size_t bandRows = std::max<size_t>(1, kBandBytes / bytesPerLine);
        band.resize(bandRows * bytesPerLine);
        for (size_t row = 0; row < header.cupsHeight; row += bandRows) {
            size_t rows = std::min<size_t>(bandRows, header.cupsHeight - row);
            if (cupsRasterReadPixels(raster, band.data(), static_cast<unsigned>(rows * bytesPerLine)) == 0) {
                fputs("raster-floor: the raster ends inside a page\n", stderr);
                return 1;
            }
        }
    }
    cupsRasterClose(raster);
    // Output in the pieces the filter's writer uses.
    std::vector<unsigned char> zeros(64 * 1024, 0);
    while (toWrite > 0) {
        size_t n = static_cast<size_t>(std::min<unsigned long long>(toWrite, zeros.size()));
        if (!WriteAll(zeros.data(), n)) {
            fprintf(stderr, "raster-floor: write: %s\n", strerror(errno));
            return 1;
        }
        toWrite -= n;
    }
    fprintf(stderr, "raster-floor: %u pages\n", pages);
    return 0;
}
