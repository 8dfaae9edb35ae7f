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
// `error`, when given, is 0 when the file could not be opened at all (or was
// read), else why an opened file was refused: EISDIR for a folder, EINVAL
// for any other kind of file, EFBIG for more than `limit`, or the error of
// the read itself.
std::optional<std::string> readFileBounded(const std::filesystem::path& path, std::size_t limit = kMaxFileBytes,
                                           int* error = nullptr);

// Replaces `path` with `bytes` so that readers see the old or the new file,
// never a part: temp file in the same folder, fsync, rename. An existing
// file keeps its mode; a new one gets 0644. A symbolic link at `path` is
// replaced, not written through. 0, else the error of the step that failed.
int writeFileAtomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace qv::detail
