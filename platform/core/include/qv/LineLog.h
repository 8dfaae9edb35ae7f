#pragma once
// A program's log of whole lines: to standard error unless a sink is set
// (tests read the lines there). Thread-safe; one per program part.

#include <functional>
#include <mutex>
#include <string_view>

namespace qv {

class LineLog {
public:
    using Sink = std::function<void(std::string_view line)>;

    void log(std::string_view line);
    // An empty sink restores standard error.
    void setSink(Sink sink);

private:
    std::mutex mutex_;
    Sink sink_;
};

}  // namespace qv
