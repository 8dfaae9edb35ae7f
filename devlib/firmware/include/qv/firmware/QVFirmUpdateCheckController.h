#pragma once
// Asks the firmware-notice service whether newer firmware exists for a
// machine: builds the request from the machine's firmware information and
// the system version, has the web client send it, waits up to four seconds
// on the run loop and hands back the service's answer.
//
// The service's hosts are settings ("com.ZLT.devlib"):
//   FirmUpdateNoticeHost      production, over HTTPS   (default names no real host)
//   FirmUpdateNoticeTestHost  the test server, over HTTP, used while the
//                             marker "enableTestServer" is in the user's
//                             marker folder (QVOnboarderMarkers.h)
// A host setting is a host name or address with an optional port; anything
// else falls back to the default.

#include "qv/Clock.h"
#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/Value.h"
#include "qv/firmware/QVClientFirmUpdate.h"
#include "qv/firmware/QVInfoFirmUpdate.h"

#include <optional>
#include <string>

namespace qv {

inline constexpr const char* kQVFirmUpdateSettingsIdentifier = "com.ZLT.devlib";
inline constexpr const char* kQVFirmUpdateDefaultHost = "notice.quorvel.example";
inline constexpr const char* kQVFirmUpdateDefaultTestHost = "192.0.2.80";
inline constexpr const char* kQVFirmUpdatePath = "/VLR_NOTICE_SSL/version.asmx/notice";
inline constexpr const char* kQVFirmUpdateTestPath = "/VLR_NOTICE/version.asmx/notice";
// The dummy firmware information is a property list of at most this size.
inline constexpr std::size_t kQVMaxDummyFirmInfoBytes = 1u << 20;

class QVFirmUpdateCheckController {
public:
    // mStatus values.
    static constexpr int kStatusNone = 0;
    static constexpr int kStatusConnectionFailed = 3;  // also a server error
    static constexpr int kStatusDownloadFailed = 4;

    // Waits run `loop` (on the caller's thread) and follow `clock`, the
    // loop's own clock.
    explicit QVFirmUpdateCheckController(RunLoop& loop, Clock& clock = Clock::system(),
                                         NotificationCenter& center = NotificationCenter::defaultCenter());
    ~QVFirmUpdateCheckController();
    QVFirmUpdateCheckController(const QVFirmUpdateCheckController&) = delete;
    QVFirmUpdateCheckController& operator=(const QVFirmUpdateCheckController&) = delete;

    // The update tool's path from the service's answer for the machine, or
    // none. The dummy marker, when it counts, stands in for what the
    // machine reports.
    std::optional<std::string> getNewFirmUpdateToolPath(const Value& device);
    // The answer, or none when no request went out, a failure was reported,
    // or no answer came within four seconds (the transfer goes on, and a
    // late answer still lands in answerModel()).
    std::optional<QVInfoFirmUpdate> getNewFirmwareInfo(const Value& firmwareInfo);
    // True when a request was sent.
    bool queryNewFirmwareInfo(const Value& firmwareInfo);

    void registNotification();
    void removeNotification();
    void didFinishDLNotofication(const Notification& n);
    void didFailDLNotofication(const Notification& n);
    void didFailConnectionNotification(const Notification& n);
    void serverErrConnectionNotofication(const Notification& n);

    int mStatus() const { return mStatus_; }
    void setMStatus(int status) { mStatus_ = status; }
    int mCancelFlag() const { return mCancelFlag_; }
    void setMCancelFlag(int flag) { mCancelFlag_ = flag; }

    QVClientFirmUpdate& client() { return client_; }
    const QVInfoFirmUpdate& requestModel() const { return request_; }
    const QVInfoFirmUpdate& answerModel() const { return answer_; }

    // The address a request goes to now, from the marker and the settings.
    static std::string noticeURL();
    // "M<major>_<minor>" of the running system.
    static std::string osVersionText();

private:
    bool answered() const;

    RunLoop& loop_;
    Clock& clock_;
    NotificationCenter& center_;
    QVClientFirmUpdate client_;
    QVInfoFirmUpdate request_;
    QVInfoFirmUpdate answer_;
    std::vector<NotificationCenter::Token> observers_;
    int mStatus_ = kStatusNone;
    int mCancelFlag_ = 0;
};

}  // namespace qv
