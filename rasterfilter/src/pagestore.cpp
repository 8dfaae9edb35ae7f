// Whole pages kept for later live in one temporary file under CUPS's TMPDIR:
// held duplex sides, the kept blank page and the pages of collated copies.
// Memory then stays at one band whatever the pages' size. The file is
// unlinked from the start, so it goes with the process on every path.
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "filterstate.h"

namespace rasterfilter {

namespace {

PageStore& Store() { return gFilter.store; }

// Room the file system keeps for everyone else.
constexpr uint64_t kFreeReserve = 256ull * 1024 * 1024;

std::string TempFolder() {
    const char* dir = getenv("TMPDIR");
    return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool OpenStore() {
    if (Store().fd >= 0) return true;
    if (Store().failed) return false;
    std::string dir = TempFolder();
    int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string path = dir + "/qv-pages-XXXXXX";
        fd = mkostemp(path.data(), O_CLOEXEC);
        if (fd >= 0) unlink(path.c_str());
    }
    if (fd < 0) {
        fprintf(stderr, "ERROR: Unable to create a temporary file in %s - %s\n", dir.c_str(), strerror(errno));
        Store().failed = true;
        return false;
    }
    Store().fd = fd;
    Store().end = 0;
    Store().released.clear();
    return true;
}

bool RoomLeft(uint64_t end) {
    if (end > PageStoreLimit()) return false;
    struct statvfs fs {};
    if (fstatvfs(Store().fd, &fs) != 0) return true;  // the write itself will tell
    uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    uint64_t growth = end > Store().end ? end - Store().end : 0;
    return available >= growth && available - growth >= kFreeReserve;
}

// An extent for `length` bytes: the first released one that fits, else the end.
bool Allocate(uint64_t length, uint64_t* offset) {
    for (auto it = Store().released.begin(); it != Store().released.end(); ++it) {
        if (it->second < length) continue;
        *offset = it->first;
        uint64_t rest = it->second - length;
        uint64_t restAt = it->first + length;
        Store().released.erase(it);
        if (rest > 0) Store().released[restAt] = rest;
        return true;
    }
    if (length > UINT64_MAX - Store().end || !RoomLeft(Store().end + length)) return false;
    *offset = Store().end;
    Store().end += length;
    return true;
}

void Free(uint64_t offset, uint64_t length) {
    if (length == 0) return;
    auto next = Store().released.lower_bound(offset);
    if (next != Store().released.end() && offset + length == next->first) {
        length += next->second;
        next = Store().released.erase(next);
    }
    if (next != Store().released.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            length += previous->second;
            Store().released.erase(previous);
        }
    }
    if (offset + length == Store().end) {
        // The tail goes back to the file system at once.
        Store().end = offset;
        if (ftruncate(Store().fd, static_cast<off_t>(Store().end)) != 0) {
            // Keeps its size; the extent is still free for the next page.
        }
        return;
    }
    Store().released[offset] = length;
}

}  // namespace

PageStore::PageStore(PageStore&& other) noexcept
    : fd(std::exchange(other.fd, -1)),
      failed(std::exchange(other.failed, false)),
      end(std::exchange(other.end, 0)),
      released(std::move(other.released)) {}

PageStore& PageStore::operator=(PageStore&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) close(fd);
        fd = std::exchange(other.fd, -1);
        failed = std::exchange(other.failed, false);
        end = std::exchange(other.end, 0);
        released = std::move(other.released);
        other.released.clear();
    }
    return *this;
}

PageStore::~PageStore() {
    if (fd >= 0) close(fd);
}

uint64_t PageStoreLimit() {
    static const uint64_t limit = [] {
        // Tests set a small limit to reach it with small pages.
        const char* text = getenv("QV_PAGE_STORE_LIMIT");
        if (text != nullptr && *text != '\0') {
            char* end = nullptr;
            errno = 0;
            unsigned long long v = strtoull(text, &end, 10);
            if (errno == 0 && end != text && *end == '\0') return static_cast<uint64_t>(v);
        }
        return kPageStoreLimit;
    }();
    return limit;
}

bool StorePage(const unsigned char* bytes, size_t length, StoredPage* page) {
    *page = StoredPage{};
    if (!OpenStore()) return false;
    uint64_t offset = 0;
    if (!Allocate(length, &offset)) {
        fprintf(stderr, "ERROR: Not enough temporary space to hold a page of %zu bytes.\n", length);
        return false;
    }
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(Store().fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fprintf(stderr, "ERROR: Unable to hold a page in the temporary file - %s\n",
                    strerror(n < 0 ? errno : ENOSPC));
            Free(offset, length);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    page->offset = offset;
    page->length = length;
    page->valid = true;
    return true;
}

bool LoadPage(const StoredPage& page, unsigned char* bytes, size_t length) {
    if (!page.valid || Store().fd < 0) return false;
    size_t wanted = length < page.length ? length : static_cast<size_t>(page.length);
    size_t done = 0;
    while (done < wanted) {
        ssize_t n = pread(Store().fd, bytes + done, wanted - done, static_cast<off_t>(page.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fprintf(stderr, "ERROR: Unable to read a held page back - %s\n", strerror(n < 0 ? errno : EIO));
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (wanted < length) memset(bytes + wanted, 0, length - wanted);
    return true;
}

void ReleasePage(StoredPage* page) {
    if (page->valid && Store().fd >= 0) Free(page->offset, page->length);
    *page = StoredPage{};
}

void ClosePageStore() {
    if (Store().fd >= 0) close(Store().fd);
    Store().fd = -1;
    Store().failed = false;
    Store().end = 0;
    Store().released.clear();
}

uint64_t PageStoreSize() { return Store().end; }

}  // namespace rasterfilter
