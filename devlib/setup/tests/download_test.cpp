// Downloads against loopback servers the tests start: a small HTTP server of
// the test's own (it can stall a response and see the client go), and socat
// with a self-signed certificate in front of it for HTTPS.

#include "LoopbackHttp.h"
#include "qv/RunLoop.h"
#include "qv/setup/QVLogController.h"
#include "qv/setup/QVURLDownload.h"
#include "qv/snmp/Log.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>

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

using qvtest::HttpServer;
using Answer = qvtest::HttpAnswer;
using Request = qvtest::HttpRequest;

// Every request answered alike.
HttpServer::Handler always(Answer a) {
    return [a](const Request&) { return a; };
}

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
    HttpServer server(always({.body = body}));
    Recorder r;
    auto d = QVURLDownload::initWithURLString(server.url("/file"), loop);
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
        HttpServer server(always({.body = body}));
        Recorder r;
        QVURLDownload d(server.url("/file"), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        ASSERT_EQ(r.successes.size(), 1u);
        EXPECT_EQ(bytesText(r.successes[0]), body);
        EXPECT_EQ(r.progress.empty(), !c.progress);
        if (c.progress) {
            EXPECT_FLOAT_EQ(r.progress.back(), static_cast<float>(c.size) /
                                                   static_cast<float>(QVURLDownload::kAssumedTotalBytes) * 100.0f);
        }
    }
}

TEST_F(DownloadTest, FailuresAreReportedOnceAndOnlyAsFailures) {
    // A port nothing listens on any more.
    std::string refused;
    {
        HttpServer gone(always({}));
        refused = gone.url("/file");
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
    HttpServer server(always({.body = pattern(100000), .stall = true}));
    Recorder r;
    QVURLDownload d(server.url("/file"), loop);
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
    HttpServer server([&](const Request& r) {
        return r.number == 0 ? Answer{.body = pattern(100000), .stall = true} : Answer{.body = second};
    });
    Recorder r;
    QVURLDownload d(server.url("/file"), loop);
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
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(DownloadTest, NoReportReachesAnOwnerThatIsGone) {
    const std::string body = pattern(20000);
    HttpServer server(always({.body = body}));

    // The delegate cleared while its reports wait in the loop.
    {
        Recorder r;
        QVURLDownload d(server.url("/file"), loop);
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
        auto d = QVURLDownload::initWithURLString(server.url("/file"), loop);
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
        std::vector<Answer> answers;  // by request number
        long status;                  // 0: a success
    };
    const std::string page = "<html><body>Not here</body></html>";
    const std::vector<Case> cases = {
        {"not found, with an error page", {{"404 Not Found", page}}, 404},
        {"server error without a body", {{"500 Internal Server Error", ""}}, 500},
        {"forbidden", {{"403 Forbidden", page}}, 403},
        {"a redirect to a missing file", {{"302 Found", "", "Location: /gone\r\n"}, {"404 Not Found", page}}, 404},
        {"a redirect with nowhere to go", {{"300 Multiple Choices", "choose one"}}, 300},
        {"a redirect to the file", {{"301 Moved Permanently", "", "Location: /moved\r\n"}, {"200 OK", "the file"}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](const Request& r) { return c.answers.at(static_cast<std::size_t>(r.number)); });
        Recorder r;
        QVURLDownload d(server.url("/file"), loop);
        d.setDelegate(&r);
        d.startDownloadWithuserState();
        ASSERT_TRUE(runUntilEnded(r));
        runFor(50ms);
        EXPECT_EQ(server.requests().size(), c.answers.size());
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

// HTTPS: a server whose certificate no authority signed is refused.
TEST_F(DownloadTest, HttpsVerifiesTheServerCertificate) {
    HttpServer plain(always({.body = "a page"}));
    qvtest::TlsFront server(plain);
    if (!server.ok()) GTEST_SKIP() << "openssl cannot make a certificate or socat cannot serve";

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
    HttpServer plain(always({.body = "sent in the clear"}));
    const std::string body = "the secure file";
    HttpServer secure([&](const Request& r) {
        if (r.path == "/to-plain") return Answer{"302 Found", "", "Location: " + plain.url("/file") + "\r\n"};
        if (r.path == "/to-secure") return Answer{"302 Found", "", "Location: /file\r\n"};
        return Answer{"200 OK", body};
    });
    qvtest::TlsFront server(secure);
    if (!server.ok()) GTEST_SKIP() << "openssl cannot make a certificate or socat cannot serve";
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
    EXPECT_TRUE(plain.requests().empty());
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
