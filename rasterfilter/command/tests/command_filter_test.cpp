// The command filter ends every command job cleanly without writing to the
// machine, and fails only on what is not a command file at all; the
// halftone files the package ships are the filter's own matrices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filterstate.h"
#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

using namespace rasterfilter;

namespace fs = std::filesystem;

namespace {

class CommandFilter : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(dir_.empty()); }

    fs::path Write(const std::string& content) {
        fs::path path = dir_ / ("cmd" + std::to_string(++count_));
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // As CUPS runs the first filter of a job: the file as the sixth argument,
    // or on standard input.
    qvtest::RunResult Run(const fs::path& file, bool onStdin = false) {
        qvtest::RunOptions o;
        o.program = QV_COMMAND_FILTER_PATH;
        o.argv = {"commandtoquorvel", "7", "alice", "Levels", "1", ""};
        if (onStdin)
            o.stdinPath = file.string();
        else
            o.argv.push_back(file.string());
        return qvtest::runProgram(o);
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    int count_ = 0;
};

TEST_F(CommandFilter, CommandFilesEndCleanlyAndSendNothing) {
    struct Case {
        const char* name;
        std::string file;
        const char* debug;  // a line the filter must say
    };
    const std::vector<Case> cases = {
        {"levels", "#CUPS-COMMAND\nReportLevels\n", "DEBUG: ReportLevels"},
        {"crlf and comments", "#CUPS-COMMAND\r\n# a comment\r\n\r\n  ReportLevels  \r\n", "DEBUG: ReportLevels"},
        {"no final newline", "#CUPS-COMMAND\nReportLevels", "DEBUG: ReportLevels"},
        {"unknown command", "#CUPS-COMMAND\nClean all\n", "DEBUG: Unsupported command \"Clean\" ignored"},
        {"hostile name", "#CUPS-COMMAND\nX\x1b[2J%s\n", "DEBUG: Unsupported command \"X?[2J%s\" ignored"},
        {"overlong line", "#CUPS-COMMAND\n" + std::string(5000, 'A') + "\nReportLevels\n", "DEBUG: Overlong command"},
        {"endless file", "#CUPS-COMMAND\n" + std::string(100000, '\n'), "DEBUG: Command file too long"},
        {"only the magic", "#CUPS-COMMAND\n", nullptr},
    };
    for (const Case& c : cases) {
        for (bool onStdin : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (onStdin ? " on stdin" : " as file"));
            qvtest::RunResult r = Run(Write(c.file), onStdin);
            EXPECT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.out, "");
            if (c.debug != nullptr) {
                EXPECT_NE(r.err.find(c.debug), std::string::npos) << r.err;
            }
            EXPECT_EQ(r.err.find("ERROR:"), std::string::npos) << r.err;
        }
    }
}

TEST_F(CommandFilter, FailsOnWhatIsNoCommandFile) {
    struct Case {
        const char* name;
        std::string file;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"raster", "RaS3\0\0\0\0"},
        {"magic not first", "\n#CUPS-COMMAND\nReportLevels\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qvtest::RunResult r = Run(Write(c.file));
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_NE(r.err.find("ERROR: Not a CUPS command file"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }

    qvtest::RunResult missing = Run(dir_ / "missing");
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("ERROR: Unable to open command file"), std::string::npos) << missing.err;

    qvtest::RunOptions o;
    o.program = QV_COMMAND_FILTER_PATH;
    o.argv = {"commandtoquorvel", "7", "alice"};
    qvtest::RunResult usage = qvtest::runProgram(o);
    EXPECT_EQ(usage.exitStatus, 1);
    EXPECT_NE(usage.err.find("ERROR: Need arguments"), std::string::npos) << usage.err;
}

TEST(HalftoneFiles, HoldTheFiltersOwnMatrices) {
    const char* names[8] = {"0300-G15.bin", "0300-T15.bin", "0600-G15.bin",   "0600-T15.bin",
                            "1200-G15.bin", "1200-T15.bin", "ZX1200-G15.bin", "ZX1200-T15.bin"};
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[i]);
        std::ifstream f(fs::path(QV_HALFTONE_FOLDER) / names[i], std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 12u + 32 * 32);
        EXPECT_EQ(bytes.substr(0, 12), "QVML00320032");
        EXPECT_EQ(bytes.substr(12), std::string(reinterpret_cast<const char*>(BuiltInMatrix(i)), 32 * 32));
    }
    // And the filter takes them: a job without halftone options loads the 600 dpi file.
    gFilter = FilterState{};
    gFilter.job.lutfolderpath = std::string(QV_HALFTONE_FOLDER) + "/";
    int loaded = 0;
    ASSERT_EQ(SetHalftoneMatrix(nullptr, nullptr, &loaded), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(gFilter.halftone.lMatrixRow, 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(gFilter.halftone.pMatrixRow), 32 * 32),
              std::string(reinterpret_cast<const char*>(BuiltInMatrix(2)), 32 * 32));
    gFilter = FilterState{};
}

}  // namespace
