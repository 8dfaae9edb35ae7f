// Device status monitoring. The machine is not asked yet: the mode is "none",
// and the end of the job still clears the queue's state reasons.
#include "rasterfilter.h"

int gGetStatusMode = 0;
int gStatus = 0;

int BeginBackChannel() { return 0; }
void EndBackChannel(int) { fputs("STATE: \n", stderr); }
void StartStatusTimer() {}
void StopStatusTimer() {}
void PollDeviceStatus() {}
