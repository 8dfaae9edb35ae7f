#pragma once
// How the dialog tests start qv-printdialog: on the offscreen platform with
// a runtime and configuration folder of their own, so that no display and
// no user settings are involved.

#include "qvtest/RunProgram.h"
#include "qvtest/TempDir.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace qvtest {

inline RunOptions headlessDialogRun(const std::string& program, const TempDir& dir) {
    namespace fs = std::filesystem;
    RunOptions run;
    run.program = program;
    run.argv = {program};
    fs::create_directories(dir / "runtime");
    fs::permissions(dir / "runtime", fs::perms::owner_all);
    run.env = {{"QT_QPA_PLATFORM", "offscreen"},
               {"XDG_RUNTIME_DIR", (dir / "runtime").string()},
               {"XDG_CONFIG_HOME", (dir / "config").string()}};
    run.timeLimit = std::chrono::seconds(30);
    return run;
}

}  // namespace qvtest
