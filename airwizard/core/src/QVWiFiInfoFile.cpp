#include "qv/airwizard/QVWiFiInfoFile.h"

#include "qv/Settings.h"
#include "qv/airwizard/QVNetKeyEncryption.h"
#include "qv/airwizard/QVXmlUtility.h"

#include <cerrno>
#include <cstdio>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::airwizard {

namespace fs = std::filesystem;

namespace {

struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(Fd&& o) noexcept : fd(o.fd) { o.fd = -1; }
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) {
            reset();
            fd = o.fd;
            o.fd = -1;
        }
        return *this;
    }
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    explicit operator bool() const { return fd >= 0; }
};

// The file's own folder: a real folder (opened without following a link)
// owned by this user, tightened to 0700 when it is looser.
Fd openOwnFolder(int parent, const std::string& name) {
    Fd dir(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) return {};
    struct stat st {};
    if (::fstat(dir.fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
    if ((st.st_mode & 07777) != 0700 && ::fchmod(dir.fd, 0700) != 0) return {};
    return dir;
}

// Walks to the folder of `file` from "/", making missing folders 0700;
// the last one must pass openOwnFolder. `create` false: none when missing.
Fd openFileFolder(const fs::path& file, bool create, bool& missing) {
    missing = false;
    if (!file.is_absolute() || !file.has_filename()) return {};
    std::vector<std::string> parts;
    for (const auto& part : file.parent_path().relative_path()) {
        const std::string s = part.string();
        if (s.empty() || s == ".") continue;
        if (s == "..") return {};
        parts.push_back(s);
    }
    if (parts.empty()) return {};  // never a file straight in "/"
    Fd at(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (std::size_t i = 0; at && i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        if (create && ::mkdirat(at.fd, parts[i].c_str(), 0700) != 0 && errno != EEXIST) return {};
        if (last) return openOwnFolder(at.fd, parts[i]);
        // Folders above it may be the system's own links (and are made 0700
        // by us only when they were missing).
        Fd next(::openat(at.fd, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            missing = errno == ENOENT;
            return {};
        }
        at = std::move(next);
    }
    return {};
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temporaryName(const std::string& name) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx", static_cast<unsigned long long>(random()));
    return "." + name + suffix;
}

}  // namespace

bool QVWiFiInfoFile::acceptedPath(const std::optional<std::string>& path) {
    return path && *path == kQVWiFiInfoFilePath;
}

std::shared_ptr<QVWiFiInfoFile> QVWiFiInfoFile::initWithWiFiInfoPath(const std::optional<std::string>& path,
                                                                     const fs::path& root) {
    if (!acceptedPath(path) || !root.is_absolute()) return nullptr;
    return std::shared_ptr<QVWiFiInfoFile>(new QVWiFiInfoFile(*path, root));
}

bool QVWiFiInfoFile::setWiFiInfoPath(const std::optional<std::string>& path) {
    if (!acceptedPath(path)) return false;
    mWiFiInfoPath = *path;
    return true;
}

fs::path QVWiFiInfoFile::fileSystemPath() const {
    // The folder moves with the setting the tool reads it from, so tests of
    // both sides move them together; the file's name never moves.
    const fs::path logical(mWiFiInfoPath);
    fs::path folder = logical.parent_path();
    const Value v = Settings::get(kWiFiInfoSettingsIdentifier, kWiFiInfoFolderKey, Value());
    if (v.isString() && !v.asString().empty() && v.asString().front() == '/') folder = v.asString();
    return mRoot / folder.relative_path() / logical.filename();
}

bool QVWiFiInfoFile::checkExistWiFiInfoFile() {
    struct stat st {};
    return ::lstat(fileSystemPath().c_str(), &st) == 0;
}

bool QVWiFiInfoFile::removeFile(const std::string& path) {
    struct stat st {};
    if (path.empty()) return false;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool QVWiFiInfoFile::removeWiFiInfoFile() {
    const fs::path file = fileSystemPath();
    bool missing = false;
    Fd dir = openFileFolder(file, false, missing);
    if (!dir) {
        // No folder is no file; anything else at the folder's place is not ours.
        struct stat st {};
        return missing || (::lstat(file.parent_path().c_str(), &st) != 0 && errno == ENOENT);
    }
    const std::string name = file.filename().string();
    struct stat st {};
    if (::fstatat(dir.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (S_ISDIR(st.st_mode)) return false;
    return ::unlinkat(dir.fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

bool QVWiFiInfoFile::writeFile(const std::string& data, const fs::path& path) {
    bool missing = false;
    Fd dir = openFileFolder(path, true, missing);
    if (!dir) return false;
    const std::string name = path.filename().string();
    std::string temporary;
    Fd file;
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temporary = temporaryName(name);
        file = Fd(::openat(dir.fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file && errno != EEXIST) return false;
    }
    if (!file) return false;
    bool ok = ::fchmod(file.fd, 0600) == 0 && writeAll(file.fd, data) && ::fsync(file.fd) == 0;
    file.reset();
    if (ok) ok = ::renameat(dir.fd, temporary.c_str(), dir.fd, name.c_str()) == 0;
    if (!ok) ::unlinkat(dir.fd, temporary.c_str(), 0);
    return ok;
}

bool QVWiFiInfoFile::saveWiFiInfoFile(const Value& settings, bool debugNetKeyFlg) {
    (void)debugNetKeyFlg;  // never changes what is written
    if (!settings.isDict()) return false;
    if (!removeWiFiInfoFile()) return false;
    const Value* key = settings.find(kKeyMaterialKey);
    const auto scrambled =
        QVNetKeyEncryption::getEncryptString(key && key->isString() ? std::optional(key->asString()) : std::nullopt);
    if (!scrambled) return false;
    Value copy = settings;
    copy.set(kKeyMaterialKey, Value(*scrambled));
    const auto xml = QVXmlUtility::getInfoDictWithXmlData(copy);
    if (!xml) return false;
    return writeFile(*xml, fileSystemPath());
}

}  // namespace qv::airwizard
