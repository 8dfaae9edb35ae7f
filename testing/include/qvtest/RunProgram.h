// Runs a program as a filter runs under the print system: argument vector,
// standard input from a file, descriptor 3 open, extra environment; captures
// standard output, standard error and the exit status, and kills the child by
// its pid when it overruns its time.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qvtest {

struct RunOptions {
    std::string program;                   // path run
    std::vector<std::string> argv;         // argv[0] included; {program} when empty
    std::optional<std::string> stdinPath;  // /dev/null when not given
    // Descriptors the child gets: child fd <- a descriptor of the caller (which
    // stays open here). Descriptor 3 is /dev/null unless mapped here.
    std::vector<std::pair<int, int>> fds;
    std::vector<std::pair<std::string, std::string>> env;  // added or replaced
    std::chrono::milliseconds timeLimit{30000};
    // Called once the child runs and again after every piece of its standard
    // output, with the output so far: a test can signal the child mid-run.
    std::function<void(pid_t pid, std::string_view stdoutSoFar)> watch;
    // Child descriptors left closed (0 to 2 and 3 are open otherwise).
    std::vector<int> closedFds;
};

struct RunResult {
    bool started = false;
    std::string error;  // why it did not start
    pid_t pid = -1;
    int exitStatus = -1;    // -1 when ended by a signal
    int signal = 0;         // the signal that ended it
    bool timedOut = false;  // killed at the time limit
    long peakRssKiB = 0;    // the child's own peak resident memory (not its children's)
    std::string out, err;
};

RunResult runProgram(const RunOptions& options);

}  // namespace qvtest
