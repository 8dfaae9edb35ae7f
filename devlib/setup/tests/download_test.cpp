// Downloads against loopback servers the tests start: a small HTTP server of
// the test's own (it can stall a response and see the client go), and
// openssl's s_server with a self-signed certificate for HTTPS.

#include "qv/Process.h"
#include "qv/RunLoop.h"
#include "qv/setup/QVLogController.h"
#include "qv/setup/QVURLDownload.h"
#include "qv/snmp/Log.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using qv::QVURLDownload;
using qv::Value;

namespace {

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return s;
}

bool sendAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// HTTP/1.1 on 127.0.0.1, a thread per connection. Each request is answered
// by the body for its number (from 0); a stalled request gets its headers
// and `stallBytes` of body, then waits until the client closes.
class HttpServer {
public:
    struct Answer {
        std::string body;
        bool stall = false;
        std::size_t stallBytes = 1000;
        std::string status = "200 OK";
        std::string headers;  // further header lines, each ending in CRLF
    };
    explicit HttpServer(std::function<Answer(int request)> answer) : answer_(std::move(answer)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 8) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }
    ~HttpServer() {
        stopping_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        std::lock_guard lock(mutex_);
        for (auto& t : connections_) t.join();
        ::close(fd_);
    }
    std::string url(const std::string& path = "/file") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int requests() const { return requests_.load(); }
    int answered() const { return answered_.load(); }
    // Stalled requests whose client closed the connection.
    int abandoned() const { return abandoned_.load(); }

private:
    void acceptLoop() {
        for (;;) {
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            std::lock_guard lock(mutex_);
            connections_.emplace_back([this, c] { serve(c); });
        }
    }
    void serve(int c) {
        std::string request;
        char buf[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            request.append(buf, static_cast<std::size_t>(n));
        }
        const Answer a = answer_(requests_++);
        const std::string head = "HTTP/1.1 " + a.status + "\r\nContent-Length: " + std::to_string(a.body.size()) +
                                 "\r\nContent-Type: application/octet-stream\r\n" + a.headers +
                                 "Connection: close\r\n\r\n";
        if (!a.stall) {
            sendAll(c, head) && sendAll(c, a.body);
            ++answered_;
        } else {
            sendAll(c, head) && sendAll(c, std::string_view(a.body).substr(0, a.stallBytes));
            while (!stopping_) {
                pollfd p{c, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    if (::recv(c, buf, sizeof buf, 0) <= 0) {
                        ++abandoned_;
                        break;
                    }
                }
            }
        }
        ::close(c);
    }

    std::function<Answer(int)> answer_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0}, answered_{0}, abandoned_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> connections_;
};

struct Recorder : qv::QVURLDownloadDelegate {
    std::vector<float> progress;
    std::vector<std::vector<std::uint8_t>> successes;
    std::vector<qv::QVURLError> failures;
    std::vector<bool> userStateNone;
    bool offMainThread = false;
    std::thread::id main = std::this_thread::get_id();

    void note() {
        if (std::this_thread::get_id() != main) offMainThread = true;
    }
    void didDownloadSuccess(const std::vector<std::uint8_t>& data, const Value& userState) override {
        note();
        successes.push_back(data);
        userStateNone.push_back(userState.isNone());
    }
    void downloadFailWithError(const qv::QVURLError& error) override {
        note();
        failures.push_back(error);
    }
    void updateProgress(float percent) override {
        note();
        progress.push_back(percent);
    }
    bool ended() const { return !successes.empty() || !failures.empty(); }
    std::size_t reports() const { return progress.size() + successes.size() + failures.size(); }
};

class DownloadTest : public ::testing::Test {
protected:
    bool runUntilEnded(Recorder& r, std::chrono::seconds limit = 30s) {
        return loop.runUntil([&] { return r.ended(); }, qv::Clock::system().now() + limit);
    }
    void runFor(std::chrono::milliseconds d) { loop.runUntil(qv::Clock::system().now() + d); }
    // Waits with the loop not running, so reports queue up.
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) std::this_thread::sleep_for(10ms);
        return done();
    }

    qv::PollRunLoop loop;
};

std::string bytesText(const std::vector<std::uint8_t>& d) { return std::string(d.begin(), d.end()); }

TEST_F(DownloadTest, TwiceTheAssumedSizeReportsProgressUpToTwoHundredOnTheMainThread) {
    const std::string body = pattern(2 * QVURLDownload::kAssumedTotalBytes);
    HttpServer server([&](int) { return HttpServer::Answer{body}; });
    Recorder r;
    auto d = QVURLDownload::initWithURLString(server.url(), loop);
    d->setDelegate(&r);
    // Reports come from the worker only by way of the loop.
    d->startDownloadWithuserState(Value("ignored"));
    ASSERT_TRUE(runUntilEnded(r));

    ASSERT_EQ(r.failures.size(), 0u) << r.failures[0].description;
    ASSERT_EQ(r.successes.size(), 1u);
    EXPECT_TRUE(bytesText(r.successes[0]) == body);
    EXPECT_EQ(r.userStateNone, std::vector<bool>{true});
    EXPECT_FALSE(r.offMainThread);
    EXPECT_EQ(d->totalBytes(), QVURLDownload::kAssumedTotalBytes);
    ASSERT_FALSE(r.progress.empty());
    EXPECT_FLOAT_EQ(r.progress.back(), 200.0f);
    for (std::size_t i = 1; i < r.progress.size(); ++i) EXPECT_LT(r.progress[i - 1], r.progress[i]);
    EXPECT_LT(r.progress.front(), 100.0f);
}

TEST_F(DownloadTest, SmallBodiesAndProgressAgainstTheAssumedSize) {
    struct Case {
        const char* what;
        std::size_t size;
        bool progress;
    };
    const std::vector<Case> cases = {{"empty", 0, false}, {"one byte", 1, true}, {"a little", 54000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string body = pattern(c.size);
        HttpServer server([&](int) { return HttpServer::Answer{body}; });
        Recorder r;
        QVURLDownload d(server.url(), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        ASSERT_EQ(r.successes.size(), 1u);
        EXPECT_EQ(bytesText(r.successes[0]), body);
        EXPECT_EQ(r.progress.empty(), !c.progress);
        if (c.progress) {
            EXPECT_FLOAT_EQ(r.progress.back(),
                            static_cast<float>(c.size) / static_cast<float>(QVURLDownload::kAssumedTotalBytes) * 100.0f);
        }
    }
}

TEST_F(DownloadTest, FailuresAreReportedOnceAndOnlyAsFailures) {
    // A port nothing listens on any more.
    std::string refused;
    {
        HttpServer gone([](int) { return HttpServer::Answer{}; });
        refused = gone.url();
    }
    std::vector<std::string> logged;
    QVSNMPSetLogSink([&](std::string_view l) { logged.emplace_back(l); });
    struct Case {
        const char* what;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"connection refused", refused},
        {"not a web address", std::string("file:///etc/hostname")},
        {"no URL", std::nullopt},
        {"malformed", std::string("http://[::1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        QVURLDownload d(c.url, loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        runFor(100ms);
        EXPECT_EQ(r.failures.size(), 1u);
        EXPECT_TRUE(r.successes.empty());
        EXPECT_TRUE(r.progress.empty());
        EXPECT_FALSE(r.offMainThread);
    }
    QVSNMPSetLogSink({});
    EXPECT_EQ(logged, std::vector<std::string>{"urlStr is nil"});
}

TEST_F(DownloadTest, CancelStopsTheTransferAndNoReportFollows) {
    HttpServer server([](int) { return HttpServer::Answer{pattern(100000), true}; });
    Recorder r;
    QVURLDownload d(server.url(), loop);
    d.setDelegate(&r);
    d.startDownloadWithuserState();
    ASSERT_TRUE(loop.runUntil([&] { return !r.progress.empty(); }, qv::Clock::system().now() + 10s));
    // More may be queued already; none of it is delivered.
    d.cacelDownload();
    const std::size_t before = r.reports();
    runFor(300ms);
    EXPECT_EQ(r.reports(), before);
    EXPECT_FALSE(r.ended());
    EXPECT_TRUE(waitFor([&] { return server.abandoned() == 1; }));
}

TEST_F(DownloadTest, RestartCancelsTheEarlierTransfer) {
    const std::string second = pattern(3000);
    HttpServer server([&](int n) { return n == 0 ? HttpServer::Answer{pattern(100000), true} : HttpServer::Answer{second}; });
    Recorder r;
    QVURLDownload d(server.url(), loop);
    d.setDelegate(&r);
    d.startDownloadWithuserState();
    ASSERT_TRUE(loop.runUntil([&] { return !r.progress.empty(); }, qv::Clock::system().now() + 10s));
    r.progress.clear();
    d.startDownloadWithuserState();
    ASSERT_TRUE(runUntilEnded(r));
    runFor(200ms);
    ASSERT_EQ(r.successes.size(), 1u);
    EXPECT_EQ(bytesText(r.successes[0]), second);  // nothing of the first transfer mixed in
    EXPECT_TRUE(r.failures.empty());
    EXPECT_TRUE(waitFor([&] { return server.abandoned() == 1; }));
    EXPECT_EQ(server.requests(), 2);
}

TEST_F(DownloadTest, NoReportReachesAnOwnerThatIsGone) {
    const std::string body = pattern(20000);
    HttpServer server([&](int) { return HttpServer::Answer{body}; });

    // The delegate cleared while its reports wait in the loop.
    {
        Recorder r;
        QVURLDownload d(server.url(), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(waitFor([&] { return server.answered() == 1; }));
        std::this_thread::sleep_for(200ms);  // the worker queues its last report
        d.setDelegate(nullptr);
        runFor(200ms);
        EXPECT_EQ(r.reports(), 0u);
        EXPECT_EQ(bytesText(d.receiveData()), body);  // the transfer itself went on
    }
    // The download object gone with reports queued.
    {
        Recorder r;
        auto d = QVURLDownload::initWithURLString(server.url(), loop);
        d->setDelegate(&r);
        d->startDownloadWithuserState();
        ASSERT_TRUE(waitFor([&] { return server.answered() == 2; }));
        d.reset();
        runFor(200ms);
        EXPECT_EQ(r.reports(), 0u);
    }
}

TEST_F(DownloadTest, AnswersOtherThanSuccessFailWithTheirStatusAndNoData) {
    struct Case {
        const char* what;
        std::vector<HttpServer::Answer> answers;  // by request number
        long status;                              // 0: a success
    };
    const std::string page = "<html><body>Not here</body></html>";
    const std::vector<Case> cases = {
        {"not found, with an error page", {{page, false, 0, "404 Not Found"}}, 404},
        {"server error without a body", {{"", false, 0, "500 Internal Server Error"}}, 500},
        {"forbidden", {{page, false, 0, "403 Forbidden"}}, 403},
        {"a redirect to a missing file",
         {{"", false, 0, "302 Found", "Location: /gone\r\n"}, {page, false, 0, "404 Not Found"}},
         404},
        {"a redirect with nowhere to go", {{"choose one", false, 0, "300 Multiple Choices"}}, 300},
        {"a redirect to the file", {{"", false, 0, "301 Moved Permanently", "Location: /moved\r\n"}, {"the file"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](int n) { return c.answers.at(static_cast<std::size_t>(n)); });
        Recorder r;
        QVURLDownload d(server.url(), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        runFor(50ms);
        EXPECT_EQ(server.requests(), static_cast<int>(c.answers.size()));
        if (c.status == 0) {
            ASSERT_EQ(r.successes.size(), 1u);
            EXPECT_EQ(bytesText(r.successes[0]), c.answers.back().body);
            continue;
        }
        EXPECT_TRUE(r.successes.empty());
        EXPECT_TRUE(r.progress.empty());
        EXPECT_TRUE(d.receiveData().empty());
        ASSERT_EQ(r.failures.size(), 1u);
        EXPECT_EQ(r.failures[0].httpStatus, c.status) << r.failures[0].description;
        EXPECT_NE(r.failures[0].description.find(std::to_string(c.status)), std::string::npos);
    }
}

// openssl's s_server on loopback with a self-signed certificate for
// 127.0.0.1; with -HTTP it answers each path with the file of that name in
// its folder, which holds the whole HTTP response.
class TlsServer {
public:
    // Skips (ok() false) when openssl cannot make a certificate.
    explicit TlsServer(const std::vector<std::pair<std::string, std::string>>& files = {}) {
        cert_ = (dir_.path() / "cert.pem").string();
        const auto key = (dir_.path() / "key.pem").string();
        auto made = qv::Process::run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                      "-out", cert_, "-subj", "/CN=127.0.0.1", "-addext",
                                      "subjectAltName=IP:127.0.0.1", "-days", "1"});
        if (!made.status.success()) return;
        for (const auto& [name, response] : files) std::ofstream(dir_.path() / name, std::ios::binary) << response;
        // A free port: taken from a server of ours, then released.
        {
            HttpServer probe([](int) { return HttpServer::Answer{}; });
            const std::string u = probe.url("");
            port_ = u.substr(u.rfind(':') + 1);
        }
        std::vector<std::string> argv = {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + port_,
                                         "-cert",   cert_,       "-key",   key};
        argv.push_back(files.empty() ? "-www" : "-HTTP");
        // s_server serves the files of its working folder.
        const auto here = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
        auto started = qv::Process::spawn(argv);
        std::filesystem::current_path(here);
        if (!started.ok()) return;
        pid_ = started.pid;
        for (int i = 0; i < 1000 && !accepting(); ++i) std::this_thread::sleep_for(10ms);
    }
    ~TlsServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            qv::Process::wait(pid_);
        }
    }
    bool ok() const { return pid_ > 0; }
    std::string url(const std::string& path) const { return "https://127.0.0.1:" + port_ + path; }
    const std::string& certificate() const { return cert_; }

private:
    bool accepting() const {
        int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(std::stoi(port_)));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    qvtest::TempFolder dir_;
    std::string cert_, port_;
    pid_t pid_ = -1;
};

// HTTPS: a server whose certificate no authority signed is refused.
TEST_F(DownloadTest, HttpsVerifiesTheServerCertificate) {
    TlsServer server;
    if (!server.ok()) GTEST_SKIP() << "openssl cannot make a certificate or serve";

    Recorder r;
    QVURLDownload d(server.url("/"), loop);
    d.setDelegate(&r);
    d.startDownloadWithuserState();
    ASSERT_TRUE(runUntilEnded(r));
    ASSERT_EQ(r.failures.size(), 1u);
    EXPECT_TRUE(r.successes.empty());
    EXPECT_TRUE(r.progress.empty());
    EXPECT_EQ(r.failures[0].code, 60) << r.failures[0].description;  // the peer's certificate failed verification
}

// A secure download follows redirects to secure addresses only: the plain
// server is never asked.
TEST_F(DownloadTest, HttpsIsNeverRedirectedToPlainHttp) {
    HttpServer plain([](int) { return HttpServer::Answer{"sent in the clear"}; });
    const std::string body = "the secure file";
    auto response = [](const std::string& status, const std::string& headers, const std::string& b) {
        return "HTTP/1.0 " + status + "\r\nContent-Length: " + std::to_string(b.size()) + "\r\n" + headers +
               "\r\n" + b;
    };
    TlsServer server({{"file", response("200 OK", "", body)},
                      {"to-plain", response("302 Found", "Location: " + plain.url() + "\r\n", "")},
                      {"to-secure", response("302 Found", "Location: /file\r\n", "")}});
    if (!server.ok()) GTEST_SKIP() << "openssl cannot make a certificate or serve";
    QVURLDownload::setTrustedCertificatesForTesting(server.certificate());
    struct Trust {
        ~Trust() { QVURLDownload::setTrustedCertificatesForTesting(std::nullopt); }
    } trust;

    struct Case {
        const char* path;
        bool succeeds;
    };
    for (const Case& c : {Case{"/file", true}, Case{"/to-secure", true}, Case{"/to-plain", false}}) {
        SCOPED_TRACE(c.path);
        Recorder r;
        QVURLDownload d(server.url(c.path), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        if (c.succeeds) {
            ASSERT_EQ(r.successes.size(), 1u) << (r.failures.empty() ? "" : r.failures[0].description);
            EXPECT_EQ(bytesText(r.successes[0]), body);
        } else {
            EXPECT_TRUE(r.successes.empty());
            ASSERT_EQ(r.failures.size(), 1u);
            EXPECT_TRUE(d.receiveData().empty());
        }
    }
    EXPECT_EQ(plain.requests(), 0);
}

// ---- usage logging

TEST(LogControllerTest, UsageEventsChangeNothingAndLeaveNoFile) {
    qvtest::TempFolder home, caches, config, library;
    qvtest::ScopedEnv h{"HOME", home.path().string()}, c{"XDG_CACHE_HOME", caches.path().string()},
        g{"XDG_CONFIG_HOME", config.path().string()}, l{"QV_LIBRARY_ROOT", library.path().string()};

    qv::QVLogController& log = qv::QVLogController::sharedController();
    EXPECT_EQ(&log, &qv::QVLogController::sharedController());
    EXPECT_EQ(log.trackingInterval(), 120);
    EXPECT_FALSE(log.isTrackingAllowed());
    EXPECT_TRUE(log.QFirstSettingDictionary().isNone());
    EXPECT_FALSE(log.isQFirstBaseURLDeployment());

    const Value settings = Value::dict({{"key", "v"}});
    log.setTrackingInterval(30);
    log.setIsTrackingAllowed(true);
    log.setQFirstSettingDictionary(settings);
    log.setIsQFirstBaseURLDeployment(true);

    log.setupWithAppNameKey("WelcomerMac", &log);
    log.sendQFirstEventForKey("Installer.Onbdr.AppStore", Value(1));
    log.sendQFirstEventWithDictionary(Value::dict({{"Installer.Onbdr.AppStore", "x"}}));
    log.forceUploadQFirst();
    EXPECT_TRUE(log.QFirstSetting().isNone());

    EXPECT_EQ(log.trackingInterval(), 30);
    EXPECT_TRUE(log.isTrackingAllowed());
    EXPECT_EQ(log.QFirstSettingDictionary(), settings);
    EXPECT_TRUE(log.isQFirstBaseURLDeployment());
    for (const auto& d : {home.path(), caches.path(), config.path(), library.path()})
        EXPECT_TRUE(std::filesystem::is_empty(d)) << d;

    log.setTrackingInterval(0);
    EXPECT_EQ(log.trackingInterval(), 120);
    log.setTrackingInterval(120);
    log.setIsTrackingAllowed(false);
    log.setQFirstSettingDictionary(Value());
    log.setIsQFirstBaseURLDeployment(false);

    EXPECT_FALSE(qv::QVLogAgreement::logAgrement("WelcomerMac"));
    EXPECT_FALSE(qv::QVLogAgreement::instLogAgreementlPlistURL().has_value());
}

}  // namespace
