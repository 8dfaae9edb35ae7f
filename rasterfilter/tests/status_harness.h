// Plays the print system's part for the filter's status monitoring: starts the
// filter with a back-channel pipe on descriptor 3 and one end of a socket pair
// on descriptor 4, answers side-channel requests from a script (bidirectional
// capability, SNMP get), writes back-channel replies in step with the
// filter's reads, and records the status lines in order with their times.
#pragma once

#include <cups/sidechannel.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace statustest {

using Clock = std::chrono::steady_clock;

struct SnmpAnswer {
    enum Kind {
        Value,      // "oid\0value", the object identifier with a leading dot as the socket backend sends it
        Missing,    // status OK, no data: the machine has no such object
        Error,      // a side-channel error status
        Silent,     // no answer at all
        OtherFirst  // first an answer for `other`, then the value
    } kind = Missing;
    std::string value;
    std::string other;
    std::string otherValue;
};

inline SnmpAnswer Answer(std::string value) { return {SnmpAnswer::Value, std::move(value), {}, {}}; }
inline SnmpAnswer NoObject() { return {SnmpAnswer::Missing, {}, {}, {}}; }

struct Line {
    std::string text;
    Clock::time_point at;
};

struct Peer;

struct StatusRun {
    std::string out;                // the job stream
    std::vector<Line> err;          // standard error, line by line
    std::vector<std::string> snmp;  // object identifiers asked for, in order
    int bidiRequests = 0;
    int backReads = 0;  // the filter's back-channel reads seen so far
    int exitStatus = -1;
    int signal = 0;
    bool timedOut = false;
    pid_t pid = -1;
    double cpuSeconds = 0;  // the filter's user and system time
    // Bytes waiting in the job-stream pipe when the first SNMP get arrived.
    int unreadAtFirstSnmp = -1;

    // The lines the print system acts on, in order.
    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        for (const Line& l : err) {
            if (l.text.rfind("STATE: ", 0) == 0 || l.text.rfind("INFO: ", 0) == 0 || l.text.rfind("ATTR: ", 0) == 0) {
                lines.push_back(l.text);
            }
        }
        return lines;
    }
    int Count(const std::string& line) const {
        int n = 0;
        for (const Line& l : err) n += l.text == line;
        return n;
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }
    int CountSnmp(const std::string& oid) const {
        int n = 0;
        for (const std::string& o : snmp) n += o == oid;
        return n;
    }
    std::optional<Clock::time_point> FirstAt(const std::string& line) const {
        for (const Line& l : err) {
            if (l.text == line) return l.at;
        }
        return std::nullopt;
    }
    std::string AllErr() const {
        std::string all;
        for (const Line& l : err) all += l.text + "\n";
        return all;
    }
};

struct Peer {
    std::string program;
    std::vector<std::string> argv;
    std::string stdinPath;
    std::vector<std::pair<std::string, std::string>> env;
    std::chrono::milliseconds timeLimit{30000};

    // Side channel. nullopt: the request is answered "not implemented".
    std::optional<char> bidi = CUPS_SC_BIDI_SUPPORTED;
    // The answer to the n-th get (from 0) of an object identifier.
    std::function<SnmpAnswer(const std::string& oid, int n)> snmp;

    // Back channel: reply 0 is there before the first read, reply i is written
    // once the filter has reported its i-th read.
    std::vector<std::string> back;
    // Close the back channel once the replies have run out.
    bool closeBack = false;
    // Start the filter with no descriptor 3 at all.
    bool noBackChannel = false;

    // Return false to stop reading the job stream for now (the pipe fills and
    // the filter's writes block).
    std::function<bool(const StatusRun&)> readOut;
    // Called after every line of standard error: a test may signal the filter.
    std::function<void(StatusRun&, const std::string& line)> onLine;

    StatusRun Run() const;
};

namespace detail {

inline int High(int fd) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 20);
    close(fd);
    return moved;
}

inline bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

inline std::string Frame(cups_sc_command_t command, cups_sc_status_t status, const std::string& data) {
    std::string frame;
    frame += static_cast<char>(command);
    frame += static_cast<char>(status);
    frame += static_cast<char>((data.size() >> 8) & 255);
    frame += static_cast<char>(data.size() & 255);
    return frame + data;
}

}  // namespace detail

inline StatusRun Peer::Run() const {
    StatusRun run;
    int outPipe[2], errPipe[2], backPipe[2], side[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0 || pipe(backPipe) != 0 ||
        socketpair(AF_LOCAL, SOCK_STREAM, 0, side) != 0) {
        return run;
    }
    for (int* fd :
         {&outPipe[0], &outPipe[1], &errPipe[0], &errPipe[1], &backPipe[0], &backPipe[1], &side[0], &side[1]}) {
        *fd = detail::High(*fd);
    }
    int in = open(stdinPath.empty() ? "/dev/null" : stdinPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (in >= 0) in = detail::High(in);

    std::vector<std::string> args = argv.empty() ? std::vector<std::string>{program} : argv;
    std::vector<char*> cargs;
    for (std::string& a : args) cargs.push_back(a.data());
    cargs.push_back(nullptr);

    pid_t pid = fork();
    if (pid == 0) {
        dup2(in, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        if (noBackChannel) {
            close(3);
        } else {
            dup2(backPipe[0], 3);
        }
        dup2(side[1], 4);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        execv(program.c_str(), cargs.data());
        _exit(127);
    }
    run.pid = pid;
    close(in);
    close(outPipe[1]);
    close(errPipe[1]);
    close(backPipe[0]);
    close(side[1]);
    int backFd = backPipe[1];
    fcntl(backFd, F_SETFL, O_NONBLOCK);
    signal(SIGPIPE, SIG_IGN);

    size_t nextBack = 0;
    auto writeBack = [&] {
        if (backFd < 0) return;
        if (nextBack < back.size()) {
            detail::WriteAll(backFd, back[nextBack]);
            ++nextBack;
        }
        if (nextBack >= back.size() && closeBack) {
            close(backFd);
            backFd = -1;
        }
    };
    writeBack();

    std::map<std::string, int> asked;
    std::string errBuffer, sideBuffer;
    bool outOpen = true, errOpen = true, sideOpen = true;
    const auto deadline = Clock::now() + timeLimit;
    while (outOpen || errOpen) {
        if (Clock::now() >= deadline) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        bool reading = !readOut || readOut(run);
        pollfd fds[3] = {{reading && outOpen ? outPipe[0] : -1, POLLIN, 0},
                         {errOpen ? errPipe[0] : -1, POLLIN, 0},
                         {sideOpen ? side[0] : -1, POLLIN, 0}};
        int ready = poll(fds, 3, 20);
        if (ready < 0 && errno != EINTR) break;
        char buffer[65536];
        if (fds[0].revents) {
            ssize_t n = read(outPipe[0], buffer, sizeof buffer);
            if (n <= 0) {
                outOpen = false;
            } else {
                run.out.append(buffer, static_cast<size_t>(n));
            }
        }
        if (fds[1].revents) {
            ssize_t n = read(errPipe[0], buffer, sizeof buffer);
            if (n <= 0) {
                errOpen = false;
            } else {
                errBuffer.append(buffer, static_cast<size_t>(n));
                size_t end;
                while ((end = errBuffer.find('\n')) != std::string::npos) {
                    std::string line = errBuffer.substr(0, end);
                    errBuffer.erase(0, end + 1);
                    run.err.push_back({line, Clock::now()});
                    if (line.find("cupsBackChannelRead") != std::string::npos) {
                        ++run.backReads;
                        writeBack();
                    }
                    if (onLine) onLine(run, line);
                }
            }
        }
        if (fds[2].revents) {
            ssize_t n = read(side[0], buffer, sizeof buffer);
            if (n <= 0) {
                sideOpen = false;
            } else {
                sideBuffer.append(buffer, static_cast<size_t>(n));
            }
            while (sideBuffer.size() >= 4) {
                size_t length =
                    (static_cast<unsigned char>(sideBuffer[2]) << 8) | static_cast<unsigned char>(sideBuffer[3]);
                if (sideBuffer.size() < 4 + length) break;
                auto command = static_cast<cups_sc_command_t>(static_cast<unsigned char>(sideBuffer[0]));
                std::string data = sideBuffer.substr(4, length);
                sideBuffer.erase(0, 4 + length);
                std::string reply;
                if (command == CUPS_SC_CMD_GET_BIDI) {
                    ++run.bidiRequests;
                    reply = bidi ? detail::Frame(command, CUPS_SC_STATUS_OK, std::string(1, *bidi))
                                 : detail::Frame(command, CUPS_SC_STATUS_NOT_IMPLEMENTED, "");
                } else if (command == CUPS_SC_CMD_SNMP_GET) {
                    std::string oid(data.c_str());
                    if (run.snmp.empty()) ioctl(outPipe[0], FIONREAD, &run.unreadAtFirstSnmp);
                    run.snmp.push_back(oid);
                    SnmpAnswer a = snmp ? snmp(oid, asked[oid]++) : NoObject();
                    auto value = [&](const std::string& o, const std::string& v) {
                        return detail::Frame(command, CUPS_SC_STATUS_OK, "." + o + std::string(1, '\0') + v);
                    };
                    switch (a.kind) {
                    case SnmpAnswer::Value: reply = value(oid, a.value); break;
                    case SnmpAnswer::Missing: reply = detail::Frame(command, CUPS_SC_STATUS_OK, ""); break;
                    case SnmpAnswer::Error: reply = detail::Frame(command, CUPS_SC_STATUS_IO_ERROR, ""); break;
                    case SnmpAnswer::Silent: break;
                    case SnmpAnswer::OtherFirst:
                        // Two messages: the filter reads them one by one.
                        detail::WriteAll(side[0], value(a.other, a.otherValue));
                        usleep(20000);
                        reply = value(oid, a.value);
                        break;
                    }
                } else {
                    reply = detail::Frame(command, CUPS_SC_STATUS_NOT_IMPLEMENTED, "");
                }
                if (!reply.empty()) detail::WriteAll(side[0], reply);
            }
        }
    }
    if (!errBuffer.empty()) run.err.push_back({errBuffer, Clock::now()});
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.cpuSeconds =
        usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    close(outPipe[0]);
    close(errPipe[0]);
    if (backFd >= 0) close(backFd);
    close(side[0]);
    return run;
}

}  // namespace statustest
