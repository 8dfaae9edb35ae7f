#pragma once
// The library's glue over the platform's network services: the browse and
// resolve callbacks that post the in-process notifications, asynchronous and
// synchronous resolution, address lists, TXT fields and the "dnssd://"
// device URI with its builder and parser.
//
// Plain functions report 0 for success and 1 for failure. Everything runs on
// the calling thread's current run loop (qv::bonjour::currentRunLoop()).

#include "qv/Value.h"
#include "qv/bonjour/Bonjour.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

using QVNetServiceRef = std::shared_ptr<bonjour::Service>;
using QVNetServiceBrowserRef = std::unique_ptr<bonjour::Browser>;

// In-process notifications, posted on the default center with no object.
inline constexpr const char* kQVAddNotification = "addNotificationInternal";          // "service", "flag"
inline constexpr const char* kQVRemoveNotification = "removeNotificationInternal";    // "service", "flags"
inline constexpr const char* kQVResolveNotification = "resolveNotificationInternal";  // "service"
// User-information values: "service" a QVNetServiceRef, "flag"/"flags" a
// QVNetServiceFlags.
using QVNetServiceFlags = std::uint32_t;

// The browse callback table handed to every browser and resolution.
struct QVBonjourCallBacks {
    void (*add)(const QVNetServiceRef& service, QVNetServiceFlags flags) = nullptr;
    void (*remove)(const QVNetServiceRef& service, QVNetServiceFlags flags) = nullptr;
    void (*resolved)(const QVNetServiceRef& service) = nullptr;
};
// The one table of the process.
QVBonjourCallBacks& QVBonjourCallBackTable();

// A failed resolution is tried again after this pause (not at once, and not
// while the daemon is gone).
inline constexpr std::chrono::seconds kQVNetServiceResolveRetryPause{2};

// Callbacks.
void QVNetServiceBrowserCallBack(QVNetServiceFlags flags, const QVNetServiceRef& service, bonjour::Error error,
                                 const QVBonjourCallBacks* table);
void QVBonjourBrowseAddCallBack(const QVNetServiceRef& service, QVNetServiceFlags flags);
void QVBonjourBrowseRemoveCallBack(const QVNetServiceRef& service, QVNetServiceFlags flags);
void QVBonjourResolveCallBack(const QVNetServiceRef& service);
void QVNetServiceResolveCallBack(const QVNetServiceRef& service, bonjour::Error error, const QVBonjourCallBacks* table);

// Browsing and resolution.
int QVNetServiceBrowserStart(QVNetServiceBrowserRef* browser, std::string_view domain,
                             std::optional<std::string_view> type, const QVBonjourCallBacks* table);
int QVNetServiceBrowserStop(QVNetServiceBrowserRef& browser);
int QVNetServiceStartResolve(const QVNetServiceRef& service, const QVBonjourCallBacks* table);
int QVNetServiceCancelResolve(const QVNetServiceRef& service);
int QVNetServiceResolveSync(const QVNetServiceRef& service, double timeoutSeconds);

// Address lists: arrays of numeric address texts; none when there is none.
int QVNetServiceCopyAddressListFor(std::string_view name, std::string_view type, std::string_view domain, Value* list,
                                   double timeoutSeconds);
Value QVNetServiceCopyAddressList(const QVNetServiceRef& service);
int QVDeviceURICopyAddressList(std::string_view deviceURI, Value* list, double timeoutSeconds);

// The service a "dnssd://" or "mdns://" device URI names, read without
// resolving it: the name unescaped, the type with its protocol label
// ("_ipp._tcp."), the domain "local.". nullopt for any other URI and for one
// that names no service.
struct QVDeviceURIService {
    std::string name, type, domain;
    friend bool operator==(const QVDeviceURIService&, const QVDeviceURIService&) = default;
};
std::optional<QVDeviceURIService> QVDeviceURIServiceOf(std::string_view deviceURI);

// Device URIs.
std::string QVNetServiceCreateDeviceURIWith(std::string_view name, std::string_view type, std::string_view domain);
std::optional<std::string> QVNetServiceCopyDeviceURI(const QVNetServiceRef& service);

// TXT fields; none for a missing service or field or a value that is not
// valid UTF-8.
std::optional<std::string> QVNetServiceCopyModelName(const QVNetServiceRef& service);
std::optional<std::string> QVNetServiceCopyManufacturer(const QVNetServiceRef& service);
std::optional<std::string> QVNetServiceCopyNote(const QVNetServiceRef& service);
const std::string* QVNetServiceGetName(const QVNetServiceRef& service);
bool QVNetServiceSupportsURF(const QVNetServiceRef& service);

}  // namespace qv
