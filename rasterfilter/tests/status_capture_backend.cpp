// A capture backend for the status tests under a private cupsd, installed as
// the queue's "usb" backend: it keeps the job stream, tells the filter that
// the link is bidirectional, and plays a machine with its front cover open
// while DIR/jam exists (DIR from the device URI's "dir=" option), reporting
// "CODE=40021" on the back channel every 100 ms, then "CODE=10001" once.
#include <cups/backend.h>
#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char* argv[]) {
    if (argc == 1) {
        // Device discovery: nothing to offer.
        return 0;
    }
    const char* uri = getenv("DEVICE_URI");
    const char* dirOption = uri != nullptr ? strstr(uri, "dir=") : nullptr;
    if (dirOption == nullptr) {
        fputs("ERROR: no dir= in the device URI\n", stderr);
        return CUPS_BACKEND_FAILED;
    }
    std::string dir(dirOption + 4);
    std::string jam = dir + "/jam";
    FILE* out = fopen((dir + "/job.prn").c_str(), "wb");
    if (out == nullptr) {
        perror("ERROR: job.prn");
        return CUPS_BACKEND_FAILED;
    }
    int in = argc == 7 ? -1 : 0;
    if (argc == 7) in = open(argv[6], O_RDONLY);
    bool jammed = false, reportedClear = false, inputOpen = true;
    while (inputOpen) {
        pollfd fds[2] = {{in, POLLIN, 0}, {CUPS_SC_FD, POLLIN, 0}};
        int ready = poll(fds, 2, 100);
        if (ready < 0) break;
        if (fds[0].revents) {
            char buffer[65536];
            ssize_t n = read(in, buffer, sizeof buffer);
            if (n <= 0) {
                inputOpen = false;
            } else {
                fwrite(buffer, 1, static_cast<size_t>(n), out);
            }
        }
        if (fds[1].revents & POLLIN) {
            cups_sc_command_t command;
            cups_sc_status_t status;
            char data[2048];
            int length = sizeof data;
            if (cupsSideChannelRead(&command, &status, data, &length, 1.0) == 0) {
                if (command == CUPS_SC_CMD_GET_BIDI) {
                    char bidi = CUPS_SC_BIDI_SUPPORTED;
                    cupsSideChannelWrite(command, CUPS_SC_STATUS_OK, &bidi, 1, 1.0);
                } else {
                    cupsSideChannelWrite(command, CUPS_SC_STATUS_NOT_IMPLEMENTED, nullptr, 0, 1.0);
                }
            }
        }
        struct stat st;
        if (stat(jam.c_str(), &st) == 0) {
            jammed = true;
            cupsBackChannelWrite("CODE=40021\r\n", 12, 1.0);
        } else if (jammed && !reportedClear) {
            reportedClear = true;
            cupsBackChannelWrite("CODE=10001\r\n", 12, 1.0);
        }
    }
    fclose(out);
    return CUPS_BACKEND_OK;
}
