#pragma once
// The tool's log lines ("! " for errors). They go to standard error unless a
// sink is set. Setting bodies, passphrases and keys are never logged: only
// fixed texts and result codes are.

#include "qv/LineLog.h"

#include <string_view>

namespace qv::cablewise {

using LogSink = qv::LineLog::Sink;

void log(std::string_view line);
// An empty sink restores standard error.
void setLogSink(LogSink sink);

}  // namespace qv::cablewise
