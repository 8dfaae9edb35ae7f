#include "FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

namespace qv::detail {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::optional<std::string> readFileBounded(const std::filesystem::path& path, std::size_t limit, int* error) {
    int ignored = 0;
    int& why = error ? *error : ignored;
    why = 0;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    auto refuse = [&](int e) -> std::optional<std::string> {
        why = e;
        ::close(fd);
        return std::nullopt;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno);
    if (S_ISDIR(st.st_mode)) return refuse(EISDIR);
    if (!S_ISREG(st.st_mode)) return refuse(EINVAL);
    if (static_cast<std::uint64_t>(st.st_size) > limit) return refuse(EFBIG);
    std::string out;
    out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(errno);
        }
        if (n == 0) break;
        // The file may grow after fstat; the limit still holds.
        if (out.size() + static_cast<std::size_t>(n) > limit) return refuse(EFBIG);
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

int writeFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
    if (path.filename().empty()) return EINVAL;
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    std::string temp = (dir / ("." + path.filename().string() + ".XXXXXX")).string();
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return errno;

    struct stat st {};
    mode_t mode = (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ? (st.st_mode & 07777) : 0644;
    int status = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, bytes) || ::fsync(fd) != 0) status = errno ? errno : EIO;
    if (::close(fd) != 0 && status == 0) status = errno;
    if (status == 0 && ::rename(temp.c_str(), path.c_str()) != 0) status = errno;
    if (status != 0) {
        ::unlink(temp.c_str());
        return status;
    }
    // Make the rename itself durable; the data is already safe if this fails.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return 0;
}

}  // namespace qv::detail
