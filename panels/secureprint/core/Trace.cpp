#include "Trace.h"

#include "qv/Format.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex gSinkMutex;
std::function<void(const std::string&)> gSink;

void Write(const char* pattern, const char* object, const char* format, va_list args) {
    std::string text;
    if (format != nullptr) {
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        if (n > 0) {
            std::vector<char> buffer(static_cast<size_t>(n) + 1);
            std::vsnprintf(buffer.data(), buffer.size(), format, args);
            text.assign(buffer.data(), static_cast<size_t>(n));
        }
    }
    std::string line = qv::formatAt(pattern, object != nullptr ? object : "(null)", text);
    std::lock_guard<std::mutex> lock(gSinkMutex);
    if (gSink) {
        gSink(line);
    } else {
        syslog(LOG_DEBUG, "%s", line.c_str());
    }
}

}  // namespace

extern "C" void PDEProlog(const char* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write("BEGIN self(%@) %@", object, format, args);
    va_end(args);
}

extern "C" void PDEEpilog(const char* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write("END self(%@) %@", object, format, args);
    va_end(args);
}

extern "C" void PDELog(const char* object, const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write("LOG self(%@): %@", object, format, args);
    va_end(args);
}

namespace qv::secureprint {
void setTraceSinkForTesting(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(sink);
}
}  // namespace qv::secureprint
