#pragma once
// Loopback web servers for the tests of the clients that download or post:
// a small HTTP/1.1 server of the test's own on 127.0.0.1 (a thread per
// connection) that records every request, body included, and can hold an
// answer back until told or stall a body until the client goes; and socat
// in front of one for HTTPS, with a self-signed certificate that openssl
// makes at test time. socat is stopped by its process id.

#include "qvtest/TempDir.h"

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct HttpRequest {
    int number = 0;  // in order of arrival, from 0
    std::string method, path, head, body;
    // The value of header `name` ("" when absent).
    std::string header(const std::string& name) const;
};

struct HttpAnswer {
    std::string status = "200 OK";
    std::string body;
    std::string headers;  // further lines, each ending in CRLF
    bool hold = false;    // sent once release() is called
    // Headers and the first `stallBytes` of the body, then nothing until the
    // client closes the connection.
    bool stall = false;
    std::size_t stallBytes = 1000;
};

class HttpServer {
public:
    using Handler = std::function<HttpAnswer(const HttpRequest&)>;
    explicit HttpServer(Handler handler);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + hostPort() + path; }
    std::vector<HttpRequest> requests() const;
    // Answers sent whole.
    int answered() const { return answered_.load(); }
    // Stalled answers whose client closed the connection.
    int abandoned() const { return abandoned_.load(); }
    // Answers that were held back.
    int held() const { return held_.load(); }
    // Sends every held answer, and any later one at once.
    void release();

private:
    void acceptLoop();
    void serve(int connection);

    Handler handler_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> held_{0}, answered_{0}, abandoned_{0};
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<HttpRequest> requests_;
    std::vector<std::thread> connections_;
};

// HTTPS in front of a plain server: socat ends TLS with a certificate for
// 127.0.0.1 that no authority signed.
class TlsFront {
public:
    explicit TlsFront(const HttpServer& plain);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // False when openssl could not make the certificate or socat not listen.
    bool ok() const { return pid_ > 0; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "https://" + hostPort() + path; }
    // The certificate, for a client told to trust it.
    const std::string& certificate() const { return cert_; }

private:
    void stop();

    TempDir dir_;
    std::string cert_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace qvtest
