// The stand-in dialog against a private cupsd: it reads the queue's PPD from
// the server and submits the document with the panel's job options.
#include "qv/Value.h"

#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
const std::string PS = "com.ZLT.print.PrintSettings.";

qvtest::RunResult RunTool(const std::string& program, std::vector<std::string> args,
                          std::vector<std::pair<std::string, std::string>> env = {}) {
    qvtest::RunOptions o;
    o.program = program;
    o.argv = {program};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = std::move(env);
    o.timeLimit = std::chrono::seconds(60);
    return qvtest::runProgram(o);
}

class DialogToQueue : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "cupsd runs its filters as lp only when started as root";
        ASSERT_TRUE(tmp_.letOthersThrough());
        auto start = RunTool(QV_CUPSD_SCRIPT, {"start", (work_ / "cupsd").string(), "--ppd", QV_SAMPLE_PPD, "--filter",
                                               QV_RASTERFILTER_PATH, "--library-root", (work_ / "library").string()});
        std::istringstream lines(start.out);
        for (std::string line; std::getline(lines, line);) {
            size_t eq = line.find('=');
            if (eq != std::string::npos) info_[line.substr(0, eq)] = line.substr(eq + 1);
        }
        ASSERT_EQ(start.exitStatus, 0) << start.out << start.err;
        started_ = true;
    }
    void TearDown() override {
        if (started_) {
            auto stop = RunTool(QV_CUPSD_SCRIPT, {"stop", (work_ / "cupsd").string()});
            EXPECT_EQ(stop.exitStatus, 0) << stop.err;
        }
    }

    qvtest::TempDir tmp_;
    fs::path work_ = tmp_.path();
    bool started_ = false;
    std::map<std::string, std::string> info_;
};

TEST_F(DialogToQueue, TheHeldJobReachesTheDevice) {
    const std::string plist = (work_ / "settings.plist").string();
    ASSERT_TRUE(qv::Value::writePlistFile(plist, qv::Value::dict({{PS + "secureprint", "ON"},
                                                                  {PS + "cfusername", "dora"},
                                                                  {PS + "cfjobname", "Budget"},
                                                                  {PS + "password", "9021"}})));
    auto dialog = RunTool(QV_PRINTDIALOG_PATH,
                          {"--queue", info_["queue"], "--plugins", QV_PDE_BUILD_FOLDER, "--settings", plist, "--print",
                           QV_THREE_PAGES, "--accept"},
                          {{"CUPS_SERVER", info_["server"]}});
    ASSERT_EQ(dialog.exitStatus, 0) << dialog.err;
    EXPECT_NE(dialog.out.find("request id is " + info_["queue"] + "-"), std::string::npos) << dialog.out;
    EXPECT_EQ((dialog.out + dialog.err).find("9021"), std::string::npos);

    auto wait = RunTool(QV_CUPSD_SCRIPT, {"wait", (work_ / "cupsd").string(), "60"});
    ASSERT_EQ(wait.exitStatus, 0) << wait.out << wait.err;
    std::ifstream in(info_["device"], std::ios::binary);
    std::string stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto s = qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(stream.data()), stream.size()));
    ASSERT_GE(s.pjlHeader.size(), 8u) << stream.size();
    std::vector<std::string> got(s.pjlHeader.begin() + 1, s.pjlHeader.begin() + 8);
    EXPECT_EQ(got, (std::vector<std::string>{"@PJL SET COLLATE=OFF", "@PJL COPIES=1", "@PJL SET HOLD=STORE",
                                             "@PJL SET HOLDTYPE=PRIVATE", "@PJL SET HOLDKEY=9021",
                                             "@PJL SET JOBNAME=\"Budget\"", "@PJL SET USERNAME=\"dora\""}));
    EXPECT_EQ(s.pages.size(), 3u);
}

}  // namespace
