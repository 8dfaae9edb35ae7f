// Output blocks: framing, the 128-row and 16384-byte limits, languages without block output.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "test_job.h"

using namespace rasterfilter;

namespace {

using Bytes = std::vector<unsigned char>;

// Captures what the filter writes to the printer.
class BlockBuffer : public ::testing::Test {
protected:
    Bytes Written() { return job_->Written(); }
    static Bytes Header(size_t dataLength, int rows) {
        std::string digits = std::to_string(dataLength + 2) + "w";
        Bytes h(digits.begin(), digits.end());
        h.push_back(0);
        h.push_back(static_cast<unsigned char>(rows));
        return h;
    }

    std::unique_ptr<TestJob> job_ = std::make_unique<TestJob>(kLanguageMono);
};

TEST_F(BlockBuffer, HeaderCarriesLengthPlusTwoAndRowCount) {
    // 127 one-byte records and one 73-byte record: 200 bytes, 128 rows.
    Bytes blank(1, 255);
    Bytes longer(73, 9);
    for (int i = 0; i < 127; ++i) ASSERT_EQ(SaveDumb(1, blank.data()), 0);
    ASSERT_EQ(SaveDumb(longer.size(), longer.data()), 0);
    ASSERT_EQ(MSendData(), 0);
    Bytes expected = {'2', '0', '2', 'w', 0, 128};
    expected.insert(expected.end(), 127, 255);
    expected.insert(expected.end(), longer.begin(), longer.end());
    EXPECT_EQ(Written(), expected);
}

TEST_F(BlockBuffer, NewBlockEvery128RowsOfThePage) {
    Bytes blank(1, 255);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(SaveDumb(1, blank.data()), 0);
    ASSERT_EQ(FlushBuf(), 0);
    Bytes expected;
    for (int rows : {128, 128, 44}) {
        Bytes h = Header(static_cast<size_t>(rows), rows);
        expected.insert(expected.end(), h.begin(), h.end());
        expected.insert(expected.end(), static_cast<size_t>(rows), 255);
    }
    EXPECT_EQ(Written(), expected);
}

TEST_F(BlockBuffer, FullBlockStartsANewOneBeforeTheBoundary) {
    Bytes record(1000, 3);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(SaveDumb(record.size(), record.data()), 0);
    ASSERT_EQ(FlushBuf(), 0);
    Bytes all = Written();
    Bytes first = Header(16000, 16);
    ASSERT_GE(all.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
    Bytes second = Header(4000, 4);
    size_t at = first.size() + 16000;
    ASSERT_GE(all.size(), at + second.size());
    EXPECT_TRUE(std::equal(second.begin(), second.end(), all.begin() + static_cast<long>(at)));
    EXPECT_EQ(all.size(), at + second.size() + 4000);
}

TEST_F(BlockBuffer, PageRestartResetsTheRowBoundaries) {
    Bytes blank(1, 255);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(SaveDumb(1, blank.data()), 0);
    ASSERT_EQ(FlushBuf(), 0);
    ResetSendBuf();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(SaveDumb(1, blank.data()), 0);
    ASSERT_EQ(FlushBuf(), 0);
    Bytes h = Header(100, 100);
    Bytes one(h);
    one.insert(one.end(), 100, 255);
    Bytes expected(one);
    expected.insert(expected.end(), one.begin(), one.end());
    EXPECT_EQ(Written(), expected);
}

TEST_F(BlockBuffer, LanguagesWithoutBlockOutputDropRowsSafely) {
    for (int language : {kLanguageInk, kLanguageColor}) {
        job_.reset();
        job_ = std::make_unique<TestJob>(language);
        Bytes record(5000, 1);
        for (int i = 0; i < 100; ++i) ASSERT_EQ(SaveDumb(record.size(), record.data()), 0);
        EXPECT_EQ(FlushBuf(), 0);
        EXPECT_LE(SendBufFill(), kBlockBufferSize);
    }
    EXPECT_TRUE(Written().empty());
}

TEST_F(BlockBuffer, EmptyBlockWritesNothing) {
    EXPECT_EQ(MSendData(), 0);
    EXPECT_TRUE(Written().empty());
}

TEST_F(BlockBuffer, FailedWriteIsReportedAndSticky) {
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    setvbuf(full, nullptr, _IONBF, 0);
    gFilter.output.sink = full;
    Bytes blank(1, 255);
    ASSERT_EQ(SaveDumb(1, blank.data()), 0);
    EXPECT_EQ(MSendData(), 1);
    EXPECT_TRUE(gFilter.output.failed);
    // The buffer is emptied: later rows do not overflow it.
    EXPECT_EQ(SendBufFill(), 0u);
    gFilter.output.sink = job_->sink();
    fclose(full);
}

TEST_F(BlockBuffer, NullDataIs16384Zeros) {
    ASSERT_EQ(sendNULLData(), 0);
    EXPECT_EQ(Written(), Bytes(16384, 0));
}

TEST(SendBuffer, FaxAndUnknownLanguagesHaveNone) {
    TestJob job;
    gFilter.job.model_language = kLanguageFax;
    EXPECT_EQ(CreateSendBuf(nullptr), 1);
    gFilter.job.model_language = kLanguageNone;
    testing::internal::CaptureStderr();
    EXPECT_EQ(CreateSendBuf(nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Unknown printer model.\n");
}

}  // namespace
