#pragma once
// The plug-in's trace lines, one per call, to the system log:
//   BEGIN self(<object>) <text>    END self(<object>) <text>    LOG self(<object>): <text>
// <text> is `format` filled with the further arguments. Values the user
// typed are never traced: only what happens.

#include <functional>
#include <string>

extern "C" {
__attribute__((visibility("default"), format(printf, 2, 3))) void PDEProlog(const char* object, const char* format,
                                                                            ...);
__attribute__((visibility("default"), format(printf, 2, 3))) void PDEEpilog(const char* object, const char* format,
                                                                            ...);
__attribute__((visibility("default"), format(printf, 2, 3))) void PDELog(const char* object, const char* format, ...);
}

namespace qv::secureprint {
// Lines go to `sink` instead of the system log while one is set.
void setTraceSinkForTesting(std::function<void(const std::string&)> sink);
}  // namespace qv::secureprint
