#pragma once
// The wizard's log lines ("! " for errors). They go to standard error
// unless a sink is set. Secrets (communities, keys) are never logged.

#include "qv/LineLog.h"

#include <string_view>

namespace qv::airwizard {

using LogSink = qv::LineLog::Sink;

void log(std::string_view line);
// An empty sink restores standard error.
void setLogSink(LogSink sink);

}  // namespace qv::airwizard
