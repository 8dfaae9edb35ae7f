#pragma once
// Child processes, started from an argument vector only: no shell ever
// sees the arguments, so texts from files or machines cannot become commands.

#include <sys/types.h>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct SpawnOptions {
    // Look argv[0] up in PATH when it holds no "/".
    bool searchPath = true;
    // Descriptor to become the child's standard output; -1 keeps ours.
    int stdoutFd = -1;
};

struct SpawnResult {
    pid_t pid = -1;
    int error = 0;  // errno when the program could not be started
    bool ok() const { return error == 0; }
};

struct ExitStatus {
    int exitCode = -1;  // when the child exited
    int signal = 0;     // when a signal ended it
    int error = 0;      // errno when it could not be started or waited for
    bool exited() const { return error == 0 && signal == 0; }
    bool success() const { return exited() && exitCode == 0; }
};

struct RunOptions {
    bool searchPath = true;
    bool captureStdout = false;
    // Output beyond this is read and dropped, so the child never blocks.
    std::size_t maxOutputBytes = 1u << 20;
};

struct RunResult {
    ExitStatus status;
    std::string output;  // standard output, when captured
    bool outputTruncated = false;
};

class Process {
public:
    // Starts argv[0] with the arguments as given. The child gets default
    // signal handling and an empty signal mask. Fails with EINVAL for an
    // empty vector or an argument holding a NUL.
    static SpawnResult spawn(const std::vector<std::string>& argv, const SpawnOptions& options = {});
    // Waits for a child started by spawn.
    static ExitStatus wait(pid_t pid);
    // spawn and wait.
    static RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});
    // Opens `url` with the desktop's handler (xdg-open) and waits for it to
    // hand the URL over; true when it reports success. A URL starting with
    // "-" would read as an option and is refused.
    static bool openURL(std::string_view url);
};

}  // namespace qv
