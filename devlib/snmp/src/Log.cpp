#include "qv/snmp/Log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex gMutex;
QVSNMPLogSink gSink;
}  // namespace

void QVSNMPLog(std::string_view line) {
    std::lock_guard lock(gMutex);
    if (gSink) {
        gSink(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void QVSNMPSetLogSink(QVSNMPLogSink sink) {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
}
