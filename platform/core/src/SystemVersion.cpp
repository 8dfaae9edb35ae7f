#include "qv/SystemVersion.h"

#include "FileIO.h"

#include <charconv>

namespace qv {

namespace {

// The file is small; anything larger is not an os-release file.
constexpr std::size_t kMaxOsReleaseBytes = 64 * 1024;

// Shell-style value: quotes removed, backslash escapes undone.
std::string unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        char q = v.front();
        v = v.substr(1, v.size() - 2);
        if (q == '\'') return std::string(v);
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size()) ++i;
            out += v[i];
        }
        return out;
    }
    return std::string(v);
}

}  // namespace

std::optional<SystemVersion> SystemVersion::parse(std::string_view versionId) {
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        if (versionId.empty() || versionId.front() < '0' || versionId.front() > '9') {
            if (i == 0) return std::nullopt;
            break;
        }
        int value = 0;
        auto [end, ec] = std::from_chars(versionId.data(), versionId.data() + versionId.size(), value);
        if (ec != std::errc()) return std::nullopt;  // too large
        parts[i] = value;
        versionId.remove_prefix(static_cast<std::size_t>(end - versionId.data()));
        // Skip the rest of this part up to the next dot.
        std::size_t dot = versionId.find('.');
        if (dot == std::string_view::npos) break;
        versionId.remove_prefix(dot + 1);
    }
    return SystemVersion{parts[0], parts[1], parts[2]};
}

std::optional<SystemVersion> SystemVersion::current(const std::filesystem::path& osRelease) {
    auto text = currentText(osRelease);
    if (!text) return std::nullopt;
    return parse(*text);
}

std::optional<std::string> SystemVersion::currentText(const std::filesystem::path& osRelease) {
    auto text = detail::readFileBounded(osRelease, kMaxOsReleaseBytes);
    if (!text) return std::nullopt;
    std::string_view rest(*text);
    std::optional<std::string> found;
    while (!rest.empty()) {
        std::size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.starts_with("VERSION_ID=")) found = unquote(line.substr(11));  // the last one counts
    }
    return found;
}

std::string SystemVersion::toString() const {
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace qv
