#include "qv/Paths.h"

#include <pwd.h>
#include <unistd.h>
#include <cstdlib>
#include <string>

#if !defined(QV_DEFAULT_LIBRARY_ROOT) || !defined(QV_DEFAULT_COMPUTER_CACHES) || \
    !defined(QV_DEFAULT_COMPUTER_PREFERENCES)
#error \
    "QV_DEFAULT_LIBRARY_ROOT, QV_DEFAULT_COMPUTER_CACHES and QV_DEFAULT_COMPUTER_PREFERENCES must be set by the build"
#endif

namespace qv {

namespace {

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

// The password entry's field, copied out while the buffer lives.
template <class Field>
std::string passwdField(Field field) {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::string buf(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    struct passwd pw {};
    struct passwd* result = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) != 0 || result == nullptr) return {};
    const char* v = field(*result);
    return v ? v : "";
}

std::filesystem::path xdgFolder(const char* var, const char* fallbackUnderHome) {
    if (const char* v = env(var)) {
        std::filesystem::path p(v);
        if (p.is_absolute()) return p;
    }
    return Paths::homeFolder() / fallbackUnderHome;
}

}  // namespace

std::filesystem::path Paths::homeFolder() {
    if (const char* home = env("HOME")) return home;
    std::string dir = passwdField([](const passwd& p) { return p.pw_dir; });
    return dir.empty() ? std::filesystem::path("/") : std::filesystem::path(dir);
}

std::filesystem::path Paths::userCachesFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

std::filesystem::path Paths::userPreferencesFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path Paths::userDataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path Paths::libraryRoot() {
    if (const char* root = env("QV_LIBRARY_ROOT")) return root;
    return QV_DEFAULT_LIBRARY_ROOT;
}

std::filesystem::path Paths::printersFolder() { return libraryRoot() / "Printers"; }

// An installed system keeps these where the FHS wants them; a root given at
// run time (tests, a private tree) holds them like the rest.
std::filesystem::path Paths::computerCachesFolder() {
    if (const char* root = env("QV_LIBRARY_ROOT")) return std::filesystem::path(root) / "Caches";
    return QV_DEFAULT_COMPUTER_CACHES;
}

std::filesystem::path Paths::computerPreferencesFolder() {
    if (const char* root = env("QV_LIBRARY_ROOT")) return std::filesystem::path(root) / "Preferences";
    return QV_DEFAULT_COMPUTER_PREFERENCES;
}

std::filesystem::path Paths::applicationsFolder() { return libraryRoot() / "Applications"; }

std::vector<std::filesystem::path> Paths::volumesFolders() {
    std::string user;
    if (const char* u = env("USER"))
        user = u;
    else
        user = passwdField([](const passwd& p) { return p.pw_name; });
    if (!isPlainName(user)) return {};
    return {std::filesystem::path("/media") / user, std::filesystem::path("/run/media") / user};
}

bool Paths::isPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

}  // namespace qv
