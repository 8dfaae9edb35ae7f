// What the filter's end-to-end tests share: running the filter on generated
// pages and decoding what it wrote.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <cups/raster.h>

#include "qvtest/PpdBuilder.h"
#include "qvtest/RasterGen.h"
#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"
#include "qvtest/TempDir.h"

namespace filtertest {

namespace fs = std::filesystem;
using qvtest::Fill;
using qvtest::PageDesc;
using Rows = std::vector<std::vector<uint8_t>>;

inline const char kFilter[] = QV_RASTERFILTER_PATH;

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

inline bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text)) {
        if (l == line) return true;
    }
    return false;
}

// The rows a page should decode to: margin bytes of 0, then the compared part of each row.
inline Rows Expected(const PageDesc& page, size_t marginBytes, int repeat = 1) {
    Rows rows;
    size_t compared = (page.width + 7) / 8;
    for (const auto& row : qvtest::makeRows(page)) {
        std::vector<uint8_t> r(marginBytes, 0);
        r.insert(r.end(), row.begin(), row.begin() + static_cast<long>(compared));
        for (int i = 0; i < repeat; ++i) rows.push_back(r);
    }
    return rows;
}

// Decoded rows brought to the width of the expected ones: the decoder pads to
// the widest row, and a page of blank rows has no width at all.
inline Rows Cut(const Rows& rows, size_t width) {
    Rows out;
    for (const auto& row : rows) {
        std::vector<uint8_t> r(row.begin(), row.begin() + static_cast<long>(std::min(width, row.size())));
        r.resize(width, 0);
        out.push_back(r);
    }
    return out;
}

class Filter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        ppd_ = (dir_ / "queue.ppd").string();
        ASSERT_TRUE(qvtest::PpdBuilder().pageSize("A4", 595, 842).pageSize("Letter", 612, 792).writeTo(ppd_));
    }
    std::string Raster(const std::vector<PageDesc>& pages, const std::string& name = "job.ras") {
        std::string path = (dir_ / name).string();
        EXPECT_TRUE(qvtest::writeRaster(path, pages));
        return path;
    }

    qvtest::RunResult Run(std::vector<std::string> args, std::optional<std::string> stdinPath = std::nullopt) {
        qvtest::RunOptions options;
        options.program = kFilter;
        options.argv = {"queue"};
        options.argv.insert(options.argv.end(), args.begin(), args.end());
        options.stdinPath = stdinPath;
        options.env = {{"PPD", ppd_}};
        options.env.insert(options.env.end(), env_.begin(), env_.end());
        qvtest::RunResult result = qvtest::runProgram(options);
        EXPECT_TRUE(result.started) << result.error;
        return result;
    }

    qvtest::RunResult Print(const std::vector<PageDesc>& pages, const std::string& opts = "",
                            const std::string& title = "Title") {
        return Run({"7", "alice", title, "1", opts, Raster(pages)});
    }

    static qvtest::DecodedStream Decode(const qvtest::RunResult& run) {
        return qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(run.out.data()), run.out.size()));
    }

    static std::string Errors(const qvtest::DecodedStream& stream) {
        std::string all;
        for (const std::string& e : stream.allErrors()) all += e + "\n";
        return all;
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::string ppd_;
    std::vector<std::pair<std::string, std::string>> env_;  // more of the filter's environment
};

}  // namespace filtertest
