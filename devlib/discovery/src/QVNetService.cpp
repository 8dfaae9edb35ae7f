#include "qv/discovery/QVNetService.h"

#include "qv/NotificationCenter.h"
#include "qv/PercentEscape.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qv {

namespace {

using bonjour::Error;

std::optional<std::string> txtText(const QVNetServiceRef& service, std::string_view key) {
    if (!service) return std::nullopt;
    auto value = service->txtValue(key);
    if (!value || !isValidUtf8(*value)) return std::nullopt;
    return value;
}

bool isPrinterType(std::string_view type) {
    return type == "_pdl-datastream._tcp." || type == "_printer._tcp." || type == "_ipp._tcp.";
}

// Characters a URL may hold as they are: RFC 2396's unreserved ones and
// "$", its one reserved character the device URI leaves alone. "%" and "#"
// are escaped too, so that the parser gives back the same name.
bool keptInURI(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return c != '\0' && std::strchr("-_.!~*'$", c) != nullptr;
}

// The host part of "scheme://[user@]host[:port][/...]".
std::optional<std::string> hostOf(std::string_view uri) {
    auto scheme = uri.find("://");
    if (scheme == std::string_view::npos) return std::nullopt;
    std::string_view rest = uri.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    std::string_view host;
    if (!rest.empty() && rest.front() == '[') {
        auto close = rest.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = rest.substr(1, close - 1);
    } else {
        host = rest.substr(0, rest.find(':'));
    }
    if (host.empty()) return std::nullopt;
    return std::string(host);
}

void startResolveAfter(const QVNetServiceRef& service, const QVBonjourCallBacks* table, Clock::duration delay,
                       RunLoop& loop, bool* started) {
    *started = service->startResolve(
        loop, [table](const QVNetServiceRef& s, Error e) { QVNetServiceResolveCallBack(s, e, table); }, delay);
}

}  // namespace

QVBonjourCallBacks& QVBonjourCallBackTable() {
    static QVBonjourCallBacks table;
    return table;
}

void QVNetServiceBrowserCallBack(QVNetServiceFlags flags, const QVNetServiceRef& service, Error error,
                                 const QVBonjourCallBacks* table) {
    if (error != Error::None || !table) return;
    if (flags & bonjour::kFlagRemove) {
        if (table->remove) table->remove(service, flags);
    } else if (table->add) {
        table->add(service, flags);
    }
}

void QVBonjourBrowseAddCallBack(const QVNetServiceRef& service, QVNetServiceFlags flags) {
    NotificationCenter::defaultCenter().post(kQVAddNotification, {}, {{"service", service}, {"flag", flags}});
}

void QVBonjourBrowseRemoveCallBack(const QVNetServiceRef& service, QVNetServiceFlags flags) {
    NotificationCenter::defaultCenter().post(kQVRemoveNotification, {}, {{"service", service}, {"flags", flags}});
}

void QVBonjourResolveCallBack(const QVNetServiceRef& service) {
    NotificationCenter::defaultCenter().post(kQVResolveNotification, {}, {{"service", service}});
}

void QVNetServiceResolveCallBack(const QVNetServiceRef& service, Error error, const QVBonjourCallBacks* table) {
    if (!service) return;
    QVNetServiceCancelResolve(service);
    if (error == Error::None) {
        if (table && table->resolved) table->resolved(service);
        return;
    }
    std::fprintf(stderr, "QVNetServiceResolveCallBack: %s: %s\n", service->name().c_str(), bonjour::errorText(error));
    // With the daemon gone nothing can resolve: a new browse starts afresh.
    if (error == Error::NoDaemon || error == Error::DaemonGone) return;
    // A service that does not answer now may later: try again after a pause
    // rather than at once and without end. A removal, a newer report or the
    // end of browsing cancels the pending try.
    RunLoop* loop = bonjour::currentRunLoop();
    if (!loop) return;
    bool started = false;
    startResolveAfter(service, table, kQVNetServiceResolveRetryPause, *loop, &started);
}

int QVNetServiceBrowserStart(QVNetServiceBrowserRef* browser, std::string_view domain,
                             std::optional<std::string_view> type, const QVBonjourCallBacks* table) {
    if (!browser) return 1;
    browser->reset();
    RunLoop* loop = bonjour::currentRunLoop();
    if (!type || type->empty() || !loop) return 1;
    Error error = Error::None;
    *browser = bonjour::Browser::start(
        *loop, *type, domain,
        [table](const QVNetServiceRef& s, unsigned flags, Error e) {
            QVNetServiceBrowserCallBack(static_cast<QVNetServiceFlags>(flags), s, e, table);
        },
        &error);
    if (!*browser) {
        std::fprintf(stderr, "QVNetServiceBrowserStart: %s\n", bonjour::errorText(error));
        return 1;
    }
    return 0;
}

int QVNetServiceBrowserStop(QVNetServiceBrowserRef& browser) {
    if (!browser) return 1;
    browser.reset();
    return 0;
}

int QVNetServiceStartResolve(const QVNetServiceRef& service, const QVBonjourCallBacks* table) {
    if (!service) return 1;
    service->cancelResolve();
    RunLoop* loop = bonjour::currentRunLoop();
    if (!loop) return 1;
    bool started = false;
    startResolveAfter(service, table, {}, *loop, &started);
    return started ? 0 : 1;
}

int QVNetServiceCancelResolve(const QVNetServiceRef& service) {
    if (!service) return 1;
    service->cancelResolve();
    return 0;
}

int QVNetServiceResolveSync(const QVNetServiceRef& service, double timeoutSeconds) {
    if (!service) return 1;
    const auto timeout = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0));
    const Error e = service->resolveSync(timeout);
    service->cancelResolve();
    return e == Error::None ? 0 : 1;
}

int QVNetServiceCopyAddressListFor(std::string_view name, std::string_view type, std::string_view domain, Value* list,
                                   double timeoutSeconds) {
    if (list) *list = Value();
    if (name.empty() || type.empty()) return 1;
    auto service = bonjour::Service::create(std::string(name), std::string(type), std::string(domain));
    if (QVNetServiceResolveSync(service, timeoutSeconds) != 0) return 1;
    if (list) *list = QVNetServiceCopyAddressList(service);
    return 0;
}

Value QVNetServiceCopyAddressList(const QVNetServiceRef& service) {
    if (!service || service->addresses().empty()) return Value();
    Value list = Value::array();
    for (const auto& a : service->addresses()) list.append(a);
    return list;
}

std::optional<QVDeviceURIService> QVDeviceURIServiceOf(std::string_view uri) {
    const std::size_t prefix = uri.starts_with("dnssd://") ? 8 : uri.starts_with("mdns://") ? 7 : 0;
    if (!prefix) return std::nullopt;
    // The service ends where a path or query begins: an escaped name holds
    // neither "/" nor "?".
    const std::string_view host = uri.substr(0, uri.find_first_of("/?", prefix));
    // The protocol label nearest the domain is the type's: a name may hold
    // "._tcp." itself, and the first one found would cut it short.
    const std::size_t tcp = host.rfind("._tcp."), udp = host.rfind("._udp.");
    std::size_t label = tcp == std::string_view::npos ? udp : udp == std::string_view::npos ? tcp : std::max(tcp, udp);
    if (label == std::string_view::npos || label < prefix + 1) return std::nullopt;
    const std::size_t proto = label + 1, protoEnd = proto + 5;
    const std::size_t local = host.rfind("local.");
    if (local == std::string_view::npos || local < protoEnd) return std::nullopt;
    // The type starts after the last "." before the protocol label's own
    // leading "."; the name runs from "://" to that ".".
    const std::size_t dot = host.rfind('.', proto - 2);
    if (dot == std::string_view::npos || dot < prefix) return std::nullopt;
    auto name = percentUnescape(host.substr(prefix, dot - prefix));
    if (!name || name->empty()) return std::nullopt;
    return QVDeviceURIService{std::move(*name), std::string(host.substr(dot + 1, protoEnd - dot - 1)), "local."};
}

int QVDeviceURICopyAddressList(std::string_view uri, Value* list, double timeoutSeconds) {
    if (list) *list = Value();
    if (uri.starts_with("usb://")) return 1;
    if (uri.starts_with("dnssd://") || uri.starts_with("mdns://")) {
        auto service = QVDeviceURIServiceOf(uri);
        if (!service) return 1;
        return QVNetServiceCopyAddressListFor(service->name, service->type, service->domain, list, timeoutSeconds);
    }
    auto host = hostOf(uri);
    if (!host) return 1;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host->c_str(), "5353", &hints, &found) != 0 || !found) return 1;
    char text[INET6_ADDRSTRLEN] = {};
    bool ok = false;
    if (found->ai_family == AF_INET)
        ok = ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof text);
    else if (found->ai_family == AF_INET6)
        ok = ::inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, text, sizeof text);
    ::freeaddrinfo(found);
    if (!ok) return 1;
    if (list) *list = Value::array({Value(std::string(text))});
    return 0;
}

std::string QVNetServiceCreateDeviceURIWith(std::string_view name, std::string_view type, std::string_view domain) {
    std::string uri = "dnssd://" + percentEscape(name, &keptInURI) + "." + std::string(type) + std::string(domain);
    if (type == "_pdl-datastream._tcp.") uri += "/?bidi";
    return uri;
}

std::optional<std::string> QVNetServiceCopyDeviceURI(const QVNetServiceRef& service) {
    if (!service) return std::nullopt;
    return QVNetServiceCreateDeviceURIWith(service->name(), service->type(), service->domain());
}

std::optional<std::string> QVNetServiceCopyModelName(const QVNetServiceRef& service) {
    if (!service) return std::nullopt;
    if (service->type() == "_scanner._tcp.") return txtText(service, "mdl");
    if (isPrinterType(service->type())) return txtText(service, "usb_MDL");
    return std::nullopt;
}

std::optional<std::string> QVNetServiceCopyManufacturer(const QVNetServiceRef& service) {
    if (!service) return std::nullopt;
    if (service->type() == "_scanner._tcp.") return txtText(service, "mfg");
    if (isPrinterType(service->type())) return txtText(service, "usb_MFG");
    return std::nullopt;
}

std::optional<std::string> QVNetServiceCopyNote(const QVNetServiceRef& service) { return txtText(service, "note"); }

const std::string* QVNetServiceGetName(const QVNetServiceRef& service) { return service ? &service->name() : nullptr; }

bool QVNetServiceSupportsURF(const QVNetServiceRef& service) {
    if (!service) return false;
    auto pdl = service->txtValue("pdl");
    if (!pdl) return false;
    std::string lower(*pdl);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower.find("image/urf") != std::string::npos;
}

}  // namespace qv
