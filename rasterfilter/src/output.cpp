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

#include "filterstate.h"
#include "qv/Bundle.h"

namespace rasterfilter {

namespace {

constexpr size_t kQueueFlushSize = 64 * 1024;

// Pieces that poll() promises will not block: a pipe with room takes
// PIPE_BUF bytes at once; other files take what they get.
size_t PieceSize(int fd) {
    // What standard output is does not change while the filter runs: asked once.
    static const bool pipe = [fd] {
        struct stat st {};
        return fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    }();
    return pipe ? PIPE_BUF : 1024 * 1024;
}

void DropQueue() {
    gFilter.output.queue.clear();
    gFilter.output.queueHead = 0;
}

// Writes the queue out. May run again inside a status poll or the cancel
// path that it starts; it always continues from the queue's head.
int DrainQueue() {
    OutputState& o = gFilter.output;
    const int out = fileno(stdout);
    while (o.queueHead < o.queue.size()) {
        if (o.failed) {
            DropQueue();
            return 1;
        }
        int timer = StatusTimerFd();
        int signalPipe = gFilter.loop.cancelRunning ? -1 : SignalPipeReadFd();
        pollfd fds[3] = {{out, POLLOUT, 0}, {timer, POLLIN, 0}, {signalPipe, POLLIN, 0}};
        int ready = poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            o.failed = true;
            continue;
        }
        if (gCancelRequested && !gFilter.loop.cancelRunning) {
            ExitIfCancelled();
            continue;
        }
        if (fds[1].revents != 0 || StatusPollDue()) {
            // We are the flush: the poll must not wait for itself.
            RunDueStatusPoll(false);
            continue;
        }
        if (fds[0].revents & POLLNVAL) {
            o.failed = true;
            continue;
        }
        if ((fds[0].revents & (POLLOUT | POLLERR | POLLHUP)) == 0) continue;
        size_t left = o.queue.size() - o.queueHead;
        size_t piece = left < PieceSize(out) ? left : PieceSize(out);
        ssize_t n = write(out, o.queue.data() + o.queueHead, piece);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            o.failed = true;
            continue;
        }
        o.queueHead += static_cast<size_t>(n);
    }
    DropQueue();
    return o.failed ? 1 : 0;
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

int WriteBytes(const void* bytes, size_t length) {
    if (length == 0) return 0;
    OutputState& o = gFilter.output;
    if (o.sink != stdout) {
        // Tests capture the stream in a memory file.
        if (fwrite(bytes, 1, length, o.sink) != length) {
            o.failed = true;
            return 1;
        }
        return 0;
    }
    if (o.failed) return 1;
    // Between two writes is where a due poll runs when output flows.
    if (StatusPollDue()) RunDueStatusPoll(true);
    if (o.queueHead == o.queue.size()) DropQueue();
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    o.queue.insert(o.queue.end(), p, p + length);
    if (o.queue.size() - o.queueHead >= kQueueFlushSize) return DrainQueue();
    return o.failed ? 1 : 0;
}

int PrintOut(const char* format, ...) {
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        gFilter.output.failed = true;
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
    FILE* sink = gFilter.output.sink;
    if (sink != stdout) {
        if (fflush(sink) != 0 || ferror(sink)) {
            gFilter.output.failed = true;
            return 1;
        }
        return 0;
    }
    return DrainQueue();
}

std::string QVLocalizedString(const char* key) {
    if (key == nullptr) return {};
    // Our install layout puts the filter in no bundle: the key is its own text.
    // The bundle never changes while the filter runs: it is looked up once.
    static const std::shared_ptr<qv::Bundle> bundle = qv::Bundle::mainBundle();
    return bundle != nullptr ? bundle->localizedString(key, key) : std::string(key);
}

static void PrintMessage(const char* prefix, const char* key) {
    // A translation too long for one status line is left for the key itself.
    constexpr size_t kLongestText = 511;
    std::string text = QVLocalizedString(key);
    if (text.size() > kLongestText) text = key != nullptr ? key : "";
    fprintf(stderr, "%s%s", prefix, text.c_str());
    if (text.empty() || text.back() != '\n') fputc('\n', stderr);
}

void QVPrintErrorMessage(const char* key) { PrintMessage("ERROR: ", key); }
void QVPrintInfoMessage(const char* key) { PrintMessage("INFO: ", key); }

}  // namespace rasterfilter
