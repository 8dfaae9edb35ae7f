#pragma once
// One URL fetched into memory. The transfer runs on a worker thread; every
// report reaches the delegate on the main run loop given at construction,
// which must outlive the download object.

#include "qv/RunLoop.h"
#include "qv/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct QVURLError {
    int code = 0;  // the transfer library's code; -1 for a request that could not be made
    std::string description;
    // The server's status when it answered with anything but success (404,
    // 500, a redirect not followed); 0 when no such answer came.
    long httpStatus = 0;
};

// Each report has an empty default: a delegate implements what it wants.
class QVURLDownloadDelegate {
public:
    virtual ~QVURLDownloadDelegate() = default;
    // userState is always none.
    virtual void didDownloadSuccess(const std::vector<std::uint8_t>& data, const Value& userState) {
        (void)data;
        (void)userState;
    }
    virtual void downloadFailWithError(const QVURLError& error) { (void)error; }
    // Percent of kAssumedTotalBytes, so a larger file goes past 100.
    virtual void updateProgress(float percent) { (void)percent; }
};

class QVURLDownload {
public:
    // The size progress is measured against once a response arrived.
    static constexpr std::uint64_t kAssumedTotalBytes = 5400000;
    // More than this is not held in memory: the transfer fails.
    static constexpr std::uint64_t kMaxBytes = 512ull * 1024 * 1024;

    // A missing URL is logged and left unset.
    static std::shared_ptr<QVURLDownload> initWithURLString(std::optional<std::string> urlString, RunLoop& mainLoop);
    QVURLDownload(std::optional<std::string> urlString, RunLoop& mainLoop);
    // Cancels the transfer and waits for its worker to end.
    ~QVURLDownload();
    QVURLDownload(const QVURLDownload&) = delete;
    QVURLDownload& operator=(const QVURLDownload&) = delete;

    // The rest on the main loop's thread only.

    // A GET over HTTP or HTTPS (certificates verified), idle time-out 60 s.
    // Redirects are followed, from HTTPS only to HTTPS. Only a 2xx answer is
    // a success: any other status is a failure with that status, and its
    // page is not taken as the data.
    // A transfer still running is cancelled first; received data starts empty.
    void startDownloadWithuserState(const Value& userState = {});
    // No report of the cancelled transfer follows, not even one already queued.
    void cacelDownload();
    // For the next start.
    void resetURLString(std::optional<std::string> urlString);

    // Not kept: the owner clears it before it goes; reports check it when
    // they are delivered.
    QVURLDownloadDelegate* delegate() const;
    void setDelegate(QVURLDownloadDelegate* delegate);
    const std::optional<std::string>& urlString() const { return urlString_; }
    void setUrlString(std::optional<std::string> urlString) { urlString_ = std::move(urlString); }

    const std::vector<std::uint8_t>& receiveData() const;
    std::uint64_t totalBytes() const;

    // Certificates of these authorities (a PEM file) are trusted in place of
    // the system's, process-wide; nullopt goes back to the system's. For
    // tests against a server of their own.
    static void setTrustedCertificatesForTesting(std::optional<std::string> pemFile);

    // Opaque: the state reports reach, and one transfer's worker.
    struct Core;
    struct Transfer;

private:
    void reapFinished();

    std::optional<std::string> urlString_;
    RunLoop& loop_;
    std::shared_ptr<Core> core_;
    std::vector<std::unique_ptr<Transfer>> transfers_;  // the running one last
};

}  // namespace qv
