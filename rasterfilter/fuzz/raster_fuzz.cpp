// libFuzzer target: a raster stream with job options and a PPD through the
// whole job loop (SendRasterDoc) in process. Input: one byte choosing the
// queue's PPD, the job options up to the first newline, then the raster.
// Pages whose bands would take more than a few megabytes, or more than a few
// copies, are left out: the filter bounds them (tests cover that) and they
// would only slow the search down.
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "filterstate.h"
#include "qvtest/PpdBuilder.h"

using namespace rasterfilter;

namespace {

// Open for the whole run (a plain array: nothing destroys it before the leak check).
ppd_file_t* gPpds[3];
// Where every job's stream goes.
FILE* gSink = nullptr;

ppd_file_t* OpenPpd(const std::string& dir, const std::string& name, const qvtest::PpdBuilder& builder) {
    std::string path = dir + "/" + name;
    if (!builder.writeTo(path)) return nullptr;
    return ppdOpenFile(path.c_str());
}

constexpr uint64_t kMaxFuzzBand = 8u << 20;
constexpr unsigned kMaxFuzzCopies = 4;
constexpr int kMaxFuzzPages = 8;

// What the job would cost, read with libcups alone.
bool Affordable(int fd) {
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    if (ras == nullptr) return true;
    cups_page_header2_t h;
    bool ok = true;
    std::vector<unsigned char> row;
    for (int pages = 0; ok && cupsRasterReadHeader2(ras, &h); ++pages) {
        uint64_t bytes = uint64_t(h.cupsBytesPerLine) * h.cupsHeight;
        if (pages >= kMaxFuzzPages || bytes > kMaxFuzzBand || h.NumCopies > kMaxFuzzCopies ||
            h.cupsBytesPerLine > (1u << 20)) {
            ok = false;
            break;
        }
        row.resize(h.cupsBytesPerLine);
        for (unsigned y = 0; y < h.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, row.data(), h.cupsBytesPerLine) == 0) break;
        }
    }
    cupsRasterClose(ras);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // libcups itself allocates a header's cupsBytesPerLine (up to 4 GB) when it
    // reads the header, before the filter can refuse the page. The memory is
    // never touched, so resident memory stays bounded (-rss_limit_mb still
    // holds); only libFuzzer's malloc limit is raised past it. The flags are
    // read after this function returns.
    static std::vector<char*> args(*argv, *argv + *argc);
    static char mallocLimit[] = "-malloc_limit_mb=8192";
    args.insert(args.begin() + 1, mallocLimit);
    args.push_back(nullptr);
    *argv = args.data();
    *argc = static_cast<int>(args.size()) - 1;
    // The queue's files live in the run's folder: libFuzzer ends without exit
    // handlers, so nothing would remove a folder elsewhere.
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd) == nullptr) abort();
    const std::string folder = std::string(cwd) + "/raster-fuzz-files";
    mkdir(folder.c_str(), 0700);
    const char* dir = folder.c_str();
    setenv("TMPDIR", dir, 1);
    setenv("QV_LIBRARY_ROOT", dir, 1);
    unsetenv("SOFTWARE");  // no status monitoring: no channels to wait on
    qvtest::PpdBuilder mono;
    mono.modelNumber(9)
        .pageSize("A4", 595, 842)
        .pageSize("Letter", 612, 792)
        .pageSize("EnvDL", 312, 624)
        .pickOne("QVResolution", {"600dpi", "1200dpiFullSpeed", "300dpi"}, "600dpi")
        .pickOne("QVSkipBlank", {"OFF", "ON"}, "OFF")
        .pickOne("QVDensityAdjustment", {"Default"}, "Default")
        .customOption("QVDensityAdjustment", {{"Density", 1, "int", -6, 6}})
        .pickOne("QVSleepTime", {"Default"}, "Default")
        .customOption("QVSleepTime", {{"Time", 1, "int", 1, 60}})
        .attribute("QVSecureCode", "Latin");
    qvtest::PpdBuilder duplex;
    duplex.modelNumber(10)
        .pageSize("A4", 595, 842)
        .pageSize("Letter", 612, 792)
        .pickOne("QVSkipBlank", {"OFF", "ON"}, "OFF");
    qvtest::PpdBuilder fax;
    fax.modelNumber(10)
        .colorSpace("RGB")
        .iconPath("/Library/Printers/QVInk/Icons/a.icns")
        .pickOne("QVOutput", {"Printer", "Facsimile"}, "Printer")
        .pageSize("Letter", 612, 792)
        .pageSize("QvA3", 842, 1191);
    gPpds[0] = OpenPpd(dir, "mono.ppd", mono);
    gPpds[1] = OpenPpd(dir, "duplex.ppd", duplex);
    gPpds[2] = OpenPpd(dir, "fax.ppd", fax);
    for (ppd_file_t* ppd : gPpds) {
        if (ppd == nullptr) abort();
    }
    gSink = fopen("/dev/null", "w");
    if (gSink == nullptr) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    ppd_file_t* ppd = gPpds[data[0] % 3];
    const uint8_t* rest = data + 1;
    size_t left = size - 1;
    const uint8_t* newline = static_cast<const uint8_t*>(memchr(rest, '\n', left < 1024 ? left : 1024));
    std::string opts;
    if (newline != nullptr) {
        opts.assign(reinterpret_cast<const char*>(rest), size_t(newline - rest));
        left -= size_t(newline - rest) + 1;
        rest = newline + 1;
    }
    int fd = memfd_create("raster", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (write(fd, rest, left) != ssize_t(left)) {
        close(fd);
        return 0;
    }
    lseek(fd, 0, SEEK_SET);
    bool affordable = Affordable(fd);
    lseek(fd, 0, SEEK_SET);
    if (affordable) {
        gFilter = FilterState{};
        gFilter.output.sink = gSink;
        sortPaperResult(ppd);
        gFilter.job.lutfolderpath = BuildLutFolderPath(ppd);
        gFilter.job.gLoginUserName = "fuzz";
        gFilter.job.gLogJobName = "job";
        cups_raster_t* raster = OpenRasterStream(fd);
        if (raster != nullptr) {
            ParseOptions(opts.c_str());
            SetThisPPD(ppd);
            SendRasterDoc(raster, ppd);
            FreeOptions();
            cupsRasterClose(raster);
        }
        clearerr(gSink);
    }
    close(fd);
    return 0;
}
