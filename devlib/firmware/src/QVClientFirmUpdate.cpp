#include "qv/firmware/QVClientFirmUpdate.h"

#include <curl/curl.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv {

namespace {

std::mutex gTrustMutex;
std::optional<std::string> gTrustedCertificates;
std::atomic<std::uint64_t> gNextTransferId{1};

bool isHttps(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    char* scheme = nullptr;
    bool https = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
        https = std::string_view(scheme) == "https";
    curl_free(scheme);
    curl_url_cleanup(u);
    return https;
}

}  // namespace

struct QVClientFirmUpdate::Outcome {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string finalURL;
    std::vector<std::uint8_t> body;  // the probe's
    bool tooLarge = false;
};

struct QVClientFirmUpdate::Transfer {
    std::uint64_t id = gNextTransferId++;
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    std::thread thread;
    std::string path;  // the POST's answer file
};

namespace {

struct Worker {
    std::atomic<bool>& abort;
    int fd = -1;  // the POST writes here; the probe collects in memory
    CURL* handle = nullptr;
    QVClientFirmUpdate::Outcome* outcome = nullptr;
    std::uint64_t received = 0;
    std::function<void(std::size_t)> onBytes;
};

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<Worker*>(user);
    const size_t n = size * count;
    if (w->abort.load()) return 0;
    if (n > QVClientFirmUpdate::kMaxAnswerBytes - w->received) {
        w->outcome->tooLarge = true;
        return 0;
    }
    w->received += n;
    if (w->fd < 0) {
        w->outcome->body.insert(w->outcome->body.end(), data, data + n);
        return n;
    }
    // The body of an answer other than success is not taken as the answer.
    long status = 0;
    curl_easy_getinfo(w->handle, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) return 0;
    for (size_t done = 0; done < n;) {
        const ssize_t k = ::write(w->fd, data + done, n - done);
        if (k < 0 && errno == EINTR) continue;
        if (k <= 0) return 0;
        done += static_cast<size_t>(k);
    }
    if (w->onBytes) w->onBytes(n);
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Worker*>(user)->abort.load() ? 1 : 0;
}

// One transfer, blocking: a GET without a body, else a POST of it.
void perform(const std::string& url, const std::string* body, long idleSeconds, Worker& w) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* h = curl_easy_init();
    if (!h) {
        w.outcome->code = CURLE_FAILED_INIT;
        return;
    }
    w.handle = h;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure address never goes on in the clear.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, isHttps(url) ? "https" : "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard lock(gTrustMutex);
        if (gTrustedCertificates) curl_easy_setopt(h, CURLOPT_CAINFO, gTrustedCertificates->c_str());
    }
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &w);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &w);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_slist* headers = nullptr;
    if (body) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
        headers = curl_slist_append(headers, ("Content-Length: " + std::to_string(body->size())).c_str());
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        // The body goes at once, without waiting for a "100 Continue".
        headers = curl_slist_append(headers, "Expect:");
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    w.outcome->code = curl_easy_perform(h);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &w.outcome->status);
    char* effective = nullptr;
    if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        w.outcome->finalURL = effective;
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    w.handle = nullptr;
}

}  // namespace

QVClientFirmUpdate::QVClientFirmUpdate(RunLoop& loop, NotificationCenter& center)
    : loop_(loop), center_(center), alive_(std::make_shared<bool>(true)) {}

QVClientFirmUpdate::~QVClientFirmUpdate() {
    cancelFirmUpdate();
    for (auto& t : ended_)
        if (t->thread.joinable()) t->thread.join();
    if (folder_) {
        std::error_code ec;
        std::filesystem::remove_all(*folder_, ec);
    }
}

void QVClientFirmUpdate::setTrustedCertificatesForTesting(std::optional<std::string> pemFile) {
    std::lock_guard lock(gTrustMutex);
    gTrustedCertificates = std::move(pemFile);
}

void QVClientFirmUpdate::checkFirmUpdate(const std::string& urlString, const std::string& sendData) {
    if (mConnection || mDownload) return;
    std::erase_if(ended_, [](const std::unique_ptr<Transfer>& t) {
        if (!t->done.load()) return false;
        t->thread.join();
        return true;
    });
    mSendData = sendData;
    startConnectionWithURL(urlString);
}

void QVClientFirmUpdate::cancelFirmUpdate() {
    if (mConnection) {
        mConnection->abort.store(true);
        ended_.push_back(std::move(mConnection));
        endConnection();
    }
    if (mDownload) {
        mDownload->abort.store(true);
        // The worker may still write: the name goes now, the data with its
        // descriptor.
        if (!mDownload->path.empty()) ::unlink(mDownload->path.c_str());
        ended_.push_back(std::move(mDownload));
        endDownload();
        mDownloadPath.reset();
    }
}

void QVClientFirmUpdate::startConnectionWithURL(const std::string& url) {
    mConnectionResponse = 0;
    mConnectionData.clear();
    auto transfer = std::make_unique<Transfer>();
    Transfer* t = transfer.get();
    mConnection = std::move(transfer);
    t->thread = std::thread([this, t, url, alive = std::weak_ptr<bool>(alive_), id = t->id] {
        auto outcome = std::make_shared<Outcome>();
        Worker w{t->abort};
        w.outcome = outcome.get();
        perform(url, nullptr, kProbeTimeoutSeconds, w);
        if (!t->abort.load()) {
            loop_.post([this, alive, id, outcome] {
                if (alive.expired() || !mConnection || mConnection->id != id) return;
                connectionDidFinishLoading(*outcome);
            });
        }
        t->done.store(true);
    });
}

void QVClientFirmUpdate::endConnection() {
    if (mConnection) {
        // Its worker has posted its last report; it ends on its own.
        ended_.push_back(std::move(mConnection));
    }
}

void QVClientFirmUpdate::connectionDidFinishLoading(const Outcome& outcome) {
    endConnection();
    mConnectionResponse = outcome.status;
    mConnectionData = outcome.body;
    if (outcome.code != CURLE_OK && !outcome.tooLarge) {
        post(kDidFailConn);
        return;
    }
    if (outcome.status > 399) {
        post(kServerErr);
        return;
    }
    // The probe's body is not used, so one larger than we keep is no failure.
    startDownloadWithURL(outcome.finalURL);
}

std::optional<std::filesystem::path> QVClientFirmUpdate::answerFolder() {
    if (folder_) {
        struct stat st {};
        if (::lstat(folder_->c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) return folder_;
        folder_.reset();
    }
    std::error_code ec;
    std::filesystem::path tmp = std::filesystem::temp_directory_path(ec);
    if (ec) tmp = "/tmp";
    std::string tmpl = (tmp / "QvFirmUpdate.XXXXXX").string();
    // mkdtemp makes the folder 0700.
    if (::mkdtemp(tmpl.data()) == nullptr) return std::nullopt;
    folder_ = tmpl;
    return folder_;
}

void QVClientFirmUpdate::startDownloadWithURL(const std::string& url) {
    mDownloadResponse = 0;
    mDownloadBytes = 0;
    if (mDownloadPath) {
        ::unlink(mDownloadPath->c_str());
        mDownloadPath.reset();
    }
    const auto folder = answerFolder();
    int fd = -1;
    std::string path;
    if (folder) {
        path = (*folder / "QvFirmUpdate.XXXXXX").string();
        fd = ::mkstemp(path.data());
    }
    if (fd < 0) {
        post(kDidFailDL);
        return;
    }
    ::fchmod(fd, 0600);
    mDownloadPath = path;
    auto transfer = std::make_unique<Transfer>();
    Transfer* t = transfer.get();
    t->path = path;
    mDownload = std::move(transfer);
    t->thread = std::thread([this, t, fd, url, body = mSendData, alive = std::weak_ptr<bool>(alive_), id = t->id] {
        auto outcome = std::make_shared<Outcome>();
        Worker w{t->abort};
        w.fd = fd;
        w.outcome = outcome.get();
        w.onBytes = [this, alive, id](std::size_t n) {
            loop_.post([this, alive, id, n] {
                if (alive.expired() || !mDownload || mDownload->id != id) return;
                mDownloadBytes += static_cast<std::uint32_t>(n);
            });
        };
        perform(url, &body, kPostTimeoutSeconds, w);
        const bool written = ::close(fd) == 0;
        if (!written && outcome->code == CURLE_OK) outcome->code = CURLE_WRITE_ERROR;
        if (!t->abort.load()) {
            loop_.post([this, alive, id, outcome] {
                if (alive.expired() || !mDownload || mDownload->id != id) return;
                downloadDidFinish(*outcome);
            });
        }
        t->done.store(true);
    });
}

void QVClientFirmUpdate::endDownload() {
    if (mDownload) ended_.push_back(std::move(mDownload));
}

void QVClientFirmUpdate::downloadDidFinish(const Outcome& outcome) {
    const std::string path = mDownload ? mDownload->path : std::string();
    endDownload();
    mDownloadResponse = outcome.status;
    if (outcome.code != CURLE_OK || outcome.status < 200 || outcome.status > 299) {
        if (!path.empty()) ::unlink(path.c_str());
        mDownloadPath.reset();
        post(kDidFailDL);
        return;
    }
    post(kDidFinishDL, true);
}

void QVClientFirmUpdate::post(const char* name, bool pathAsObject) {
    if (pathAsObject)
        center_.post(name, std::any(mDownloadPath.value_or(std::string())));
    else
        center_.post(name, std::any(this));
}

}  // namespace qv
