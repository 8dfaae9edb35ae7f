#pragma once
// The operating system's version, from os-release's VERSION_ID.

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

struct SystemVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;

    // "12" -> 12.0.0, "22.04" -> 22.4.0, "3.18.4" -> 3.18.4: missing parts
    // are 0, parts after the third are ignored, and a part ends at its first
    // non-digit ("2009a" -> 2009). nullopt unless it starts with a number.
    static std::optional<SystemVersion> parse(std::string_view versionId);

    // VERSION_ID of the os-release file; nullopt when the file cannot be
    // read or has no such version.
    static std::optional<SystemVersion> current(const std::filesystem::path& osRelease = "/etc/os-release");
    // The VERSION_ID text itself, unquoted ("12", "22.04"); nullopt as above.
    static std::optional<std::string> currentText(const std::filesystem::path& osRelease = "/etc/os-release");

    std::string toString() const;  // "12.0.0"

    friend auto operator<=>(const SystemVersion&, const SystemVersion&) = default;
};

}  // namespace qv
