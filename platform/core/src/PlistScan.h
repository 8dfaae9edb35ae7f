#pragma once
// A look at property-list bytes before libplist parses them. libplist 2.2
// parses binary plists and frees every plist recursively, so a small file of
// deeply nested arrays overflows the stack; a binary plist that names one
// object from many places expands to a tree of exponential size.

#include <cstddef>
#include <string_view>

namespace qv::detail {

// False when the arrays and dicts libplist would build from `bytes` nest
// deeper than `maxNesting`, or (binary form) expand to more than
// `maxObjects` objects or refer in a loop, and when a dict key would hold a
// NUL (libplist 2.2 asserts on one; XML holds no NUL at all). Bytes libplist
// would refuse anyway may pass or fail.
bool plistWithinLimits(std::string_view bytes, int maxNesting, std::size_t maxObjects);

}  // namespace qv::detail
