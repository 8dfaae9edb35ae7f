#pragma once
// The setup wizard's test markers: files in the user's own folder
// $XDG_CONFIG_HOME/Quorvel/Onboarder/. A marker counts only when that
// folder (and Quorvel above it) and the file belong to the user and none of
// them is a symbolic link, so another user cannot plant one.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

inline constexpr const char* kQVEnableTestServerMarker = "enableTestServer";
inline constexpr const char* kQVDummyFirmInfoMarker = "dummyFirmInfo.xml";

std::filesystem::path QVOnboarderMarkerFolder();

// True when the marker is there as a regular file under the rules above.
bool QVOnboarderMarkerExists(std::string_view name);

// Its bytes, nullopt when it does not count or holds more than `limit`.
std::optional<std::string> QVOnboarderReadMarker(std::string_view name, std::size_t limit);

}  // namespace qv
