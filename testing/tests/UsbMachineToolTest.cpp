// qv-usbmachine runs a real program against an emulated machine.
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qvtest {
namespace {

RunResult machine(std::vector<std::string> args, std::vector<std::pair<std::string, std::string>> env = {}) {
    RunOptions o;
    o.program = QV_USBMACHINE;
    o.argv = {QV_USBMACHINE};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = std::move(env);
    o.timeLimit = std::chrono::seconds(60);
    return runProgram(o);
}

TEST(UsbMachineTool, AProgramSeesTheMachineAndItsScriptedAnswers) {
    TempDir dir;
    {
        std::ofstream f(dir.file("answers"));
        f << "[@PJL INFO QVFIRMWARE]\nSPEC=\"7\"\n";
    }
    // Also from a process without the preload: the tool puts it in place.
    for (bool preloaded : {true, false}) {
        std::vector<std::pair<std::string, std::string>> env;
        if (!preloaded) env = {{"LD_PRELOAD", ""}};
        auto r =
            machine({"--model", "QV-X 9", "--serial", "S-77", "--vendor", "0xFA2C", "--product", "1234", "--answers",
                     dir.file("answers"), "--log", dir.file("log"), "--", QV_USBPROBE, "@PJL INFO QVFIRMWARE"},
                    env);
        ASSERT_TRUE(r.started) << r.error;
        EXPECT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.out.find("fa2c:1234 location=01100000 product=QV-X 9 serial=S-77"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("reply=[@PJL INFO QVFIRMWARE\r\nSPEC=\"7\"\r\n\f] ok"), std::string::npos) << r.out;
        std::ifstream log(dir.file("log"), std::ios::binary);
        std::stringstream s;
        s << log.rdbuf();
        EXPECT_EQ(s.str(), "\x1b%-12345X@PJL\r\n@PJL INFO QVFIRMWARE\r\n\x1b%-12345X");
    }
}

// The wireless setup tool's conversation, for running the tool by hand.
TEST(UsbMachineTool, WirelessSetupAnswersTheNetworkScan) {
    auto r = machine({"--wireless-setup", "--", QV_USBPROBE, "@PJL INFO AVAILABLEWLAN"});
    ASSERT_TRUE(r.started) << r.error;
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_NE(r.out.find("reply=[@PJL INFO AVAILABLEWLAN\r\n\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("HomeNet"), std::string::npos) << r.out;
    // Without it the machine knows no such inquiry.
    r = machine({"--", QV_USBPROBE, "@PJL INFO AVAILABLEWLAN"});
    EXPECT_EQ(r.out.find("HomeNet"), std::string::npos) << r.out;
}

TEST(UsbMachineTool, TheCommandsStatusIsTheToolsAndBadArgumentsAreSaid) {
    auto r = machine({"--", "/bin/sh", "-c", "exit 3"});
    EXPECT_EQ(r.exitStatus, 3) << r.err;
    r = machine({"--serial"});
    EXPECT_EQ(r.exitStatus, 2);
    EXPECT_NE(r.err.find("--serial needs a value"), std::string::npos);
    r = machine({"--vendor", "xyz", "true"});
    EXPECT_EQ(r.exitStatus, 2);
    r = machine({"--answers", "/nonexistent/answers", "true"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("cannot read"), std::string::npos);
    r = machine({"/nonexistent/program"});
    EXPECT_EQ(r.exitStatus, 127);
}

}  // namespace
}  // namespace qvtest
