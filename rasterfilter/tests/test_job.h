// One job of the filter for one test, in process: the state starts fresh and
// the stream goes to memory. `TestJob job(kLanguageMono);` is a job of the
// monochrome laser language with its block buffer, ready for rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filterstate.h"

namespace rasterfilter {

// A 1-bit black A4 page at 600 dpi, one copy.
inline cups_page_header2_t A4Header() {
    cups_page_header2_t h{};
    h.cupsWidth = 4960;
    h.cupsHeight = 7016;
    h.cupsBitsPerColor = 1;
    h.cupsBitsPerPixel = 1;
    h.cupsBytesPerLine = 620;
    h.cupsColorSpace = CUPS_CSPACE_K;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 595;
    h.PageSize[1] = 842;
    h.NumCopies = 1;
    strcpy(h.cupsPageSizeName, "A4");
    return h;
}

class TestJob {
public:
    explicit TestJob(int language = kLanguageNone, const char* options = nullptr, ppd_file_t* ppd = nullptr) {
        gFilter = FilterState{};
        sink_ = open_memstream(&data_, &size_);
        EXPECT_NE(sink_, nullptr);
        gFilter.output.sink = sink_;
        if (options != nullptr) ParseOptions(options);
        SetThisPPD(ppd);
        if (language == kLanguageNone) return;
        gFilter.job.model_language = language;
        EXPECT_EQ(SetFunctionTable(), 0);
        if (language != kLanguageFax) {
            EXPECT_EQ(CreateSendBuf(nullptr), 0);
        }
    }
    ~TestJob() {
        // A job made after this one has taken the state over: it is left to that one.
        if (gFilter.output.sink == sink_) gFilter = FilterState{};
        fclose(sink_);
        free(data_);
    }
    TestJob(const TestJob&) = delete;
    TestJob& operator=(const TestJob&) = delete;

    // What the job wrote so far.
    std::vector<unsigned char> Written() {
        fflush(sink_);
        return std::vector<unsigned char>(data_, data_ + size_);
    }
    std::string Text() {
        fflush(sink_);
        return std::string(data_, size_);
    }
    FILE* sink() const { return sink_; }

private:
    FILE* sink_ = nullptr;
    char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace rasterfilter
