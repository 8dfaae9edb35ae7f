// The one job of the process and what outlives it.
#include "filterstate.h"

namespace rasterfilter {

FilterState gFilter;
ProcessState gProcess;
volatile sig_atomic_t gCancelRequested = 0;

}  // namespace rasterfilter
