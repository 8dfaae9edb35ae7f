#include "qv/LineLog.h"

#include <cstdio>

namespace qv {

void LineLog::log(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (sink_) {
        sink_(line);
        return;
    }
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void LineLog::setSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sink_ = std::move(sink);
}

}  // namespace qv
