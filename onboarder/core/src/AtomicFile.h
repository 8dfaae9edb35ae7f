#pragma once
// A file written whole or not at all: a temporary file beside the target,
// synced, then renamed over it.

#include <sys/types.h>
#include <filesystem>
#include <string_view>

namespace qv::onboarder {

bool WriteFileAtomically(const std::filesystem::path& file, std::string_view bytes, mode_t mode);

}  // namespace qv::onboarder
