#pragma once
// Loopback servers for the notice client's tests: a small HTTP/1.1 server
// of the test's own that records every request (body included) and can hold
// an answer back until told, and socat in front of it for HTTPS with a
// self-signed certificate made by openssl at test time.

#include "qv/Process.h"
#include "qvtest/TempDir.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fwtest {

struct Request {
    std::string method, path, head, body;
    std::string header(const std::string& name) const {
        const std::string key = "\r\n" + name + ": ";
        const auto at = head.find(key);
        if (at == std::string::npos) return {};
        const auto start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

struct Answer {
    std::string status = "200 OK";
    std::string body;
    std::string headers;  // further lines, each ending in CRLF
    bool hold = false;    // sent once release() is called
};

inline bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

class HttpServer {
public:
    using Handler = std::function<Answer(const Request&)>;
    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HttpServer() {
        release();
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : connections_) t.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + hostPort() + path; }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    int held() const { return held_.load(); }

private:
    void acceptLoop() {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        std::string data;
        char buf[8192];
        while (data.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            data.append(buf, static_cast<std::size_t>(n));
        }
        Request r;
        const auto end = data.find("\r\n\r\n");
        if (end == std::string::npos) {
            ::close(c);
            return;
        }
        r.head = data.substr(0, end + 2);
        r.method = r.head.substr(0, r.head.find(' '));
        const auto p = r.head.find(' ') + 1;
        r.path = r.head.substr(p, r.head.find(' ', p) - p);
        r.body = data.substr(end + 4);
        const std::string length = r.header("Content-Length");
        const std::size_t want = length.empty() ? 0 : std::stoul(length);
        while (r.body.size() < want) {
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            r.body.append(buf, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(r);
        }
        const Answer a = handler_(r);
        if (a.hold) {
            ++held_;
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return released_; });
        }
        const std::string out = "HTTP/1.1 " + a.status + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                                "\r\nContent-Type: text/xml\r\n" + a.headers + "Connection: close\r\n\r\n" + a.body;
        sendAll(c, out);
        ::close(c);
    }

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> held_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<Request> requests_;
    std::vector<std::thread> connections_;
};

// HTTPS in front of a plain server: socat terminates TLS with a certificate
// for 127.0.0.1 that no authority signed. Stopped by its process id.
class TlsFront {
public:
    explicit TlsFront(const HttpServer& plain) {
        cert_ = dir_.file("cert.pem");
        const std::string key = dir_.file("key.pem");
        auto made = qv::Process::run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                                      "-out", cert_, "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-days", "1"});
        if (!made.status.success()) return;
        // A free port: taken from a listener of ours, then released.
        {
            HttpServer probe([](const Request&) { return Answer{}; });
            port_ = probe.port();
        }
        auto started = qv::Process::spawn(
            {"socat", "-lf", dir_.file("socat.log"), "OPENSSL-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" +
                          cert_ + ",key=" + key,
             "TCP:127.0.0.1:" + std::to_string(plain.port())});
        if (!started.ok()) return;
        pid_ = started.pid;
        for (int i = 0; i < 500 && !accepting(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!accepting()) stop();
    }
    ~TlsFront() { stop(); }
    bool ok() const { return pid_ > 0; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + hostPort() + path; }
    const std::string& certificate() const { return cert_; }

private:
    void stop() {
        if (pid_ > 0) {
            // The children it forked per connection are not ours to reap:
            // signalled, they exit.
            const std::string id = std::to_string(pid_);
            std::ifstream children("/proc/" + id + "/task/" + id + "/children");
            for (pid_t child; children >> child;) ::kill(child, SIGTERM);
            ::kill(pid_, SIGTERM);
            qv::Process::wait(pid_);
            pid_ = -1;
        }
    }
    bool accepting() const {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port_);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    qvtest::TempDir dir_;
    std::string cert_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace fwtest
