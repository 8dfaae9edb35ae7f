// The job and page loop, the band buffer and the termination signal.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "filterstate.h"

namespace rasterfilter {

void FreeBytes::operator()(unsigned char* bytes) const { free(bytes); }

namespace {

// The termination handler only records the request and wakes a blocked read
// through gProcess.signalPipe; the loop runs the cancel path between two writes.

ssize_t ReadRaster(void* context, unsigned char* buffer, size_t length) {
    int fd = static_cast<RasterSource*>(context)->fd;
    for (;;) {
        if (gCancelRequested) return 0;
        // A status poll falls due while the previous filter is slow, too.
        int timer = StatusTimerFd();
        pollfd fds[3] = {{fd, POLLIN, 0}, {gProcess.signalPipe[0], POLLIN, 0}, {timer, POLLIN, 0}};
        int ready = poll(fds, 3, -1);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (gCancelRequested) return 0;
        if (fds[2].revents != 0 || StatusPollDue()) RunDueStatusPoll(true);
        if (fds[0].revents == 0) continue;
        ssize_t n = read(fd, buffer, length);
        if (n >= 0) {
            auto* source = static_cast<RasterSource*>(context);
            source->delivered += static_cast<uint64_t>(n);
            for (ssize_t i = 0; i < n && source->syncBytes < sizeof source->sync; ++i) {
                source->sync[source->syncBytes++] = buffer[i];
            }
            if (source->target != nullptr && buffer >= source->target &&
                buffer < source->target + source->targetLength) {
                size_t end = static_cast<size_t>(buffer - source->target) + static_cast<size_t>(n);
                source->filled = std::max(source->filled, std::min(end, source->targetLength));
            }
            return n;
        }
        if (errno == EINTR || errno == EAGAIN) continue;
        return -1;
    }
}

// Uncompressed (version 3) streams go from the kernel straight into the band.
bool RowsReadDirectly() {
    const RasterSource& s = gFilter.loop.source;
    return s.syncBytes == 4 && (memcmp(s.sync, "RaS3", 4) == 0 || memcmp(s.sync, "3SaR", 4) == 0);
}

// Reads `rows` rows into the band; returns the bytes that arrived, which are
// fewer than asked only when the raster ends inside the page.
size_t ReadBandRows(cups_raster_t* raster, unsigned char* band, size_t bytesPerLine, size_t rows) {
    const size_t wanted = bytesPerLine * rows;
    if (RowsReadDirectly()) {
        RasterSource& s = gFilter.loop.source;
        s.target = band;
        s.targetLength = wanted;
        s.filled = 0;
        unsigned got = cupsRasterReadPixels(raster, band, static_cast<unsigned>(wanted));
        size_t filled = got == wanted ? wanted : s.filled;
        s.target = nullptr;
        s.targetLength = 0;
        return filled;
    }
    // libcups decodes these row by row into its own buffer: a short read says
    // nothing of the rows before it, so they are asked for one at a time.
    for (size_t r = 0; r < rows; ++r) {
        if (cupsRasterReadPixels(raster, band + r * bytesPerLine, static_cast<unsigned>(bytesPerLine)) == 0) {
            return r * bytesPerLine;
        }
    }
    return wanted;
}

void InstallTermHandler() {
    struct sigaction action {};
    action.sa_handler = CancelJob;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;                         // no restart: a blocked read must return
    (void)sigaction(SIGTERM, &action, nullptr);  // cannot fail for SIGTERM
}

void IgnoreTerm() {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    (void)sigaction(SIGTERM, &action, nullptr);  // cannot fail for SIGTERM
}

// The cancel path: what the machine sees is 16384 zero bytes and the trailer,
// then the process ends with 0. Its writes are the last: one that fails
// changes nothing, the job ends the same way.
[[noreturn]] void SendCancelTrailerAndExit() {
    gFilter.loop.cancelRunning = true;
    (void)sendNULLData();
    // Monitoring ends with the mode it had, so a USB machine hears USTATUS OFF.
    StatusState& status = gFilter.status;
    int mode = status.gGetStatusMode;
    if (status.gGetStatusMode > 0) {
        status.gStatus = 10001;
        status.gGetStatusMode = 0;
        StopStatusTimer();
    }
    IgnoreTerm();
    if (gFilter.job.fun_table.EndJob != nullptr) (void)gFilter.job.fun_table.EndJob();
    EndBackChannel(mode);
    (void)FlushOut();
    DestroySendBuf();
    DestroyBandBuf();
    exit(0);
}

}  // namespace

bool InstallSignalPipe() {
    int* signalPipe = gProcess.signalPipe;
    if (signalPipe[0] >= 0) return true;
    if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        signalPipe[0] = signalPipe[1] = -1;
        return false;
    }
    return true;
}

void CancelJob(int) {
    gCancelRequested = 1;
    if (gProcess.signalPipe[1] >= 0) {
        int saved = errno;
        char byte = 1;
        ssize_t ignored = write(gProcess.signalPipe[1], &byte, 1);
        (void)ignored;
        errno = saved;
    }
}

void ExitIfCancelled() {
    if (gCancelRequested && !gFilter.loop.cancelRunning) SendCancelTrailerAndExit();
}

int SignalPipeReadFd() { return gProcess.signalPipe[0]; }

cups_raster_t* OpenRasterStream(int fd) {
    // Without the pipe the signal still interrupts every wait (no restart).
    (void)InstallSignalPipe();
    RasterSource& source = gFilter.loop.source;
    source = RasterSource{};
    source.fd = fd;
    return cupsRasterOpenIO(ReadRaster, &source, CUPS_RASTER_READ);
}

int CreateBandBuf(size_t bytesPerLine, size_t rows) {
    if (bytesPerLine == 0 || rows == 0) {
        fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    if (rows > kMaxBandBytes / bytesPerLine) {
        QVPrintErrorMessage("Insufficient memory!\n");
        return 1;
    }
    size_t size = bytesPerLine * rows;
    // One buffer for the whole job, grown when a page needs more. Its rows are
    // not cleared: every row is read or cleared before it is used, so zeroing
    // each page's band would only cost time.
    LoopState& loop = gFilter.loop;
    if (loop.Planes == nullptr || size > loop.bandCapacity) {
        DestroyBandBuf();
        loop.Planes.reset(static_cast<unsigned char*>(malloc(size)));
        if (loop.Planes == nullptr) {
            QVPrintErrorMessage("Insufficient memory!\n");
            return 1;
        }
        loop.bandCapacity = size;
    }
    loop.gOnePageByte = size;
    return 0;
}

int CreateBandBuf2(sdata* record) {
    if (record == nullptr || record->bandLines <= 0 || record->faxWidth <= 0) {
        fputs("Invalid Parameter(s).\n", stderr);
        return 1;
    }
    return CreateBandBuf(static_cast<size_t>(record->faxWidth), static_cast<size_t>(record->bandLines));
}

void DestroyBandBuf() {
    LoopState& loop = gFilter.loop;
    loop.Planes.reset();
    loop.gOnePageByte = 0;
    loop.bandCapacity = 0;
}

// Headers the encoder cannot work with safely are refused before any row is read.
int ValidatePageHeader(const cups_page_header2_t& header, int32_t bandLines) {
    const char* problem = nullptr;
    uint64_t bitsPerRow = static_cast<uint64_t>(header.cupsWidth) * header.cupsBitsPerPixel;
    if (header.cupsWidth > 0 && (header.cupsBitsPerPixel == 0 || header.cupsBitsPerPixel > 240)) {
        problem = "bits per pixel";
    } else if (header.cupsBytesPerLine < (bitsPerRow + 7) / 8) {
        problem = "bytes per line too small for the width";
    } else {
        // The band holds the first page's height of rows (the whole page for the first page).
        uint64_t rows = bandLines > 0 ? static_cast<uint64_t>(bandLines) : header.cupsHeight;
        if (rows > header.cupsHeight) rows = header.cupsHeight;
        if (static_cast<uint64_t>(header.cupsBytesPerLine) * rows > kMaxBandBytes) problem = "band too large";
    }
    if (problem != nullptr) {
        fprintf(stderr, "ERROR: Invalid page header (%s).\n", problem);
        return 1;
    }
    return 0;
}

// One encoded row must fit the block buffer, margin run included.
// One encoded row must fit the block buffer, margin run included.
int CheckRowFitsBlock(const cups_page_header2_t& header) {
    if (header.cupsColorSpace != CUPS_CSPACE_K || (header.cupsBitsPerColor != 1 && header.cupsBitsPerColor != 8)) {
        return 0;
    }
    size_t compared = (static_cast<size_t>(header.cupsWidth) + 7) / 8;
    size_t length = header.cupsBitsPerColor == 8 ? HalftoneRowBytes(header.cupsWidth) : header.cupsBytesPerLine;
    const int32_t margins = gFilter.paper.margins;
    size_t marginWords = static_cast<size_t>(margins > 0 ? (margins + 1) / 2 : 0);
    if (MaxByteModeRecordLength(compared, margins) > kBlockBufferSize ||
        MaxSixteenBitRecordLength((length + 1) / 2, marginWords) > kBlockBufferSize) {
        fprintf(stderr, "ERROR: Invalid page header (row too wide).\n");
        return 1;
    }
    return 0;
}

int BeginPageData(ppd_file_t* ppd, cups_page_header2_t* header, int page, sdata* record) {
    InstallTermHandler();
    ExitIfCancelled();
    if (page == 1) {
        gFilter.loop.jobBegun = true;
        int result = gFilter.job.fun_table.BeginJob(header, ppd, record);
        if (result != 0) {
            QVPrintErrorMessage("Initializing printer for new job failed.\n");
            return result;
        }
        ExitIfCancelled();
    }
    ++record->pageCount;
    return 0;
}

int SendPageData(cups_raster_t* raster, ppd_file_t*, cups_page_header2_t* header, int page, sdata* record) {
    record->bandIndex = 0;
    const FunctionTable& fun_table = gFilter.job.fun_table;
    LoopState& loop = gFilter.loop;
    if (gFilter.status.gGetStatusMode > 0) StartStatusTimer();
    int result = 0;
    uint64_t rowsRead = 0;
    uint64_t rowsArrived = 0;
    const uint64_t height = header->cupsHeight;
    const size_t bytesPerLine = header->cupsBytesPerLine;
    if (gFilter.job.model_language != kLanguageFax && CheckRowFitsBlock(*header) != 0) result = 1;
    // Pages whose whole image is needed at once (turned, tested for blank,
    // held for the back side) are read in one band. Others go in bands of a
    // few megabytes however tall the first page was: the stream is the same,
    // and the band stays in the cache instead of faulting in a whole page.
    uint64_t bandRows = record->bandLines > 0 ? static_cast<uint64_t>(record->bandLines) : height;
    // Halftoned rows of the narrowest pages are wider than their 8-bit rows.
    size_t rowBytes = bytesPerLine;
    if (header->cupsBitsPerColor == 8) rowBytes = std::max(rowBytes, HalftoneRowBytes(header->cupsWidth));
    const bool whole = NeedsWholePage(record);
    if (whole) {
        if (height * bytesPerLine > kMaxBandBytes) {
            fprintf(stderr, "ERROR: Invalid page header (band too large).\n");
            result = 1;
        }
        bandRows = height;
    } else if (rowBytes > 0) {
        bandRows = std::min<uint64_t>(bandRows, std::max<uint64_t>(1, kWorkingBandBytes / rowBytes));
    }
    if (result == 0 && height > 0 && CreateBandBuf(rowBytes, static_cast<size_t>(std::min(bandRows, height))) != 0) {
        result = 1;
    }
    while (result == 0 && rowsRead < height) {
        // A band never reaches past its page: a short page must not swallow the next header.
        uint64_t left = height - rowsRead;
        uint64_t rows = std::min(bandRows, left);
        size_t wanted = static_cast<size_t>(bytesPerLine * rows);
        unsigned char* band = loop.Planes.get();
        size_t got = ReadBandRows(raster, band, bytesPerLine, static_cast<size_t>(rows));
        ExitIfCancelled();
        // A page needed whole is tested and kept to its last byte: nothing of
        // an earlier page may be left behind its rows.
        size_t used = whole ? loop.gOnePageByte : wanted;
        if (got < used && got > 0) memset(band + got, 0, used - got);
        if (got < wanted) {
            // The raster ended inside the page: the rows that arrived are sent (a
            // row cut short ends in white) and the page is ended as usual. What a
            // short read left unfilled is cleared, so that neither the previous
            // page's rows nor the blank test see stale bytes.
            loop.rasterEndedEarly = true;
            rowsArrived = rowsRead + (got + bytesPerLine - 1) / bytesPerLine;
            if (got == 0) break;
            rows = (got + bytesPerLine - 1) / bytesPerLine;
        }
        record->bandRows = static_cast<int32_t>(rows);
        // The page commands start the page once, however many bands it has.
        if (record->bandIndex == 0) {
            result = fun_table.BeginPage(header, record, page);
            if (result != 0) {
                QVPrintErrorMessage("Initializing the printer for new page failed.\n");
                break;
            }
            ExitIfCancelled();
        }
        result = fun_table.SendBandData(header, record);
        if (result != 0) {
            fprintf(stderr, "ERROR: Sending line No.%llu failed!\n", static_cast<unsigned long long>(rowsRead));
            break;
        }
        ExitIfCancelled();
        ++record->bandIndex;
        rowsRead += rows;
        if (got < wanted) break;
    }
    if (loop.rasterEndedEarly && result == 0) {
        fprintf(stderr, "ERROR: The raster data ended early: page %d has %llu of its %llu rows.\n", page,
                static_cast<unsigned long long>(rowsArrived), static_cast<unsigned long long>(height));
    }
    if (gFilter.status.gGetStatusMode > 0) StopStatusTimer();
    return result;
}

int EndPageData(cups_page_header2_t* header, sdata* record) {
    ExitIfCancelled();
    // A page that never began (no rows could be read) has nothing to end.
    int result = record->bandIndex > 0 ? gFilter.job.fun_table.EndPage(header, record) : 0;
    if (result != 0) return result;
    result = FlushOut();
    if (gFilter.status.gGetStatusMode > 0) PollDeviceStatus();
    IgnoreTerm();
    ExitIfCancelled();
    return result;
}

int SendRasterDoc(cups_raster_t* raster, ppd_file_t* ppd) {
    if (raster == nullptr || ppd == nullptr) {
        QVPrintErrorMessage("Invalid Parameter(s).\n");
        return 1;
    }
    if (GetModel(ppd) == 0) {
        QVPrintErrorMessage("Unknown printer model.\n");
        return 1;
    }
    if (SetFunctionTable() != 0) {
        QVPrintErrorMessage("Setting function table failed!\n");
        return 1;
    }
    sdata record;
    // Fax pages are coded without the block buffer.
    if (gFilter.job.model_language != kLanguageFax && CreateSendBuf(&record) != 0) {
        ResetFunctionTable();
        return 1;
    }
    gFilter.status.gGetStatusMode = BeginBackChannel();

    LoopState& loop = gFilter.loop;
    cups_page_header2_t header;
    int result = 0;
    loop.jobBegun = false;
    loop.rasterEndedEarly = false;
    if (cupsRasterReadHeader2(raster, &header)) {
        for (int page = 1;; ++page) {
            fprintf(stderr, "PAGE: %d\n", page);
            NormalizePageHeader(&header);
            if (ValidatePageHeader(header, page == 1 ? 0 : record.bandLines) != 0) {
                result = 1;
                break;
            }
            result = BeginPageData(ppd, &header, page, &record);
            if (result != 0) break;
            result = SendPageData(raster, ppd, &header, page, &record);
            if (result != 0) break;
            result = EndPageData(&header, &record);
            if (result != 0) break;
            if (loop.rasterEndedEarly) {
                result = 1;
                break;
            }
            uint64_t before = loop.source.delivered;
            if (!cupsRasterReadHeader2(raster, &header)) {
                // Bytes that made no whole header are a page cut short too.
                if (loop.source.delivered != before) {
                    fprintf(stderr, "ERROR: The raster data ended early: page %d has no complete page header.\n",
                            page + 1);
                    result = 1;
                }
                break;
            }
        }
    }
    // Collated copies that the filter makes itself follow the job's last page.
    if (result == 0 && loop.jobBegun && gFilter.job.model_language != kLanguageFax)
        result = SendCollatedCopies(&record);
    // The trailer follows every job whose header was begun, also after a failed page.
    if (loop.jobBegun && gFilter.job.fun_table.EndJob != nullptr && gFilter.job.fun_table.EndJob() != 0) result = 1;
    if (FlushOut() != 0 || gFilter.output.failed) {
        QVPrintErrorMessage("Sending data failed!\n");
        result = 1;
    }
    DestroySendBuf();
    DestroyBandBuf();
    int mode = gFilter.status.gGetStatusMode;
    ResetFunctionTable();
    EndBackChannel(mode);
    return result;
}

}  // namespace rasterfilter
