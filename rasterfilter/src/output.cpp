// Writing the printer data stream and the status lines.
//
// The stream to standard output goes through a writer of our own: bytes are
// queued whole, and the queue is written with poll() on standard output, the
// status poll timer and the termination self-pipe. So a status poll that falls
// due while the machine takes no data (a jam stalls the backend and the pipe
// fills) still runs, and a cancel still ends the job. A poll's own blocks join
// the queue behind whole writes, never inside one.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "qv/Bundle.h"
#include "job.h"
#include "output.h"
#include "status.h"

namespace rasterfilter {

FILE *gOut = stdout;
bool gOutputFailed = false;

namespace {

constexpr size_t kQueueFlushSize = 64 * 1024;

std::vector<unsigned char> gQueue;
size_t gQueueHead = 0;

// Pieces that poll() promises will not block: a pipe with room takes
// PIPE_BUF bytes at once; other files take what they get.
size_t PieceSize(int fd) {
  static int kind = -1;
  if (kind < 0) {
    struct stat st {};
    kind = fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) ? 1 : 0;
  }
  return kind == 1 ? PIPE_BUF : 1024 * 1024;
}

void DropQueue() {
  gQueue.clear();
  gQueueHead = 0;
}

// Writes the queue out. May run again inside a status poll or the cancel
// path that it starts; it always continues from the queue's head.
int DrainQueue() {
  const int out = fileno(stdout);
  while (gQueueHead < gQueue.size()) {
    if (gOutputFailed) {
      DropQueue();
      return 1;
    }
    int timer = StatusTimerFd();
    int signalPipe = gCancelRunning ? -1 : SignalPipeReadFd();
    pollfd fds[3] = {{out, POLLOUT, 0}, {timer, POLLIN, 0}, {signalPipe, POLLIN, 0}};
    int ready = poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      gOutputFailed = true;
      continue;
    }
    if (gCancelRequested && !gCancelRunning) {
      CheckCancel();
      continue;
    }
    if (fds[1].revents != 0 || StatusPollDue()) {
      // We are the flush: the poll must not wait for itself.
      RunDueStatusPoll(false);
      continue;
    }
    if (fds[0].revents & POLLNVAL) {
      gOutputFailed = true;
      continue;
    }
    if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
    size_t left = gQueue.size() - gQueueHead;
    size_t piece = left < PieceSize(out) ? left : PieceSize(out);
    ssize_t n = write(out, gQueue.data() + gQueueHead, piece);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      gOutputFailed = true;
      continue;
    }
    gQueueHead += static_cast<size_t>(n);
  }
  DropQueue();
  return gOutputFailed ? 1 : 0;
}

}  // namespace

int NumericLength(long long n) {
  int length = n < 0 ? 2 : 1;
  // Work on the negative side so that the smallest value does not overflow.
  long long v = n < 0 ? n : -n;
  while (v <= -10) {
    v /= 10;
    ++length;
  }
  return length;
}

int WriteBytes(const void *bytes, size_t length) {
  if (length == 0) return 0;
  if (gOut != stdout) {
    // Tests capture the stream in a memory file.
    if (fwrite(bytes, 1, length, gOut) != length) {
      gOutputFailed = true;
      return 1;
    }
    return 0;
  }
  if (gOutputFailed) return 1;
  // Between two writes is where a due poll runs when output flows.
  if (StatusPollDue()) RunDueStatusPoll(true);
  if (gQueueHead == gQueue.size()) DropQueue();
  const unsigned char *p = static_cast<const unsigned char *>(bytes);
  gQueue.insert(gQueue.end(), p, p + length);
  if (gQueue.size() - gQueueHead >= kQueueFlushSize) return DrainQueue();
  return gOutputFailed ? 1 : 0;
}

int PrintOut(const char *format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length < 0) {
    va_end(again);
    gOutputFailed = true;
    return 1;
  }
  int result;
  if (static_cast<size_t>(length) < sizeof small) {
    result = WriteBytes(small, static_cast<size_t>(length));
  } else {
    std::string text(static_cast<size_t>(length) + 1, '\0');
    vsnprintf(text.data(), text.size(), format, again);
    result = WriteBytes(text.data(), static_cast<size_t>(length));
  }
  va_end(again);
  return result;
}

int FlushOut() {
  if (gOut != stdout) {
    if (fflush(gOut) != 0 || ferror(gOut)) {
      gOutputFailed = true;
      return 1;
    }
    return 0;
  }
  return DrainQueue();
}

const char *QVLocalizedString(const char *key) {
  static char buffer[512];
  if (key == nullptr) return nullptr;
  // Our install layout puts the filter in no bundle: the key is its own text.
  static const std::shared_ptr<qv::Bundle> bundle = qv::Bundle::mainBundle();
  std::string text = bundle != nullptr ? bundle->localizedString(key, key) : std::string(key);
  if (text.size() + 1 > sizeof buffer) return nullptr;
  memcpy(buffer, text.c_str(), text.size() + 1);
  return buffer;
}

static void PrintMessage(const char *prefix, const char *key) {
  const char *text = QVLocalizedString(key);
  if (text == nullptr) text = key != nullptr ? key : "";
  fprintf(stderr, "%s%s", prefix, text);
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] != '\n') fputc('\n', stderr);
}

void QVPrintErrorMessage(const char *key) { PrintMessage("ERROR: ", key); }
void QVPrintInfoMessage(const char *key) { PrintMessage("INFO: ", key); }

}  // namespace rasterfilter
