#include "qv/netconf/NetConf.h"

#include "qv/Process.h"

#include <gtest/gtest.h>

namespace {

TEST(NetConf, ComputerNameIsWhatTheSystemsToolReports) {
    auto ours = qv::Process::run({"hostname"}, {.searchPath = true, .captureStdout = true});
    ASSERT_TRUE(ours.status.success());
    std::string expected = ours.output;
    while (!expected.empty() && (expected.back() == '\n' || expected.back() == '\r')) expected.pop_back();
    EXPECT_EQ(qv::netconf::copyComputerName(), expected);
}

}  // namespace
