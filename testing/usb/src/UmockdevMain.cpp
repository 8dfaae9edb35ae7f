// main() of the test binaries that run against umockdev-emulated machines.
#include "qvtest/usb/EmulatedBus.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    if (!listing && !qvtest::usb::EmulatedBus::available()) {
        std::fprintf(stderr, "SKIP: run under umockdev-wrapper (LD_PRELOAD=libumockdev-preload.so.0)\n");
        return 77;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
