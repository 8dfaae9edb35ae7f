#include "qv/setup/QVURLDownload.h"

#include "qv/snmp/Log.h"

#include <curl/curl.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace qv {

// Main-thread state; reports hold it weakly, so none outlives the object.
struct QVURLDownload::Core {
    QVURLDownloadDelegate* delegate = nullptr;
    std::vector<std::uint8_t> receiveData;
    std::uint64_t totalBytes = 0;
    std::uint64_t generation = 0;  // reports of other transfers are dropped
};

struct QVURLDownload::Transfer {
    std::atomic<bool> abort{false};
    std::atomic<bool> done{false};
    std::thread thread;
};

namespace {

std::mutex gTrustMutex;
std::optional<std::string> gTrustedCertificates;

bool isSuccessStatus(long status) { return status >= 200 && status <= 299; }

// Whether the URL names the secure scheme, as the transfer library reads it.
bool isHttps(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return false;
    char* scheme = nullptr;
    bool https = false;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme)
        https = std::string_view(scheme) == "https";  // the library gives it in lower case
    curl_free(scheme);
    curl_url_cleanup(u);
    return https;
}

struct Worker {
    RunLoop& loop;
    std::weak_ptr<QVURLDownload::Core> core;
    std::uint64_t generation;
    std::atomic<bool>& abort;
    CURL* handle = nullptr;
    std::uint64_t received = 0;
    bool tooLarge = false;
    long refusedStatus = 0;  // the body of an error answer is not taken

    // Runs `report` on the main loop if the transfer is still the current one.
    template <class F>
    void post(F report) {
        loop.post([core = core, generation = generation, report = std::move(report)]() mutable {
            auto c = core.lock();
            if (!c || c->generation != generation) return;
            report(*c);
        });
    }
};

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<Worker*>(user);
    const size_t n = size * count;
    // The blank line ends a response's headers.
    if ((n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n'))
        w->post([](QVURLDownload::Core& c) { c.totalBytes = QVURLDownload::kAssumedTotalBytes; });
    return n;
}

size_t onData(char* data, size_t size, size_t count, void* user) {
    auto* w = static_cast<Worker*>(user);
    const size_t n = size * count;
    if (w->abort.load()) return 0;
    // Only the final answer's body arrives here; an error page is no data.
    long status = 0;
    curl_easy_getinfo(w->handle, CURLINFO_RESPONSE_CODE, &status);
    if (!isSuccessStatus(status)) {
        w->refusedStatus = status;
        return 0;
    }
    if (n > QVURLDownload::kMaxBytes - w->received) {
        w->tooLarge = true;
        return 0;
    }
    w->received += n;
    w->post([chunk = std::vector<std::uint8_t>(data, data + n)](QVURLDownload::Core& c) {
        c.receiveData.insert(c.receiveData.end(), chunk.begin(), chunk.end());
        if (!c.delegate) return;
        const float percent =
            c.totalBytes == 0 ? 100.0f
                              : static_cast<float>(c.receiveData.size()) / static_cast<float>(c.totalBytes) * 100.0f;
        c.delegate->updateProgress(percent);
    });
    return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Worker*>(user)->abort.load() ? 1 : 0;
}

void fetch(const std::string& url, Worker& w) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    CURL* h = curl_easy_init();
    if (!h) {
        w.post([](QVURLDownload::Core& c) {
            if (c.delegate) c.delegate->downloadFailWithError({-1, "the transfer could not be set up"});
        });
        return;
    }
    w.handle = h;
    const bool secure = isHttps(url);
    char errorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A secure download never goes on in the clear.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    {
        std::lock_guard lock(gTrustMutex);
        if (gTrustedCertificates) curl_easy_setopt(h, CURLOPT_CAINFO, gTrustedCertificates->c_str());
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The 60 s time-out counts while nothing arrives, not the whole transfer.
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 60L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &w);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onData);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &w);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &w);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

    const CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    char* unfollowed = nullptr;
    curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &unfollowed);
    const bool redirectRefused = secure && rc == CURLE_UNSUPPORTED_PROTOCOL && unfollowed != nullptr;
    curl_easy_cleanup(h);
    w.handle = nullptr;
    if (w.abort.load()) return;
    // An answer that was no success fails with its status, whether or not
    // it carried a page.
    if (w.refusedStatus != 0 || (rc == CURLE_OK && !isSuccessStatus(status))) {
        const long answered = w.refusedStatus != 0 ? w.refusedStatus : status;
        QVURLError error{CURLE_HTTP_RETURNED_ERROR, "the server answered with HTTP status " + std::to_string(answered),
                         answered};
        w.post([error = std::move(error)](QVURLDownload::Core& c) {
            if (c.delegate) c.delegate->downloadFailWithError(error);
        });
        return;
    }
    if (rc == CURLE_OK) {
        w.post([](QVURLDownload::Core& c) {
            if (c.delegate) c.delegate->didDownloadSuccess(c.receiveData, Value());
        });
        return;
    }
    QVURLError error{static_cast<int>(rc), errorText[0] ? errorText : curl_easy_strerror(rc)};
    if (w.tooLarge) error.description = "the download is larger than the library holds in memory";
    if (redirectRefused) {
        error.description = "a secure download is not redirected to an address that is not secure";
        error.httpStatus = status;
    }
    w.post([error = std::move(error)](QVURLDownload::Core& c) {
        if (c.delegate) c.delegate->downloadFailWithError(error);
    });
}

}  // namespace

std::shared_ptr<QVURLDownload> QVURLDownload::initWithURLString(std::optional<std::string> urlString,
                                                                RunLoop& mainLoop) {
    return std::make_shared<QVURLDownload>(std::move(urlString), mainLoop);
}

QVURLDownload::QVURLDownload(std::optional<std::string> urlString, RunLoop& mainLoop)
    : urlString_(std::move(urlString)), loop_(mainLoop), core_(std::make_shared<Core>()) {
    if (!urlString_) QVSNMPLog("urlStr is nil");
}

QVURLDownload::~QVURLDownload() {
    cacelDownload();
    for (auto& t : transfers_)
        if (t->thread.joinable()) t->thread.join();
}

void QVURLDownload::reapFinished() {
    std::erase_if(transfers_, [](const std::unique_ptr<Transfer>& t) {
        if (!t->done.load()) return false;
        if (t->thread.joinable()) t->thread.join();
        return true;
    });
}

void QVURLDownload::startDownloadWithuserState(const Value&) {
    cacelDownload();
    reapFinished();
    core_->receiveData.clear();
    core_->totalBytes = 0;
    const std::uint64_t generation = core_->generation;
    if (!urlString_) {
        // Reported like any failed transfer, on the loop and not from within start.
        loop_.post([core = std::weak_ptr<Core>(core_), generation] {
            auto c = core.lock();
            if (c && c->generation == generation && c->delegate)
                c->delegate->downloadFailWithError({-1, "no URL to download"});
        });
        return;
    }
    auto transfer = std::make_unique<Transfer>();
    Transfer* t = transfer.get();
    t->thread = std::thread([t, url = *urlString_, &loop = loop_, core = std::weak_ptr<Core>(core_), generation] {
        Worker w{loop, core, generation, t->abort};
        fetch(url, w);
        t->done.store(true);
    });
    transfers_.push_back(std::move(transfer));
}

void QVURLDownload::setTrustedCertificatesForTesting(std::optional<std::string> pemFile) {
    std::lock_guard lock(gTrustMutex);
    gTrustedCertificates = std::move(pemFile);
}

void QVURLDownload::cacelDownload() {
    ++core_->generation;
    for (auto& t : transfers_) t->abort.store(true);
}

void QVURLDownload::resetURLString(std::optional<std::string> urlString) { urlString_ = std::move(urlString); }

QVURLDownloadDelegate* QVURLDownload::delegate() const { return core_->delegate; }
void QVURLDownload::setDelegate(QVURLDownloadDelegate* delegate) { core_->delegate = delegate; }
const std::vector<std::uint8_t>& QVURLDownload::receiveData() const { return core_->receiveData; }
std::uint64_t QVURLDownload::totalBytes() const { return core_->totalBytes; }

}  // namespace qv
