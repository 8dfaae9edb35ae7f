#include "qv/airwizard/QVFileSystemHelpers.h"

#include "qv/Bundle.h"
#include "qv/Locale.h"
#include "qv/Paths.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> absolutePath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    std::string out = path;
    if (out.front() != '/') {
        std::error_code ec;
        const fs::path cwd = fs::current_path(ec);
        if (ec) return std::nullopt;
        out = (cwd / out).string();
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    if (out.size() > kQVMaxFileSystemPath) return std::nullopt;
    return out;
}

std::optional<std::string> pathOf(const QVFileURL* url) {
    if (url == nullptr) return std::nullopt;
    return absolutePath(url->path);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::optional<QVFileURL> urlFor(const fs::path& path, bool isFolder) {
    const auto abs = absolutePath(path.string());
    if (!abs) return std::nullopt;
    return QVFileURL{*abs, isFolder};
}

// An existing folder (never made), or a path inside it.
std::optional<QVFileURL> folderURL(const std::optional<fs::path>& folder, const char* relativePath, bool isFolder) {
    if (!folder) return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(*folder, ec)) return std::nullopt;
    if (relativePath == nullptr) return urlFor(*folder, true);
    const fs::path rel(relativePath);
    if (rel.empty() || rel.is_absolute()) return std::nullopt;
    for (const auto& part : rel)
        if (part == "..") return std::nullopt;
    return urlFor(*folder / rel, isFolder);
}

std::optional<fs::path> ppdFolder(QVDomain domain) {
    if (domain != QVDomain::Local) return std::nullopt;
    return Paths::printersFolder() / "PPDs";
}

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// The ".gz" files of one localization of the bundle at `folderURL`, by name.
std::vector<std::string> gzResources(const QVFileURL* folderURL, const char* localization, fs::path& where) {
    std::vector<std::string> names;
    const auto folder = pathOf(folderURL);
    if (!folder) return names;
    const auto bundle = Bundle::open(*folder);
    if (!bundle) return names;
    const std::string loc = localization ? localization : "en";
    if (!Paths::isPlainName(loc + ".lproj")) return names;
    where = bundle->resourcePath() / (loc + ".lproj");
    std::error_code ec;
    for (fs::directory_iterator it(where, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (endsWith(name, ".gz") && !it->is_directory(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QVFileURL> localPPDFolder() { return QVCopyPPDFolderURL(QVDomain::Local, nullptr, true); }

}  // namespace

std::optional<std::string> QVCopyURLFileSystemPath(const QVFileURL* url) { return pathOf(url); }

int QVURLFileExists(const QVFileURL* url) {
    const auto path = pathOf(url);
    return path && exists(*path) ? 1 : 0;
}

int QVBundleExecutableExists(const QVFileURL* bundleURL) {
    const auto path = pathOf(bundleURL);
    if (!path) return 0;
    const auto bundle = Bundle::open(*path);
    if (!bundle) return 0;
    const std::string executable = bundle->objectForInfoKey("CFBundleExecutable").asString();
    if (!Paths::isPlainName(executable)) return 0;
    std::error_code ec;
    return fs::is_regular_file(bundle->contentsPath() / "MacOS" / executable, ec) ? 1 : 0;
}

int QVURLDeleteObject(const QVFileURL* url) {
    const auto path = pathOf(url);
    if (!path) return 1;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return errno == ENOENT ? 0 : 1;
    const int r = S_ISDIR(st.st_mode) ? ::rmdir(path->c_str()) : ::unlink(path->c_str());
    return r == 0 ? 0 : 1;
}

int QVURLSetPermissions(const QVFileURL* url) {
    const auto path = pathOf(url);
    if (!path) return -1;
    struct stat st {};
    if (::lstat(path->c_str(), &st) != 0) return 1;
    if (S_ISLNK(st.st_mode)) return -1;
    return ::chmod(path->c_str(), 0775) == 0 ? 0 : -1;
}

int QVPathsNotWritable(const char* path, const char* secondPath) {
    if (path != nullptr && ::access(path, W_OK) != 0) return 1;
    if (secondPath != nullptr && exists(secondPath) && ::access(secondPath, W_OK) != 0) return 1;
    return 0;
}

int QVURLsNotWritable(const QVFileURL* url, const QVFileURL* secondURL) {
    const auto first = pathOf(url);
    const auto second = pathOf(secondURL);
    return QVPathsNotWritable(first ? first->c_str() : nullptr, second ? second->c_str() : nullptr);
}

int QVURLParentNotWritable(const QVFileURL* url) {
    const auto path = pathOf(url);
    if (!path || *path == "/") return 1;
    std::string parent = fs::path(*path).parent_path().string();
    if (parent.empty()) return 1;
    return QVPathsNotWritable(parent.c_str(), path->c_str());
}

std::optional<QVFileURL> QVCopyApplicationsFolderURL(const char* relativePath, bool isFolder) {
    return folderURL(Paths::applicationsFolder(), relativePath, isFolder);
}

std::optional<QVFileURL> QVCopyPPDFolderURL(QVDomain domain, const char* relativePath, bool isFolder) {
    return folderURL(ppdFolder(domain), relativePath, isFolder);
}

std::optional<QVFileURL> QVCopyPPDFolderParentURL(QVDomain domain, const char* relativePath, bool isFolder) {
    const auto folder = ppdFolder(domain);
    std::error_code ec;
    if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
    return folderURL(folder->parent_path(), relativePath, isFolder);
}

std::optional<QVFileURL> QVCopyPreferencesFolderURL(QVDomain domain, const char* relativePath, bool isFolder) {
    const fs::path folder =
        domain == QVDomain::Local ? Paths::computerPreferencesFolder() : Paths::userPreferencesFolder();
    return folderURL(folder, relativePath, isFolder);
}

std::optional<std::string> QVCopyPreferredLocalization(const QVFileURL* bundleURL) {
    const auto path = pathOf(bundleURL);
    if (!path) return std::nullopt;
    const auto bundle = Bundle::open(*path);
    if (!bundle) return std::nullopt;
    return Locale::matchLocalization(bundle->localizations(), Locale::preferredLanguages(),
                                     bundle->developmentRegion());
}

std::optional<QVFileURL> QVCopyGzResourceURLContaining(const char* name, const QVFileURL* folderURL,
                                                       const char* localization) {
    if (name == nullptr) return std::nullopt;
    fs::path where;
    for (const std::string& file : gzResources(folderURL, localization, where))
        if (file.find(name) != std::string::npos) return urlFor(where / file, false);
    return std::nullopt;
}

std::optional<QVFileURL> QVCopyGzResourceURLNamed(const char* fileName, const QVFileURL* folderURL,
                                                  const char* localization) {
    if (fileName == nullptr || !endsWith(fileName, "gz") || std::string_view(fileName).size() < 3) return std::nullopt;
    // The name without its last three characters, of type "gz".
    const std::string wanted = std::string(fileName, std::string_view(fileName).size() - 3) + ".gz";
    fs::path where;
    for (const std::string& file : gzResources(folderURL, localization, where))
        if (file == wanted) return urlFor(where / file, false);
    return std::nullopt;
}

std::optional<std::string> QVCopyPPDPathForName(const char* name) {
    const auto folder = localPPDFolder();
    if (!folder || name == nullptr) return std::nullopt;
    const auto preferred = QVCopyPreferredLocalization(&*folder);
    auto found = QVCopyGzResourceURLContaining(name, &*folder, preferred ? preferred->c_str() : nullptr);
    if (!found && preferred) found = QVCopyGzResourceURLContaining(name, &*folder, "en");
    if (!found) return std::nullopt;
    return QVCopyURLFileSystemPath(&*found);
}

namespace {

template <class Find>
int anyInEnglishThenPreferred(const std::vector<std::string>& names, Find find) {
    const auto folder = localPPDFolder();
    if (!folder) return 0;
    const auto preferred = QVCopyPreferredLocalization(&*folder);
    for (const std::string& name : names) {
        if (find(name.c_str(), &*folder, "en")) return 1;
        if (preferred && find(name.c_str(), &*folder, preferred->c_str())) return 1;
    }
    return 0;
}

}  // namespace

int QVPPDExistsForNames(const std::vector<std::string>& names) {
    return anyInEnglishThenPreferred(names, QVCopyGzResourceURLContaining);
}

int QVPPDGzExistsForNames(const std::vector<std::string>& fileNames) {
    return anyInEnglishThenPreferred(fileNames, QVCopyGzResourceURLNamed);
}

}  // namespace qv
