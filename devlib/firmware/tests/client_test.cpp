// The notice client and the check controller against loopback servers the
// tests start: a plain HTTP server of their own and socat serving HTTPS
// with a self-signed certificate in front of it.

#include "LoopbackHttp.h"
#include "qv/Clock.h"
#include "qv/RunLoop.h"
#include "qv/SystemVersion.h"
#include "qv/Value.h"
#include "qv/firmware/QVClientFirmUpdate.h"
#include "qv/firmware/QVFirmUpdateCheckController.h"
#include "qv/firmware/QVOnboarderMarkers.h"
#include "qv/firmware/QVXMLConverter.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using Answer = qvtest::HttpAnswer;
using qvtest::HttpServer;
using Request = qvtest::HttpRequest;
using qv::QVClientFirmUpdate;
using qv::QVFirmUpdateCheckController;
using qv::Value;

namespace fs = std::filesystem;

namespace {

const std::string kAnswer =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ResponseInfo><ModelInfo><Name>QV-L1000</Name>"
    "<OrderNumber>ORDER_1</OrderNumber><FirmInfo><Id>MAIN</Id><DisplayVersion>1.5</DisplayVersion>"
    "<FirmupdateTool><Jump>/opt/quorvel/firmupdate</Jump></FirmupdateTool></FirmInfo></ModelInfo></ResponseInfo>";

Value machineInfo() {
    return Value::dict(
        {{"RequestInfo",
          Value::dict(
              {{"DisplayLevel", "0"},
               {"ModelInfo",
                Value::dict({{"Spec", "2.1"},
                             {"Name", "QV-L1000"},
                             {"OrderNumber", "ORDER_1"},
                             {"FirmInfo", Value::array({Value::dict({{"Id", "MAIN"}, {"Version", "1.0"}}),
                                                        Value::dict({{"Id", "SUB"}, {"Version", "2.0"}})})}})}})}});
}

// The user's folders and settings of one test, and the setting that names
// the hosts.
// Real time slowed tenfold for the loopback servers: the four-second wait
// then leaves a loaded machine forty real seconds to answer, and a wait that
// a failure ends early still shows as one.
class SlowClock final : public qv::Clock {
public:
    time_point now() const override { return start_ + (std::chrono::steady_clock::now() - start_) / 10; }
    void sleep(duration d) override { std::this_thread::sleep_for(d * 10); }

private:
    time_point start_ = std::chrono::steady_clock::now();
};

class NoticeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        ::setenv("QV_LIBRARY_ROOT", library_.path().c_str(), 1);
    }
    void TearDown() override {
        QVClientFirmUpdate::setTrustedCertificatesForTesting(std::nullopt);
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("QV_LIBRARY_ROOT");
    }
    void setHosts(const std::string& production, const std::string& test) {
        ASSERT_TRUE(Value::writePlistFile(
            config_ / "com.ZLT.devlib.plist",
            Value::dict({{"FirmUpdateNoticeHost", production}, {"FirmUpdateNoticeTestHost", test}})));
    }
    fs::path markerFolder() {
        const fs::path f = qv::QVOnboarderMarkerFolder();
        fs::create_directories(f);
        return f;
    }
    void enableTestServer() { std::ofstream(markerFolder() / "enableTestServer") << ""; }
    // Runs the loop in real time until `done`, at most ten seconds.
    bool runUntil(qv::RunLoop& loop, const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i) {
            loop.runUntil(done, qv::Clock::system().now() + 10ms);
            if (!done()) std::this_thread::sleep_for(1ms);
        }
        return done();
    }

    qvtest::TempDir config_, library_;
};

// The service as the tests play it: a probe at the notice path, answered
// or redirected; a POST answered with `answer`.
HttpServer::Handler service(std::string answer = kAnswer, std::string probeStatus = "200 OK",
                            std::string postStatus = "200 OK") {
    return [=](const Request& r) {
        if (r.method == "GET") return Answer{probeStatus, "probe"};
        return Answer{postStatus, answer};
    };
}

TEST_F(NoticeTest, TestMarkerSendsTheRequestOverHttpToTheTestPath) {
    HttpServer server(service());
    setHosts("192.0.2.1", server.hostPort());
    enableTestServer();
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    const auto answer = controller.getNewFirmwareInfo(machineInfo());
    ASSERT_TRUE(answer) << "status " << controller.mStatus();
    EXPECT_EQ(answer->firmUpdateToolJumpPathInExpandedInfoAtIndex(0), "/opt/quorvel/firmupdate");
    EXPECT_EQ(answer->newerVersionInExpandedInfoAtIndex(0), "1.5");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/VLR_NOTICE/version.asmx/notice");
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/VLR_NOTICE/version.asmx/notice");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].header("Content-Length"), std::to_string(requests[1].body.size()));

    // The body is the request document: the machine's information, the
    // system version and the protocol version, two FirmInfo siblings.
    const Value sent = qv::QVXMLConverter::copyDictWithData(requests[1].body);
    const Value& info = sent["RequestInfo"];
    const auto v = qv::SystemVersion::current().value_or(qv::SystemVersion{});
    EXPECT_EQ(info["FirmupdateToolSetting"]["OsInfo"].getString("Version"),
              "M" + std::to_string(v.major) + "_" + std::to_string(v.minor));
    EXPECT_EQ(info.getString("Version"), "3.0");
    EXPECT_EQ(info.getString("DisplayLevel"), "0");
    EXPECT_EQ(info["ModelInfo"]["FirmInfo"].size(), 2u);
    EXPECT_EQ(controller.requestModel().type(), "RequestInfo");
}

TEST_F(NoticeTest, HttpsToTheProductionPathWithATrustedCertificate) {
    HttpServer server(service());
    qvtest::TlsFront tls(server);
    ASSERT_TRUE(tls.ok()) << "openssl and socat (scripts/install-deps) serve HTTPS";
    QVClientFirmUpdate::setTrustedCertificatesForTesting(tls.certificate());
    setHosts(tls.hostPort(), server.hostPort());
    EXPECT_EQ(QVFirmUpdateCheckController::noticeURL(), tls.url("/VLR_NOTICE_SSL/version.asmx/notice"));
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    const auto answer = controller.getNewFirmwareInfo(machineInfo());
    ASSERT_TRUE(answer) << "status " << controller.mStatus();
    EXPECT_EQ(answer->firmUpdateToolJumpPathInExpandedInfoAtIndex(0), "/opt/quorvel/firmupdate");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/VLR_NOTICE_SSL/version.asmx/notice");
    EXPECT_EQ(requests[1].method, "POST");
}

TEST_F(NoticeTest, SelfSignedCertificateIsRefused) {
    HttpServer server(service());
    qvtest::TlsFront tls(server);
    ASSERT_TRUE(tls.ok()) << "openssl and socat (scripts/install-deps) serve HTTPS";
    setHosts(tls.hostPort(), server.hostPort());
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    EXPECT_FALSE(controller.getNewFirmwareInfo(machineInfo()));
    EXPECT_EQ(controller.mStatus(), QVFirmUpdateCheckController::kStatusConnectionFailed);
    EXPECT_TRUE(server.requests().empty());  // nothing got past the handshake
}

TEST_F(NoticeTest, SecureProbeIsNeverRedirectedToPlainHttp) {
    HttpServer plain(service());
    HttpServer secure([&](const Request&) {
        return Answer{"302 Found", "", "Location: " + plain.url("/VLR_NOTICE/version.asmx/notice") + "\r\n"};
    });
    qvtest::TlsFront tls(secure);
    ASSERT_TRUE(tls.ok()) << "openssl and socat (scripts/install-deps) serve HTTPS";
    QVClientFirmUpdate::setTrustedCertificatesForTesting(tls.certificate());
    setHosts(tls.hostPort(), plain.hostPort());
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    EXPECT_FALSE(controller.getNewFirmwareInfo(machineInfo()));
    EXPECT_EQ(controller.mStatus(), QVFirmUpdateCheckController::kStatusConnectionFailed);
    EXPECT_EQ(secure.requests().size(), 1u);
    EXPECT_TRUE(plain.requests().empty());
}

TEST_F(NoticeTest, ProbeRedirectSendsThePostToTheRedirectedAddress) {
    HttpServer server([](const Request& r) {
        if (r.path == "/VLR_NOTICE/version.asmx/notice") return Answer{"302 Found", "", "Location: /moved/notice\r\n"};
        if (r.method == "GET") return Answer{"200 OK", "probe"};
        return Answer{"200 OK", kAnswer};
    });
    setHosts("192.0.2.1", server.hostPort());
    enableTestServer();
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    ASSERT_TRUE(controller.getNewFirmwareInfo(machineInfo()));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/moved/notice");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, "/moved/notice");
}

TEST_F(NoticeTest, FailuresEndTheWaitWithTheirStatus) {
    struct Case {
        const char* what;
        HttpServer::Handler handler;
        int status;
        std::size_t requests;
    };
    const std::vector<Case> cases = {
        {"probe answered 404", service(kAnswer, "404 Not Found"), QVFirmUpdateCheckController::kStatusConnectionFailed,
         1},
        {"probe answered 500", service(kAnswer, "500 Internal Server Error"),
         QVFirmUpdateCheckController::kStatusConnectionFailed, 1},
        {"POST answered 500", service(kAnswer, "200 OK", "500 Internal Server Error"),
         QVFirmUpdateCheckController::kStatusDownloadFailed, 2},
        {"an answer past the bound", service(std::string(QVClientFirmUpdate::kMaxAnswerBytes + 1, 'x')),
         QVFirmUpdateCheckController::kStatusDownloadFailed, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server(c.handler);
        setHosts("192.0.2.1", server.hostPort());
        enableTestServer();
        SlowClock clock;
        qv::PollRunLoop loop(clock);
        QVFirmUpdateCheckController controller(loop, clock);
        const auto start = clock.now();
        EXPECT_FALSE(controller.getNewFirmwareInfo(machineInfo()));
        // Well before the four seconds are over.
        EXPECT_LT(clock.now() - start, 3s);
        EXPECT_EQ(controller.mStatus(), c.status);
        EXPECT_EQ(server.requests().size(), c.requests);
    }
    // Nobody listening: a connection failure.
    std::string gone;
    {
        HttpServer closed(service());
        gone = closed.hostPort();
    }
    setHosts("192.0.2.1", gone);
    SlowClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    EXPECT_FALSE(controller.getNewFirmwareInfo(machineInfo()));
    EXPECT_EQ(controller.mStatus(), QVFirmUpdateCheckController::kStatusConnectionFailed);
}

// Four seconds of waiting in virtual time: the caller gets none, and the
// answer that comes later still lands in the answer model.
TEST_F(NoticeTest, LateAnswerAfterTheFourSecondWait) {
    HttpServer server([](const Request& r) {
        if (r.method == "GET") return Answer{"200 OK", "probe"};
        Answer a{"200 OK", kAnswer};
        a.hold = true;
        return a;
    });
    setHosts("192.0.2.1", server.hostPort());
    enableTestServer();
    qv::ManualClock clock;
    qv::PollRunLoop loop(clock);
    QVFirmUpdateCheckController controller(loop, clock);
    const auto start = clock.now();
    EXPECT_FALSE(controller.getNewFirmwareInfo(machineInfo()));
    EXPECT_EQ(clock.now() - start, 4s);
    EXPECT_EQ(controller.mStatus(), 0);

    ASSERT_TRUE(runUntil(loop, [&] { return server.held() == 1; }));
    server.release();
    ASSERT_TRUE(runUntil(loop, [&] { return controller.answerModel().expandedInfoCount() > 0; }));
    EXPECT_EQ(controller.answerModel().firmUpdateToolJumpPathInExpandedInfoAtIndex(0), "/opt/quorvel/firmupdate");
}

TEST_F(NoticeTest, CancelFlagSendsNothingAndIgnoresAFinishedAnswer) {
    HttpServer server(service());
    setHosts("192.0.2.1", server.hostPort());
    enableTestServer();
    qv::PollRunLoop loop;
    {
        QVFirmUpdateCheckController controller(loop);
        controller.setMCancelFlag(1);
        EXPECT_FALSE(controller.queryNewFirmwareInfo(machineInfo()));
        EXPECT_EQ(controller.requestModel().type(), "RequestInfo");  // built, not sent
        EXPECT_FALSE(controller.queryNewFirmwareInfo(Value()));
        EXPECT_FALSE(controller.queryNewFirmwareInfo(Value::dict({{"RequestInfo", "not a dict"}})));
    }
    EXPECT_TRUE(server.requests().empty());
    QVFirmUpdateCheckController controller(loop);
    ASSERT_TRUE(controller.queryNewFirmwareInfo(machineInfo()));
    controller.setMCancelFlag(1);
    ASSERT_TRUE(runUntil(loop, [&] { return server.requests().size() == 2; }));
    runUntil(loop, [&] { return !controller.client().isDownloading(); });
    EXPECT_TRUE(controller.answerModel().infoFirmUpdate().isNone());
}

// ---- the client on its own

struct Heard {
    std::vector<std::string> names;
    std::optional<std::string> path;
    std::vector<qv::NotificationCenter::Token> tokens;
    explicit Heard(qv::NotificationCenter& center) {
        for (const char* name : {QVClientFirmUpdate::kServerErr, QVClientFirmUpdate::kDidFailConn,
                                 QVClientFirmUpdate::kDidFinishDL, QVClientFirmUpdate::kDidFailDL})
            tokens.push_back(center.addObserver(name, [this](const qv::Notification& n) {
                names.push_back(n.name);
                if (auto* p = std::any_cast<std::string>(&n.object)) path = *p;
            }));
    }
};

TEST_F(NoticeTest, ASecondCheckWhileOneRunsIsIgnored) {
    HttpServer server([](const Request& r) {
        Answer a{"200 OK", r.method == "GET" ? "probe" : kAnswer};
        a.hold = r.method == "GET";
        return a;
    });
    qv::PollRunLoop loop;
    qv::NotificationCenter center;
    Heard heard(center);
    QVClientFirmUpdate client(loop, center);
    client.checkFirmUpdate(server.url("/first"), "<a/>");
    ASSERT_TRUE(runUntil(loop, [&] { return server.held() == 1; }));
    client.checkFirmUpdate(server.url("/second"), "<b/>");  // the probe still runs
    server.release();
    ASSERT_TRUE(runUntil(loop, [&] { return !heard.names.empty(); }));
    EXPECT_EQ(heard.names, std::vector<std::string>{QVClientFirmUpdate::kDidFinishDL});
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/first");
    EXPECT_EQ(requests[1].path, "/first");
    EXPECT_EQ(requests[1].body, "<a/>");
    EXPECT_EQ(client.downloadBytes(), kAnswer.size());

    // The answer is a file of the client's own in a private folder.
    ASSERT_TRUE(heard.path);
    const fs::path answer = *heard.path;
    EXPECT_NE(answer, fs::path("/tmp/QvFirmUpdate.xml"));
    struct stat st {};
    ASSERT_EQ(::lstat(answer.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::lstat(answer.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::ifstream in(answer);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kAnswer);

    // A new check after the first ended runs, into a new file.
    client.checkFirmUpdate(server.url("/third"), "<c/>");
    ASSERT_TRUE(runUntil(loop, [&] { return heard.names.size() == 2; }));
    EXPECT_EQ(server.requests().size(), 4u);
    EXPECT_FALSE(fs::exists(answer));
    for (auto t : heard.tokens) center.removeObserver(t);
}

TEST_F(NoticeTest, CancelEndsBothTransfersWithoutANotification) {
    HttpServer server([](const Request& r) {
        Answer a{"200 OK", r.method == "GET" ? "probe" : kAnswer};
        a.hold = true;
        return a;
    });
    qv::PollRunLoop loop;
    qv::NotificationCenter center;
    Heard heard(center);
    fs::path folder;
    {
        QVClientFirmUpdate client(loop, center);
        client.checkFirmUpdate(server.url("/x"), "<a/>");
        ASSERT_TRUE(runUntil(loop, [&] { return server.held() == 1; }));
        EXPECT_TRUE(client.isProbing());
        client.cancelFirmUpdate();
        EXPECT_FALSE(client.isProbing());
        server.release();
        for (int i = 0; i < 30; ++i) loop.runUntil(qv::Clock::system().now() + 10ms);  // nothing may arrive
        EXPECT_TRUE(heard.names.empty());

        HttpServer second([](const Request& r) {
            Answer a{"200 OK", r.method == "GET" ? "probe" : kAnswer};
            a.hold = r.method == "POST";
            return a;
        });
        client.checkFirmUpdate(second.url("/y"), "<a/>");
        ASSERT_TRUE(runUntil(loop, [&] { return second.held() == 1; }));
        ASSERT_TRUE(client.isDownloading());
        ASSERT_TRUE(client.downloadPath());
        folder = fs::path(*client.downloadPath()).parent_path();
        const fs::path partial = *client.downloadPath();
        client.cancelFirmUpdate();
        EXPECT_FALSE(fs::exists(partial));
        second.release();
        for (int i = 0; i < 20; ++i) loop.runUntil(qv::Clock::system().now() + 10ms);
        EXPECT_TRUE(heard.names.empty());
    }
    // The client's folder goes with it.
    EXPECT_FALSE(fs::exists(folder));
    for (auto t : heard.tokens) center.removeObserver(t);
}

// ---- where requests go

TEST_F(NoticeTest, EndpointFromTheMarkerAndTheHostSettings) {
    EXPECT_EQ(QVFirmUpdateCheckController::noticeURL(),
              "https://notice.quorvel.example/VLR_NOTICE_SSL/version.asmx/notice");
    struct Case {
        const char* host;
        const char* expected;  // production URL
    };
    for (const Case& c : {Case{"notice.example:8443", "https://notice.example:8443/VLR_NOTICE_SSL/version.asmx/notice"},
                          Case{"[::1]:443", "https://[::1]:443/VLR_NOTICE_SSL/version.asmx/notice"},
                          Case{"evil.example/x?", "https://notice.quorvel.example/VLR_NOTICE_SSL/version.asmx/notice"},
                          Case{"user@host", "https://notice.quorvel.example/VLR_NOTICE_SSL/version.asmx/notice"},
                          Case{"", "https://notice.quorvel.example/VLR_NOTICE_SSL/version.asmx/notice"}}) {
        SCOPED_TRACE(c.host);
        setHosts(c.host, "10.0.0.9");
        EXPECT_EQ(QVFirmUpdateCheckController::noticeURL(), c.expected);
    }
    enableTestServer();
    EXPECT_EQ(QVFirmUpdateCheckController::noticeURL(), "http://10.0.0.9/VLR_NOTICE/version.asmx/notice");
}

// The markers count only in the user's own folder, as plain files of the
// user's, with no link on the way.
TEST_F(NoticeTest, MarkersCountOnlyAsTheUsersOwnPlainFiles) {
    const fs::path folder = markerFolder();
    qvtest::TempDir elsewhere;
    std::ofstream(elsewhere / "enableTestServer") << "";
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));

    fs::create_symlink(elsewhere / "enableTestServer", folder / "enableTestServer");
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));  // a link
    fs::remove(folder / "enableTestServer");

    fs::remove(folder);
    fs::create_directory_symlink(elsewhere.path(), folder);
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));  // the folder is a link
    fs::remove(folder);

    fs::create_directory(folder);
    fs::create_directory(folder / "enableTestServer");
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));  // a folder
    fs::remove(folder / "enableTestServer");
    ASSERT_EQ(::mkfifo((folder / "enableTestServer").c_str(), 0600), 0);
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));  // a FIFO, and no hang
    EXPECT_FALSE(qv::QVOnboarderReadMarker("enableTestServer", 10));
    fs::remove(folder / "enableTestServer");

    std::ofstream(folder / "enableTestServer") << "";
    EXPECT_TRUE(qv::QVOnboarderMarkerExists("enableTestServer"));
    EXPECT_FALSE(qv::QVOnboarderMarkerExists("../Onboarder/enableTestServer"));

    if (::geteuid() == 0) {
        // Another user's file or folder does not count.
        ASSERT_EQ(::chown((folder / "enableTestServer").c_str(), 65534, 65534), 0);
        EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));
        ASSERT_EQ(::chown((folder / "enableTestServer").c_str(), 0, 0), 0);
        ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(qv::QVOnboarderMarkerExists("enableTestServer"));
        ASSERT_EQ(::chown(folder.c_str(), 0, 0), 0);
        EXPECT_TRUE(qv::QVOnboarderMarkerExists("enableTestServer"));
    }
}

TEST_F(NoticeTest, DummyFirmwareInfoStandsInForTheMachine) {
    HttpServer server(service());
    setHosts("192.0.2.1", server.hostPort());
    enableTestServer();
    const fs::path dummy = markerFolder() / "dummyFirmInfo.xml";
    ASSERT_TRUE(Value::writePlistFile(dummy, machineInfo()));
    // A record that names no machine at all: only the dummy can answer.
    const Value nowhere = Value::dict({{"is USB", false}, {"IP address list", Value::array()}});
    qv::PollRunLoop loop;
    {
        QVFirmUpdateCheckController controller(loop);
        EXPECT_EQ(controller.getNewFirmUpdateToolPath(nowhere), "/opt/quorvel/firmupdate");
        ASSERT_EQ(server.requests().size(), 2u);
        EXPECT_EQ(qv::QVXMLConverter::copyDictWithData(server.requests()[1].body)["RequestInfo"]["ModelInfo"].getString(
                      "Spec"),
                  "2.1");
    }
    // Larger than a property list may be: not read, and the machine is asked instead.
    std::ofstream(dummy, std::ios::app) << std::string(qv::kQVMaxDummyFirmInfoBytes, ' ');
    {
        QVFirmUpdateCheckController controller(loop);
        EXPECT_EQ(controller.getNewFirmUpdateToolPath(nowhere), std::nullopt);
        EXPECT_EQ(server.requests().size(), 2u);
    }
    // An answer without a tool path gives none.
    fs::remove(dummy);
    ASSERT_TRUE(Value::writePlistFile(dummy, machineInfo()));
    HttpServer bare(service("<ResponseInfo><ModelInfo><Name>QV-L1000</Name></ModelInfo></ResponseInfo>"));
    setHosts("192.0.2.1", bare.hostPort());
    QVFirmUpdateCheckController controller(loop);
    EXPECT_EQ(controller.getNewFirmUpdateToolPath(nowhere), std::nullopt);
    EXPECT_EQ(bare.requests().size(), 2u);
}

}  // namespace
