#include "qv/airwizard/QVWirelessUSBUtility.h"

#include "qv/Paths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::airwizard {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMakerWord = "Quorvel ";
constexpr const char* kControlFileName = "SVLITE.PRN";

struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

bool present(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

std::optional<std::string> massStorageController::deleteVendorModelName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = name->find(kMakerWord, from)) != std::string::npos; from = at + kMakerWord.size())
        out.append(*name, from, at - from);
    out.append(*name, from, std::string::npos);
    return out;
}

std::optional<fs::path> massStorageController::massStorageControlFilePath(const std::optional<std::string>& name,
                                                                          const Folders& volumes) {
    const auto volume = deleteVendorModelName(name);
    // The model name becomes a folder name: one plain component, no "..".
    if (!volume || !Paths::isPlainName(*volume) || volumes.empty()) return std::nullopt;
    for (const fs::path& folder : volumes)
        if (present(folder / *volume / kControlFileName)) return folder / *volume / kControlFileName;
    return volumes.front() / *volume / kControlFileName;
}

std::optional<fs::path> massStorageController::massStorageControlFilePath(const std::optional<std::string>& name) {
    return massStorageControlFilePath(name, Paths::volumesFolders());
}

std::array<std::uint8_t, 512> massStorageController::getReleaseCommand() {
    std::array<std::uint8_t, 512> command{};
    constexpr std::uint8_t kRelease[] = {0x1B, 0x69, 0x61, 0x01, 0x1B, 0x69, 0x55, 0x66};
    for (std::size_t i = 0; i < sizeof kRelease; ++i) command[502 + i] = kRelease[i];
    return command;
}

bool massStorageController::overRideFile(const fs::path& path, const std::vector<std::uint8_t>& data) {
    if (!path.is_absolute() || !path.has_filename() || !path.has_parent_path()) return false;
    // Neither the volume's folder nor its control file is followed through
    // a link, and the file is never made: only a printer's own file is written.
    Fd folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.fd < 0) return false;
    Fd file(::openat(folder.fd, path.filename().c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.fd < 0) return false;
    struct stat st {};
    if (::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::pwrite(file.fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // The printer reads the block from its medium: it must be there before
    // this says so.
    return ::ftruncate(file.fd, static_cast<off_t>(data.size())) == 0 && ::fsync(file.fd) == 0;
}

bool massStorageController::isDetectMassStorageDevice(const std::optional<std::string>& name, const Folders& volumes) {
    const auto path = massStorageControlFilePath(name, volumes);
    return path && present(*path);
}

bool massStorageController::isDetectMassStorageDevice(const std::optional<std::string>& name) {
    return isDetectMassStorageDevice(name, Paths::volumesFolders());
}

bool massStorageController::isDetectMassStorageDevices(const Value& names, const Folders& volumes) {
    for (const Value& name : names.asArray())
        if (name.isString() && isDetectMassStorageDevice(name.asString(), volumes)) return true;
    return false;
}

bool massStorageController::isDetectMassStorageDevices(const Value& names) {
    return isDetectMassStorageDevices(names, Paths::volumesFolders());
}

bool massStorageController::releaseMassStorageMode(const std::optional<std::string>& name, const Folders& volumes) {
    if (!name) return false;
    if (!isDetectMassStorageDevice(name, volumes)) return true;
    const auto path = massStorageControlFilePath(name, volumes);
    const auto command = getReleaseCommand();
    return path && overRideFile(*path, std::vector<std::uint8_t>(command.begin(), command.end()));
}

bool massStorageController::releaseMassStorageMode(const std::optional<std::string>& name) {
    return releaseMassStorageMode(name, Paths::volumesFolders());
}

bool massStorageController::releaseMassStorageModes(const Value& names, const Folders& volumes) {
    if (!names.isArray()) return false;
    for (const Value& name : names.asArray()) {
        const std::optional<std::string> text = name.isString() ? std::optional(name.asString()) : std::nullopt;
        if (!releaseMassStorageMode(text, volumes)) return false;
    }
    return true;
}

bool massStorageController::releaseMassStorageModes(const Value& names) {
    return releaseMassStorageModes(names, Paths::volumesFolders());
}

}  // namespace qv::airwizard
