// qv-halftonefiles DIR: writes the filter's eight threshold matrices as the
// halftone files the package installs, so the halftone folder holds what the
// filter would otherwise fall back to and can be replaced per model.
#include <cstdio>
#include <filesystem>
#include <string>

#include "halftone.h"

int main(int argc, char* argv[]) {
    if (argc != 2) {
        fputs("usage: qv-halftonefiles DIR\n", stderr);
        return 2;
    }
    static const char* const kNames[8] = {"0300-G15.bin", "0300-T15.bin", "0600-G15.bin",   "0600-T15.bin",
                                          "1200-G15.bin", "1200-T15.bin", "ZX1200-G15.bin", "ZX1200-T15.bin"};
    constexpr int kSide = 32;
    std::error_code ec;
    std::filesystem::create_directories(argv[1], ec);
    for (int i = 0; i < 8; ++i) {
        const unsigned char* matrix = rasterfilter::BuiltInMatrix(i);
        std::string path = std::string(argv[1]) + "/" + kNames[i];
        FILE* out = matrix != nullptr ? fopen(path.c_str(), "wb") : nullptr;
        // Magic, then width and height as four bytes each ending in two decimal digits.
        bool ok = out != nullptr && fwrite("QVML00320032", 1, 12, out) == 12 &&
                  fwrite(matrix, 1, kSide * kSide, out) == static_cast<size_t>(kSide * kSide);
        if (out != nullptr && fclose(out) != 0) ok = false;
        if (!ok) {
            fprintf(stderr, "qv-halftonefiles: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
