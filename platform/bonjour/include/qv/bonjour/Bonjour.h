#pragma once
// Browsing and resolving DNS-SD services through the local mDNS daemon
// (Avahi), on a qv::RunLoop. Generic: nothing here knows what is being
// looked for.
//
// Service types and domains keep their trailing dots everywhere this layer
// reports them ("_ipp._tcp.", "local."). A browser reports a service once per
// network interface and address family it is seen on; a resolution gathers
// the addresses of every such report that its browser knows of.

#include "qv/Clock.h"
#include "qv/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bonjour {

// Report flag of a browser: the service went away on one interface.
inline constexpr unsigned kFlagRemove = 8;

enum class Error : int {
    None = 0,
    BadArgument = 1,  // missing name or type, not a valid DNS-SD text
    NoDaemon = 2,     // no mDNS daemon to talk to
    DaemonGone = 3,   // the daemon went away while we worked with it
    NotFound = 4,     // nothing answered a resolution
    TimedOut = 5,     // a synchronous resolution ran out of time
    Failed = 6,       // the daemon refused or failed the request
};
const char* errorText(Error error);

// Where a browser saw a service: the daemon's interface index and address
// family (its own numbering).
struct Location {
    int interface = -1;
    int protocol = -1;
    friend bool operator==(const Location&, const Location&) = default;
};

// The run loop the calling thread does its browsing and resolving on (set
// by whoever owns the loop: the application's main run loop, a tool's
// PollRunLoop). None by default.
RunLoop* currentRunLoop();
void setCurrentRunLoop(RunLoop* loop);
// Makes `loop` the thread's current run loop for one scope.
class CurrentRunLoopScope {
public:
    explicit CurrentRunLoopScope(RunLoop& loop);
    ~CurrentRunLoopScope();
    CurrentRunLoopScope(const CurrentRunLoopScope&) = delete;
    CurrentRunLoopScope& operator=(const CurrentRunLoopScope&) = delete;

private:
    RunLoop* previous_;
};

class LocationBook;
struct ResolveState;

// One service instance: name, type and domain, and what its latest
// resolution found. Used on the thread of the run loop it resolves on.
class Service : public std::enable_shared_from_this<Service> {
public:
    using ResolveCallback = std::function<void(const std::shared_ptr<Service>& service, Error error)>;

    // A service of the three texts, not tied to any browser: a resolution
    // first looks for it on every interface.
    static std::shared_ptr<Service> create(std::string name, std::string type, std::string domain);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    const std::string& domain() const { return domain_; }
    // Where the report that made this object saw it, if from a browser.
    std::optional<Location> location() const { return location_; }

    // Starts resolving on `loop` after `delay`, cancelling any earlier
    // resolution; `callback` runs once on that loop, with Error::None and
    // the results set, or with the error. Returns false (and never calls
    // back) when the daemon cannot be reached at all.
    bool startResolve(RunLoop& loop, ResolveCallback callback, Clock::duration delay = {});
    // Stops a resolution and its pending start; the callback is not called.
    void cancelResolve();
    bool isResolving() const;
    // How many resolutions were started on this object (pending starts
    // included), for traces and tests.
    std::uint64_t resolveStarts() const { return resolveStarts_; }

    // Resolves on a private loop of the calling thread, for at most
    // `timeout`. Cancels any asynchronous resolution first.
    Error resolveSync(Clock::duration timeout);

    // Results of the latest successful resolution. Addresses as numeric
    // texts, one per interface and family, IPv4 before IPv6 on each
    // interface; IPv6 link-local ones carry their interface
    // ("fe80::1%eth0") so that they can be used as they are.
    bool isResolved() const { return resolved_; }
    const std::vector<std::string>& addresses() const { return addresses_; }
    const std::string& hostName() const { return hostName_; }
    std::uint16_t port() const { return port_; }
    // The TXT record's entries as raw bytes ("key=value", "key"), in record
    // order; and the value of the first entry whose key matches without
    // regard to ASCII case ("" for a key without "=").
    const std::vector<std::string>& txtEntries() const { return txt_; }
    std::optional<std::string> txtValue(std::string_view key) const;

    // Results as a resolution would set them, for code that builds services
    // by hand (tests of the layers above).
    void setResolvedForTesting(std::vector<std::string> addresses, std::vector<std::string> txt,
                               std::string hostName = {}, std::uint16_t port = 0);

private:
    friend class Browser;
    friend struct ResolveState;
    Service(std::string name, std::string type, std::string domain);

    std::string name_, type_, domain_;
    std::optional<Location> location_;
    std::weak_ptr<LocationBook> book_;
    std::unique_ptr<ResolveState> resolve_;
    std::uint64_t resolveStarts_ = 0;

    bool resolved_ = false;
    std::vector<std::string> addresses_;
    std::string hostName_;
    std::uint16_t port_ = 0;
    std::vector<std::string> txt_;
};

class Client;

// A browser of one service type. Callbacks run on its run loop: a new
// Service object for every report, flags 0 for "seen" and kFlagRemove for
// "gone"; on a failure (the daemon went away) once with no service and the
// error, after which the browser reports nothing more.
class Browser {
public:
    using Callback = std::function<void(const std::shared_ptr<Service>& service, unsigned flags, Error error)>;

    // Starts browsing `type` in `domain` ("" for the default domain).
    // Null with `error` set when it cannot start.
    static std::unique_ptr<Browser> start(RunLoop& loop, std::string_view type, std::string_view domain,
                                          Callback callback, Error* error = nullptr);
    ~Browser();  // stops; no callback after this
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

    struct Impl;

private:
    explicit Browser(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "x." for "x", unchanged when it ends in "." or is empty.
std::string withTrailingDot(std::string_view text);

}  // namespace qv::bonjour
