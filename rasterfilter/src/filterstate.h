// The filter's state, all in one place: what one job keeps between two calls
// (FilterState) and the little that lasts as long as the process
// (ProcessState). A filter process runs one job; tests and the fuzz targets
// run many in one process and start each from `gFilter = FilterState{}`.
#pragma once

#include <csignal>

#include "fax.h"
#include "halftone.h"
#include "job.h"
#include "output.h"
#include "pagecontrol.h"
#include "rows.h"
#include "status.h"

namespace rasterfilter {

struct FilterState {
    JobState job;            // names, options, PPD, model and output operations
    OutputState output;      // the stream writer
    LoopState loop;          // the band buffer, the raster and how far the job got
    RowState rows;           // the block buffer and the page's row compression
    PaperState paper;        // the PPD's paper table and the page's left margin
    HeldPages held;          // pages held back for later and the filter's own copies
    PageStore store;         // the temporary file of the held pages
    HalftoneState halftone;  // the job's threshold matrix
    FaxState fax;            // the fax width
    StatusState status;      // device monitoring
};

struct ProcessState {
    int signalPipe[2] = {-1, -1};  // the termination handler's self-pipe: it wakes every wait
    int timerFd = -1;              // the status poll timer (a timerfd), made when monitoring first starts
    bool avx2Allowed = true;       // tests turn the AVX2 routines off to check the others
};

// The job this process runs: every operation of the filter reads this one.
extern FilterState gFilter;
// Descriptors made once per process; a fresh job keeps them.
extern ProcessState gProcess;
// Set by the termination handler; a handler may only write a volatile sig_atomic_t.
extern volatile sig_atomic_t gCancelRequested;

}  // namespace rasterfilter
