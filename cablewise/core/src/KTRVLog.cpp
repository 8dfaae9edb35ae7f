#include "qv/cablewise/KTRVLog.h"

#include <cstdio>
#include <mutex>

namespace qv::cablewise {

namespace {
std::mutex gMutex;
LogSink gSink;
}  // namespace

void log(std::string_view line) {
    std::lock_guard lock(gMutex);
    if (gSink) {
        gSink(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void setLogSink(LogSink sink) {
    std::lock_guard lock(gMutex);
    gSink = std::move(sink);
}

}  // namespace qv::cablewise
