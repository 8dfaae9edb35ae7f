// What both panels' end-to-end tests share: the programs and files they run
// (each test target names them), and the filter run over a job.
#pragma once

#include "qvtest/RunProgram.h"

#include <gtest/gtest.h>

#include <string>

namespace pdetest {

inline const char kFilter[] = QV_RASTERFILTER_PATH;
inline const char kDialog[] = QV_PRINTDIALOG_PATH;
inline const char kPlugIns[] = QV_PDE_BUILD_FOLDER;
inline const char kSamplePpd[] = QV_SAMPLE_PPD;

// RasterFilter as a queue on `ppd` runs it over `raster` with the job
// `options`; a filter that does not start or end well is a failure.
inline qvtest::RunResult RunFilter(const std::string& ppd, const std::string& options, const std::string& raster) {
    qvtest::RunOptions run;
    run.program = kFilter;
    run.argv = {"queue", "12", "carol", "Title", "1", options, raster};
    run.env = {{"PPD", ppd}};
    auto result = qvtest::runProgram(run);
    EXPECT_TRUE(result.started) << result.error;
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    return result;
}

}  // namespace pdetest
