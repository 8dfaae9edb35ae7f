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

#include "pagecontrol.h"

namespace rasterfilter {

namespace {

int gStoreFd = -1;
bool gStoreFailed = false;  // creation failed once: do not retry every page
uint64_t gStoreEnd = 0;     // the file's size
// Released extents, by offset, merged with their neighbours.
std::map<uint64_t, uint64_t> gFree;

// Room the file system keeps for everyone else.
constexpr uint64_t kFreeReserve = 256ull * 1024 * 1024;

std::string TempFolder() {
  const char *dir = getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

bool OpenStore() {
  if (gStoreFd >= 0) return true;
  if (gStoreFailed) return false;
  std::string dir = TempFolder();
  int fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    std::string path = dir + "/qv-pages-XXXXXX";
    fd = mkostemp(path.data(), O_CLOEXEC);
    if (fd >= 0) unlink(path.c_str());
  }
  if (fd < 0) {
    fprintf(stderr, "ERROR: Unable to create a temporary file in %s - %s\n", dir.c_str(), strerror(errno));
    gStoreFailed = true;
    return false;
  }
  gStoreFd = fd;
  gStoreEnd = 0;
  gFree.clear();
  return true;
}

bool RoomLeft(uint64_t end) {
  if (end > PageStoreLimit()) return false;
  struct statvfs fs {};
  if (fstatvfs(gStoreFd, &fs) != 0) return true;  // the write itself will tell
  uint64_t available = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  uint64_t growth = end > gStoreEnd ? end - gStoreEnd : 0;
  return available >= growth && available - growth >= kFreeReserve;
}

// An extent for `length` bytes: the first released one that fits, else the end.
bool Allocate(uint64_t length, uint64_t *offset) {
  for (auto it = gFree.begin(); it != gFree.end(); ++it) {
    if (it->second < length) continue;
    *offset = it->first;
    uint64_t rest = it->second - length;
    uint64_t restAt = it->first + length;
    gFree.erase(it);
    if (rest > 0) gFree[restAt] = rest;
    return true;
  }
  if (length > UINT64_MAX - gStoreEnd || !RoomLeft(gStoreEnd + length)) return false;
  *offset = gStoreEnd;
  gStoreEnd += length;
  return true;
}

void Free(uint64_t offset, uint64_t length) {
  if (length == 0) return;
  auto next = gFree.lower_bound(offset);
  if (next != gFree.end() && offset + length == next->first) {
    length += next->second;
    next = gFree.erase(next);
  }
  if (next != gFree.begin()) {
    auto previous = std::prev(next);
    if (previous->first + previous->second == offset) {
      offset = previous->first;
      length += previous->second;
      gFree.erase(previous);
    }
  }
  if (offset + length == gStoreEnd) {
    // The tail goes back to the file system at once.
    gStoreEnd = offset;
    if (ftruncate(gStoreFd, static_cast<off_t>(gStoreEnd)) != 0) {
      // Keeps its size; the extent is still free for the next page.
    }
    return;
  }
  gFree[offset] = length;
}

}  // namespace

uint64_t PageStoreLimit() {
  static uint64_t limit = [] {
    // Tests set a small limit to reach it with small pages.
    const char *text = getenv("QV_PAGE_STORE_LIMIT");
    if (text != nullptr && *text != '\0') {
      char *end = nullptr;
      errno = 0;
      unsigned long long v = strtoull(text, &end, 10);
      if (errno == 0 && end != text && *end == '\0') return static_cast<uint64_t>(v);
    }
    return kPageStoreLimit;
  }();
  return limit;
}

bool StorePage(const unsigned char *bytes, size_t length, StoredPage *page) {
  *page = StoredPage{};
  if (!OpenStore()) return false;
  uint64_t offset = 0;
  if (!Allocate(length, &offset)) {
    fprintf(stderr, "ERROR: Not enough temporary space to hold a page of %zu bytes.\n", length);
    return false;
  }
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(gStoreFd, bytes + done, length - done, static_cast<off_t>(offset + done));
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

bool LoadPage(const StoredPage &page, unsigned char *bytes, size_t length) {
  if (!page.valid || gStoreFd < 0) return false;
  size_t wanted = length < page.length ? length : static_cast<size_t>(page.length);
  size_t done = 0;
  while (done < wanted) {
    ssize_t n = pread(gStoreFd, bytes + done, wanted - done, static_cast<off_t>(page.offset + done));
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

void ReleasePage(StoredPage *page) {
  if (page->valid && gStoreFd >= 0) Free(page->offset, page->length);
  *page = StoredPage{};
}

void ClosePageStore() {
  if (gStoreFd >= 0) close(gStoreFd);
  gStoreFd = -1;
  gStoreFailed = false;
  gStoreEnd = 0;
  gFree.clear();
}

uint64_t PageStoreSize() { return gStoreEnd; }

}  // namespace rasterfilter
