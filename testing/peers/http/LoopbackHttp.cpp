#include "LoopbackHttp.h"

#include "qv/Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string_view>

namespace qvtest {

namespace {

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool accepting(std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
    const std::string key = "\r\n" + name + ": ";
    const auto at = head.find(key);
    if (at == std::string::npos) return {};
    const auto start = at + key.size();
    return head.substr(start, head.find("\r\n", start) - start);
}

HttpServer::HttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

HttpServer::~HttpServer() {
    release();
    stopping_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        for (auto& t : connections_) t.join();
    }
    if (fd_ >= 0) ::close(fd_);
}

std::vector<HttpRequest> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void HttpServer::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    cv_.notify_all();
}

void HttpServer::acceptLoop() {
    for (;;) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard lock(mutex_);
        connections_.emplace_back([this, c] { serve(c); });
    }
}

void HttpServer::serve(int c) {
    std::string data;
    char buf[8192];
    while (data.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        data.append(buf, static_cast<std::size_t>(n));
    }
    const auto end = data.find("\r\n\r\n");
    if (end == std::string::npos) {
        ::close(c);
        return;
    }
    HttpRequest r;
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
        r.number = static_cast<int>(requests_.size());
        requests_.push_back(r);
    }
    const HttpAnswer a = handler_(r);
    if (a.hold) {
        ++held_;
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return released_; });
    }
    const std::string head = "HTTP/1.1 " + a.status + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                             "\r\nContent-Type: application/octet-stream\r\n" + a.headers + "Connection: close\r\n\r\n";
    if (!a.stall) {
        if (sendAll(c, head) && sendAll(c, a.body)) ++answered_;
    } else {
        sendAll(c, head) && sendAll(c, std::string_view(a.body).substr(0, a.stallBytes));
        while (!stopping_) {
            pollfd w{c, POLLIN, 0};
            if (::poll(&w, 1, 20) > 0 && ::recv(c, buf, sizeof buf, 0) <= 0) {
                ++abandoned_;
                break;
            }
        }
    }
    ::close(c);
}

TlsFront::TlsFront(const HttpServer& plain) {
    cert_ = dir_.file("cert.pem");
    const std::string key = dir_.file("key.pem");
    const auto made = qv::Process::run(
        {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         key, "-out", cert_, "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-days", "1"});
    if (!made.status.success()) return;
    // A free port: taken from a listener of ours, then released.
    {
        HttpServer probe([](const HttpRequest&) { return HttpAnswer{}; });
        port_ = probe.port();
    }
    const auto started =
        qv::Process::spawn({"socat", "-lf", dir_.file("socat.log"),
                            "OPENSSL-LISTEN:" + std::to_string(port_) +
                                ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + cert_ + ",key=" + key,
                            "TCP:127.0.0.1:" + std::to_string(plain.port())});
    if (!started.ok()) return;
    pid_ = started.pid;
    for (int i = 0; i < 500 && !accepting(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!accepting(port_)) stop();
}

TlsFront::~TlsFront() { stop(); }

void TlsFront::stop() {
    if (pid_ <= 0) return;
    // The children it forked per connection are not ours to reap:
    // signalled, they exit.
    const std::string id = std::to_string(pid_);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    for (pid_t child; children >> child;) ::kill(child, SIGTERM);
    ::kill(pid_, SIGTERM);
    qv::Process::wait(pid_);
    pid_ = -1;
}

}  // namespace qvtest
