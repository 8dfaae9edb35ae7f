#pragma once
// The tool's log lines ("! " for errors). They go to standard error unless a
// sink is set. Setting bodies, passphrases and keys are never logged: only
// fixed texts and result codes are.

#include <functional>
#include <string_view>

namespace qv::cablewise {

using LogSink = std::function<void(std::string_view line)>;

void log(std::string_view line);
// An empty sink restores standard error.
void setLogSink(LogSink sink);

}  // namespace qv::cablewise
