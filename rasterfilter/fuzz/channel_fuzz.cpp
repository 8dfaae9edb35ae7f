// libFuzzer target: the machine's replies over the back channel (job-language
// status lines) and the side channel (SNMP answers as the backend frames
// them), read by the filter from real descriptors 3 and 4 in process.
// Input: a flags byte (monitoring mode, panel-text encoding), two bytes of
// back-channel length, the back-channel bytes, then side-channel chunks, each
// a two-byte length and the bytes written as the answer to one request.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "filterstate.h"

using namespace rasterfilter;

namespace {

int gBackWrite = -1;  // the print system's end of descriptor 3
int gSidePeer = -1;   // the backend's end of descriptor 4

void Drain(int fd) {
    char buffer[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || read(fd, buffer, sizeof buffer) <= 0) return;
    }
}

// Answers each request read on the backend's end with the next chunk.
void Respond(const std::vector<std::vector<uint8_t>>* chunks, std::atomic<bool>* stop) {
    size_t next = 0;
    char request[4096];
    while (!stop->load()) {
        pollfd p{gSidePeer, POLLIN, 0};
        if (poll(&p, 1, 1) <= 0) continue;
        if (read(gSidePeer, request, sizeof request) <= 0) return;
        if (next < chunks->size()) {
            const auto& c = (*chunks)[next++];
            if (!c.empty() && write(gSidePeer, c.data(), c.size()) < 0) return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    int back[2], side[2];
    if (pipe(back) != 0 || socketpair(AF_LOCAL, SOCK_STREAM, 0, side) != 0) abort();
    if (dup2(back[0], 3) != 3 || dup2(side[0], 4) != 4) abort();
    close(back[0]);
    close(side[0]);
    gBackWrite = back[1];
    gSidePeer = side[1];
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    static const int kEncodings[] = {kEncodingNotKnown, kEncodingUTF8,   kEncodingCP1252, kEncodingShiftJIS,
                                     kEncodingCP1250,   kEncodingCP1251, kEncodingCP1254, kEncodingUnknown};
    gFilter = FilterState{};
    StatusState& status = gFilter.status;
    const uint8_t flags = data[0];
    status.gEncodingNum = kEncodings[flags & 7];
    status.gModelInfo.modelClass = (flags >> 3) & 3;
    status.gModelInfo.modelNumber = flags >> 5;
    size_t backLength = (size_t(data[1]) << 8) | data[2];
    const uint8_t* p = data + 3;
    size_t left = size - 3;
    if (backLength > left) backLength = left;
    std::vector<std::vector<uint8_t>> chunks;
    const uint8_t* side = p + backLength;
    size_t sideLeft = left - backLength;
    while (sideLeft >= 2) {
        size_t n = (size_t(side[0]) << 8) | side[1];
        side += 2;
        sideLeft -= 2;
        if (n > sideLeft) n = sideLeft;
        chunks.emplace_back(side, side + n);
        side += n;
        sideLeft -= n;
    }

    if (backLength > 0 && write(gBackWrite, p, backLength) != ssize_t(backLength)) return 0;
    status.gGetStatusMode = kStatusModeBackChannel;
    getBackChannelData(0.001);
    Drain(3);

    status.gGetStatusMode = kStatusModeSNMP;
    std::atomic<bool> stop{false};
    std::thread responder(Respond, &chunks, &stop);
    for (const char* oid : {kStatusID, kStatusMsgID, kSupplyLevelID}) getSideChannelSNMPData(oid, 0.002);
    stop = true;
    responder.join();
    Drain(4);
    Drain(gSidePeer);
    gFilter = FilterState{};
    return 0;
}
