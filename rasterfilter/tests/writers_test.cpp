// A dead output fails the step that wrote to it: no page or job end goes on
// as if its bytes had been sent.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "fax.h"
#include "jobheader.h"
#include "test_job.h"

using namespace rasterfilter;

namespace {

cups_page_header2_t BlackPage(unsigned width, unsigned height) {
    cups_page_header2_t h{};
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = h.cupsBitsPerPixel = 1;
    h.cupsBytesPerLine = (width + 7) / 8;
    h.cupsColorSpace = CUPS_CSPACE_K;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = 612;
    h.PageSize[1] = 792;
    h.ImagingBoundingBox[2] = 612;
    h.ImagingBoundingBox[3] = 792;
    h.NumCopies = 1;
    return h;
}

struct WriterCase {
    const char* what;
    int language;
    // Sets the step up on a fresh job and runs it against the dead output.
    std::function<int(FILE* dead)> step;
};

void PrintTo(const WriterCase& c, std::ostream* os) { *os << c.what; }

class DeadOutput : public ::testing::TestWithParam<WriterCase> {};

TEST_P(DeadOutput, FailsTheStep) {
    const WriterCase& c = GetParam();
    TestJob job(c.language);
    FILE* dead = fopen("/dev/full", "w");
    ASSERT_NE(dead, nullptr);
    setvbuf(dead, nullptr, _IONBF, 0);
    EXPECT_EQ(c.step(dead), 1) << c.what;
    EXPECT_TRUE(gFilter.output.failed) << c.what;
    gFilter.output.sink = job.sink();
    fclose(dead);
}

INSTANTIATE_TEST_SUITE_P(Writers, DeadOutput,
                         ::testing::Values(WriterCase{"the page end's form feed", kLanguageMono,
                                                      [](FILE* dead) {
                                                          cups_page_header2_t h = BlackPage(64, 4);
                                                          sdata record;
                                                          AllocateCompMemory(h.cupsWidth, h.cupsHeight);
                                                          gFilter.output.sink = dead;
                                                          return MEndPage(&h, &record);
                                                      }},
                                           WriterCase{"a band's full block", kLanguageMono,
                                                      [](FILE* dead) {
                                                          // 129 blank rows: the block of the first 128 goes out inside
                                                          // the band.
                                                          cups_page_header2_t h = BlackPage(64, 129);
                                                          sdata record;
                                                          record.bandRows = 129;
                                                          EXPECT_EQ(CreateBandBuf(8, 129), 0);
                                                          memset(gFilter.loop.Planes.get(), 0, 8 * 129);
                                                          AllocateCompMemory(h.cupsWidth, h.cupsHeight);
                                                          gFilter.output.sink = dead;
                                                          return MSendBandData(&h, &record);
                                                      }},
                                           WriterCase{"a fax page", kLanguageFax,
                                                      [](FILE* dead) {
                                                          cups_page_header2_t h = BlackPage(1728, 20);
                                                          sdata record;
                                                          record.bandRows = 20;
                                                          gFilter.output.sink = dead;
                                                          return MSendBandData_FAX(&h, &record);
                                                      }},
                                           WriterCase{"the job trailer", kLanguageMono, [](FILE* dead) {
                                                          gFilter.output.sink = dead;
                                                          return MEndJob();
                                                      }}));

}  // namespace
