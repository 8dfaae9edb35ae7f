#pragma once
// File helpers shared by the readers and writers of this library.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::detail {

// The largest file any reader of this library takes in.
inline constexpr std::size_t kMaxFileBytes = 64u * 1024u * 1024u;

// Reads a regular file whole; nullopt when it cannot be read, is not a
// regular file (a FIFO would block) or holds more than `limit` bytes.
std::optional<std::string> readFileBounded(const std::filesystem::path& path,
                                           std::size_t limit = kMaxFileBytes);

// Replaces `path` with `bytes` so that readers see the old or the new file,
// never a part: temp file in the same folder, fsync, rename. An existing
// file keeps its mode; a new one gets 0644. A symbolic link at `path` is
// replaced, not written through.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::detail
