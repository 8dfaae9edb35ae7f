#include "qv/firmware/QVFirmUpdateCheckController.h"

#include "qv/Settings.h"
#include "qv/SystemVersion.h"
#include "qv/firmware/QVDeviceFirmInfoGetter.h"
#include "qv/firmware/QVOnboarderMarkers.h"
#include "qv/firmware/QVXMLConverter.h"

#include <chrono>

namespace qv {

namespace {

using namespace std::chrono_literals;

// A host name, an IPv4 address or a bracketed IPv6 one, with an optional
// port: nothing that could change the scheme, the path or the user part.
bool isHostAndPort(std::string_view s) {
    if (s.empty() || s.size() > 255) return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return s.front() != '.' && s.front() != '-' && s.front() != ':';
}

std::string hostSetting(const char* key, const char* fallback) {
    const std::string host = Settings::get(kQVFirmUpdateSettingsIdentifier, key, Value(fallback)).asString();
    return isHostAndPort(host) ? host : std::string(fallback);
}

}  // namespace

QVFirmUpdateCheckController::QVFirmUpdateCheckController(RunLoop& loop, Clock& clock, NotificationCenter& center)
    : loop_(loop), clock_(clock), center_(center), client_(loop, center) {
    registNotification();
}

QVFirmUpdateCheckController::~QVFirmUpdateCheckController() {
    client_.cancelFirmUpdate();
    removeNotification();
}

void QVFirmUpdateCheckController::registNotification() {
    removeNotification();
    auto add = [this](const char* name, void (QVFirmUpdateCheckController::*handler)(const Notification&)) {
        observers_.push_back(
            center_.addObserver(name, [this, handler](const Notification& n) { (this->*handler)(n); }));
    };
    add(QVClientFirmUpdate::kDidFinishDL, &QVFirmUpdateCheckController::didFinishDLNotofication);
    add(QVClientFirmUpdate::kDidFailDL, &QVFirmUpdateCheckController::didFailDLNotofication);
    add(QVClientFirmUpdate::kDidFailConn, &QVFirmUpdateCheckController::didFailConnectionNotification);
    add(QVClientFirmUpdate::kServerErr, &QVFirmUpdateCheckController::serverErrConnectionNotofication);
}

void QVFirmUpdateCheckController::removeNotification() {
    for (auto token : observers_) center_.removeObserver(token);
    observers_.clear();
}

void QVFirmUpdateCheckController::didFinishDLNotofication(const Notification& n) {
    if (mCancelFlag_ != 0) return;
    const std::string* path = std::any_cast<std::string>(&n.object);
    answer_.setInfo(path ? QVXMLConverter::copyDictWithURLString(*path) : Value());
}

void QVFirmUpdateCheckController::didFailDLNotofication(const Notification&) { mStatus_ = kStatusDownloadFailed; }
void QVFirmUpdateCheckController::didFailConnectionNotification(const Notification&) {
    mStatus_ = kStatusConnectionFailed;
}
void QVFirmUpdateCheckController::serverErrConnectionNotofication(const Notification&) {
    mStatus_ = kStatusConnectionFailed;
}

std::string QVFirmUpdateCheckController::osVersionText() {
    const SystemVersion v = SystemVersion::current().value_or(SystemVersion{});
    return "M" + std::to_string(v.major) + "_" + std::to_string(v.minor);
}

std::string QVFirmUpdateCheckController::noticeURL() {
    if (QVOnboarderMarkerExists(kQVEnableTestServerMarker))
        return "http://" + hostSetting("FirmUpdateNoticeTestHost", kQVFirmUpdateDefaultTestHost) +
               kQVFirmUpdateTestPath;
    return "https://" + hostSetting("FirmUpdateNoticeHost", kQVFirmUpdateDefaultHost) + kQVFirmUpdatePath;
}

bool QVFirmUpdateCheckController::queryNewFirmwareInfo(const Value& firmwareInfo) {
    const Value& requestInfo = firmwareInfo["RequestInfo"];
    if (!requestInfo.isDict()) return false;
    Value request = requestInfo;
    request.set("FirmupdateToolSetting", Value::dict({{"OsInfo", Value::dict({{"Version", osVersionText()}})}}));
    request.set("Version", "3.0");
    const auto xml = QVXMLConverter::copyXMLWithPropertyList(request, "RequestInfo");
    if (!xml) return false;
    request_.setInfo(Value::dict({{"RequestInfo", std::move(request)}}));
    if (mCancelFlag_ != 0) return false;
    client_.checkFirmUpdate(noticeURL(), *xml);
    return true;
}

bool QVFirmUpdateCheckController::answered() const {
    const Value& info = answer_.infoFirmUpdate();
    return info.isDict() && info.size() > 0;
}

std::optional<QVInfoFirmUpdate> QVFirmUpdateCheckController::getNewFirmwareInfo(const Value& firmwareInfo) {
    if (!queryNewFirmwareInfo(firmwareInfo)) return std::nullopt;
    answer_ = QVInfoFirmUpdate();
    for (int second = 0; second < 4; ++second) {
        if (mStatus_ != kStatusNone) break;
        loop_.runUntil([this] { return answered() || mStatus_ != kStatusNone; }, clock_.now() + 1s);
        if (answered()) return answer_;
    }
    return std::nullopt;
}

std::optional<std::string> QVFirmUpdateCheckController::getNewFirmUpdateToolPath(const Value& device) {
    Value info;
    if (const auto dummy = QVOnboarderReadMarker(kQVDummyFirmInfoMarker, kQVMaxDummyFirmInfoBytes)) {
        if (auto parsed = Value::fromPlistData(*dummy)) info = std::move(*parsed);
    } else {
        info = QVDeviceFirmInfoGetter::getDeviceFirmInfo(device);
    }
    if (!info.isDict() || info.size() == 0) return std::nullopt;
    const auto answer = getNewFirmwareInfo(info);
    if (!answer) return std::nullopt;
    std::string path = answer->firmUpdateToolJumpPathInExpandedInfoAtIndex(0);
    if (path.empty()) return std::nullopt;
    return path;
}

}  // namespace qv
