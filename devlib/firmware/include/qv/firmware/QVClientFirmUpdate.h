#pragma once
// The firmware-notice service's web client: a probe (GET) of the service's
// address, then a POST of the request document to where the probe ended up
// (after redirects), whose answer is saved to a file. Both run on worker
// threads; every report and notification is delivered on the run loop given
// at construction, which must outlive the client.
//
// Certificates are always verified; a secure address is redirected only to
// secure ones. The answer goes to a new file (mkstemp) in a folder of the
// client's own (mode 0700), removed with the client.
//
// Notifications, on the default center unless told otherwise:
//   kServerErr    object: this client   the probe's status was above 399
//   kDidFailConn  object: this client   the probe failed
//   kDidFinishDL  object: path (string) the POST's answer was saved there
//   kDidFailDL    object: this client   the POST failed (an answer other
//                                       than 2xx counts as a failure)

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

class QVClientFirmUpdate {
public:
    static constexpr const char* kServerErr = "QVClientFirmUpdateServerErrConnectionNotofication";
    static constexpr const char* kDidFailConn = "QVClientFirmUpdateDidFailConnectionNotification";
    static constexpr const char* kDidFinishDL = "QVClientFirmUpdateDidFinishDLNotofication";
    static constexpr const char* kDidFailDL = "QVClientFirmUpdateDidFailDLNotofication";

    // Idle time-outs: nothing received for this long fails the transfer.
    static constexpr long kProbeTimeoutSeconds = 90;
    static constexpr long kPostTimeoutSeconds = 200;
    // The largest answer taken; the probe's body is kept up to this too.
    static constexpr std::uint64_t kMaxAnswerBytes = 1u << 20;

    explicit QVClientFirmUpdate(RunLoop& loop, NotificationCenter& center = NotificationCenter::defaultCenter());
    // Cancels what runs and waits for its worker; removes the answer folder.
    ~QVClientFirmUpdate();
    QVClientFirmUpdate(const QVClientFirmUpdate&) = delete;
    QVClientFirmUpdate& operator=(const QVClientFirmUpdate&) = delete;

    // On the loop's thread only. Ignored while a probe or a POST runs.
    void checkFirmUpdate(const std::string& urlString, const std::string& sendData);
    // Ends the running probe and POST at once, without a notification.
    void cancelFirmUpdate();

    bool isProbing() const { return mConnection != nullptr; }
    bool isDownloading() const { return mDownload != nullptr; }
    long probeStatus() const { return mConnectionResponse; }
    const std::optional<std::string>& downloadPath() const { return mDownloadPath; }
    std::uint32_t downloadBytes() const { return mDownloadBytes; }
    const std::string& sendData() const { return mSendData; }

    // Certificates of these authorities (a PEM file) are trusted in place of
    // the system's, process-wide; nullopt goes back to the system's. For
    // tests against a server of their own.
    static void setTrustedCertificatesForTesting(std::optional<std::string> pemFile);

    struct Transfer;
    struct Outcome;

private:
    void startConnectionWithURL(const std::string& url);
    void endConnection();
    void connectionDidFinishLoading(const Outcome& outcome);
    void startDownloadWithURL(const std::string& url);
    void endDownload();
    void downloadDidFinish(const Outcome& outcome);
    std::optional<std::filesystem::path> answerFolder();
    void post(const char* name, bool pathAsObject = false);

    RunLoop& loop_;
    NotificationCenter& center_;
    std::shared_ptr<bool> alive_;  // reports hold it weakly

    std::string mSendData;
    std::unique_ptr<Transfer> mConnection;
    long mConnectionResponse = 0;
    std::vector<std::uint8_t> mConnectionData;
    std::unique_ptr<Transfer> mDownload;
    long mDownloadResponse = 0;
    std::optional<std::string> mDownloadPath;
    std::uint32_t mDownloadBytes = 0;
    std::optional<std::filesystem::path> folder_;
    std::vector<std::unique_ptr<Transfer>> ended_;  // cancelled workers still winding down
};

}  // namespace qv
