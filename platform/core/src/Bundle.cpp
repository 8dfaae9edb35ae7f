#include "qv/Bundle.h"

#include "qv/Locale.h"
#include "qv/Paths.h"

#include <algorithm>
#include <system_error>

namespace qv {

namespace fs = std::filesystem;

namespace {

bool isDir(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec);
}

bool isBundleFolder(const fs::path& dir) {
    if (!isDir(dir / "Contents")) return false;
    std::error_code ec;
    if (fs::is_regular_file(dir / "Contents" / "Info.plist", ec)) return true;
    auto ext = dir.extension();
    return ext == ".app" || ext == ".bundle" || ext == ".plugin";
}

std::vector<std::string> scanLocalizations(const fs::path& resources) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(resources, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".lproj" && isDir(p)) names.push_back(p.stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Relative folder below Resources; every component must be a plain name.
std::optional<fs::path> subfolder(std::string_view subdir) {
    fs::path out;
    while (!subdir.empty()) {
        std::size_t cut = subdir.find('/');
        std::string_view part = subdir.substr(0, cut);
        subdir = cut == std::string_view::npos ? std::string_view{} : subdir.substr(cut + 1);
        if (part.empty()) continue;  // "a//b" and a trailing "/"
        if (!Paths::isPlainName(part)) return std::nullopt;
        out /= part;
    }
    return out;
}

std::mutex gMainMutex;
std::optional<fs::path> gMainPathForTesting;
std::optional<std::shared_ptr<Bundle>> gMainBundle;  // set once looked up

}  // namespace

Bundle::Bundle(Private, fs::path path, Value info, std::vector<std::string> localizations)
    : path_(std::move(path)), info_(std::move(info)), localizations_(std::move(localizations)) {}

std::shared_ptr<Bundle> Bundle::open(const fs::path& path) {
    if (!isDir(path / "Contents")) return nullptr;
    Value info = Value::dict();
    fs::path infoPath = path / "Contents" / "Info.plist";
    if (pathExists(infoPath)) {
        // Keys and version texts: a few kilobytes in any real bundle.
        constexpr std::size_t kMaxInfoPlistBytes = 1u << 20;
        auto read = Value::readPlistFile(infoPath, kMaxInfoPlistBytes);
        if (!read || !read->isDict()) return nullptr;
        info = std::move(*read);
    }
    return std::make_shared<Bundle>(Private{}, path, std::move(info),
                                    scanLocalizations(path / "Contents" / "Resources"));
}

std::shared_ptr<Bundle> Bundle::bundleContaining(const fs::path& executablePath) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(fs::absolute(executablePath, ec), ec);
    if (ec) return nullptr;
    for (fs::path dir = p.parent_path(); dir.has_relative_path(); dir = dir.parent_path()) {
        if (dir.filename() == "Contents" && isBundleFolder(dir.parent_path())) return open(dir.parent_path());
    }
    return nullptr;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
    std::lock_guard lock(gMainMutex);
    if (!gMainBundle) {
        if (gMainPathForTesting) {
            gMainBundle = open(*gMainPathForTesting);
        } else {
            std::error_code ec;
            fs::path exe = fs::read_symlink("/proc/self/exe", ec);
            gMainBundle = ec ? nullptr : bundleContaining(exe);
        }
    }
    return *gMainBundle;
}

void Bundle::setMainBundlePathForTesting(std::optional<fs::path> path) {
    std::lock_guard lock(gMainMutex);
    gMainPathForTesting = std::move(path);
    gMainBundle.reset();
}

std::string Bundle::developmentRegion() const {
    std::string region = info_.getString("CFBundleDevelopmentRegion");
    return region.empty() ? "en" : region;
}

std::vector<std::string> Bundle::localizationOrder() const {
    return Locale::localizationOrder(localizations_, Locale::preferredLanguages(), developmentRegion());
}

std::optional<fs::path> Bundle::pathForResource(std::string_view name, std::string_view ext,
                                                std::string_view subdir) const {
    std::string file(name);
    if (!ext.empty()) file += "." + std::string(ext);
    auto sub = subfolder(subdir);
    if (!Paths::isPlainName(file) || !sub) return std::nullopt;

    fs::path resources = resourcePath();
    for (const auto& loc : localizationOrder()) {
        fs::path p = resources / (loc + ".lproj") / *sub / file;
        if (pathExists(p)) return p;
    }
    fs::path p = resources / *sub / file;
    if (pathExists(p)) return p;
    return std::nullopt;
}

const StringTable* Bundle::stringTable(const std::string& localization, std::string_view table) const {
    std::string cacheKey = localization + "/" + std::string(table);
    std::lock_guard lock(tablesMutex_);
    auto it = tables_.find(cacheKey);
    if (it == tables_.end()) {
        fs::path file = resourcePath() / (localization + ".lproj") / (std::string(table) + ".strings");
        it = tables_.emplace(cacheKey, readStringsFile(file)).first;
    }
    // Entries are never removed, so the pointer outlives the lock.
    return it->second ? &*it->second : nullptr;
}

std::string Bundle::localizedString(std::string_view key, std::string_view defaultValue, std::string_view table) const {
    if (Paths::isPlainName(table)) {
        for (const auto& loc : localizationOrder()) {
            const StringTable* t = stringTable(loc, table);
            if (!t) continue;
            if (auto it = t->find(key); it != t->end()) return it->second;
        }
    }
    return std::string(defaultValue.empty() ? key : defaultValue);
}

}  // namespace qv
