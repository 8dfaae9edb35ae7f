#pragma once
// The library's log lines. They go to standard error unless a sink is set.

#include <functional>
#include <string_view>

using QVSNMPLogSink = std::function<void(std::string_view line)>;

void QVSNMPLog(std::string_view line);
// An empty sink restores standard error.
void QVSNMPSetLogSink(QVSNMPLogSink sink);
