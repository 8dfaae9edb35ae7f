// RasterFilter: a CUPS filter that turns raster pages into the machine's job stream.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>

#include "filterstate.h"

namespace rasterfilter {
namespace {

// Standard input, output and error, the back channel and the side channel:
// one closed by the caller would be taken by the first file we open, which
// would then be read as a channel. Closed ones become /dev/null first.
void OpenStandardDescriptors() {
    for (int fd = 0; fd <= 4; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int opened = open("/dev/null", O_RDWR);
        // At worst the descriptor stays closed, as it was.
        if (opened >= 0 && opened != fd) {
            (void)dup2(opened, fd);
            (void)close(opened);
        }
    }
}

int Run(int argc, char* argv[]);

}  // namespace
}  // namespace rasterfilter

int main(int argc, char* argv[]) {
    using namespace rasterfilter;
    OpenStandardDescriptors();
    // No exception leaves the filter: a memory shortage is a failed job.
    try {
        return Run(argc, argv);
    } catch (const std::bad_alloc&) {
        QVPrintErrorMessage("Insufficient memory!\n");
        // The machine still hears the job end; the job has failed whatever these give.
        const FunctionTable& table = gFilter.job.fun_table;
        if (gFilter.loop.jobBegun && table.EndJob != nullptr) (void)table.EndJob();
        (void)FlushOut();
    } catch (...) {
        fputs("ERROR: Unexpected failure.\n", stderr);
    }
    return 1;
}

namespace rasterfilter {
namespace {

int Run(int argc, char* argv[]) {
    setbuf(stderr, nullptr);
    // A closed output must be a failed write, not a death by signal.
    signal(SIGPIPE, SIG_IGN);
    setupLanguage();

    if (argc != 6 && argc != 7) {
        QVPrintErrorMessage("Need arguments: job-id user title copies options [file]\n");
        return 1;
    }
    gFilter.job.gLoginUserName.assign(argv[2], strnlen(argv[2], 80));
    gFilter.job.gLogJobName.assign(argv[3], strnlen(argv[3], 80));

    int fd = 0;
    if (argc == 7) {
        fd = open(argv[6], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "ERROR: Unable to open raster file - %s\n", strerror(errno));
            sleep(1);
            return 1;
        }
    }

    cups_raster_t* raster = OpenRasterStream(fd);
    if (raster == nullptr) {
        QVPrintErrorMessage("Opening raster file failed!\n");
        if (fd != 0) close(fd);
        return 1;
    }

    const char* ppdPath = getenv("PPD");
    ppd_file_t* ppd = ppdPath != nullptr ? ppdOpenFile(ppdPath) : nullptr;
    if (ppd == nullptr) {
        QVPrintErrorMessage("Open PPD file Failed!\n");
        cupsRasterClose(raster);
        if (fd != 0) close(fd);
        return 1;
    }

    sortPaperResult(ppd);
    gFilter.job.lutfolderpath = BuildLutFolderPath(ppd);

    ParseOptions(argv[5]);
    SetThisPPD(ppd);
    int result = SendRasterDoc(raster, ppd);
    FreeOptions();
    ppdClose(ppd);
    cupsRasterClose(raster);
    if (fd != 0) close(fd);
    return result == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rasterfilter
