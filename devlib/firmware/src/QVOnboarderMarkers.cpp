#include "qv/firmware/QVOnboarderMarkers.h"

#include "qv/Paths.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    int get() const { return fd_; }

private:
    int fd_;
};

bool ownedBy(const struct stat& st) { return st.st_uid == ::geteuid(); }

// The marker folder opened step by step below the preferences folder, each
// step refusing a link and a folder of another user.
Fd openMarkerFolder() {
    Fd base(::open(Paths::userPreferencesFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (base.get() < 0) return Fd();
    Fd quorvel(::openat(base.get(), "Quorvel", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (quorvel.get() < 0 || ::fstat(quorvel.get(), &st) != 0 || !ownedBy(st)) return Fd();
    Fd onboarder(::openat(quorvel.get(), "Onboarder", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (onboarder.get() < 0 || ::fstat(onboarder.get(), &st) != 0 || !ownedBy(st)) return Fd();
    return onboarder;
}

Fd openMarker(std::string_view name) {
    if (!Paths::isPlainName(name)) return Fd();
    Fd folder = openMarkerFolder();
    if (folder.get() < 0) return Fd();
    // O_NONBLOCK: a FIFO planted there must not hang the caller.
    Fd file(::openat(folder.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || !ownedBy(st)) return Fd();
    return file;
}

}  // namespace

std::filesystem::path QVOnboarderMarkerFolder() { return Paths::userPreferencesFolder() / "Quorvel" / "Onboarder"; }

bool QVOnboarderMarkerExists(std::string_view name) { return openMarker(name).get() >= 0; }

std::optional<std::string> QVOnboarderReadMarker(std::string_view name, std::size_t limit) {
    Fd file = openMarker(name);
    if (file.get() < 0) return std::nullopt;
    std::string bytes;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(file.get(), buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return bytes;
        if (bytes.size() + static_cast<std::size_t>(n) > limit) return std::nullopt;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
}

}  // namespace qv
