#include "Client.h"
#include "LocationBook.h"
#include "qv/bonjour/Bonjour.h"

#include <avahi-client/lookup.h>
#include <avahi-common/address.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>

#include <net/if.h>

#include <algorithm>
#include <cstdio>

namespace qv::bonjour {

namespace {
thread_local RunLoop* tCurrentLoop = nullptr;

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Address text as a caller can use it: a link-local IPv6 address is only
// reachable through its interface, so the interface goes with it.
std::string addressText(const AvahiAddress* a, int interface) {
    char buf[AVAHI_ADDRESS_STR_MAX];
    if (!avahi_address_snprint(buf, sizeof buf, a)) return {};
    std::string text(buf);
    if (a->proto == AVAHI_PROTO_INET6 && a->data.ipv6.address[0] == 0xfe && (a->data.ipv6.address[1] & 0xc0) == 0x80) {
        char name[IF_NAMESIZE] = {};
        text += '%';
        if (interface > 0 && if_indextoname(static_cast<unsigned>(interface), name))
            text += name;
        else
            text += std::to_string(interface);
    }
    return text;
}

}  // namespace

RunLoop* currentRunLoop() { return tCurrentLoop; }
void setCurrentRunLoop(RunLoop* loop) { tCurrentLoop = loop; }
CurrentRunLoopScope::CurrentRunLoopScope(RunLoop& loop) : previous_(tCurrentLoop) { tCurrentLoop = &loop; }
CurrentRunLoopScope::~CurrentRunLoopScope() { tCurrentLoop = previous_; }

std::string withTrailingDot(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out.back() != '.') out += '.';
    return out;
}

std::string withoutTrailingDot(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

const char* errorText(Error error) {
    switch (error) {
    case Error::None: return "no error";
    case Error::BadArgument: return "bad argument";
    case Error::NoDaemon: return "no mDNS daemon";
    case Error::DaemonGone: return "the mDNS daemon went away";
    case Error::NotFound: return "not found";
    case Error::TimedOut: return "timed out";
    case Error::Failed: return "failed";
    }
    return "unknown error";
}

// One resolution under way: a resolver per known location, and, for a
// service no browser reported, a browser that finds its locations first.
struct ResolveState {
    struct Pending {
        ResolveState* state;
        Location location;
        AvahiServiceResolver* resolver = nullptr;
        bool done = false;
        bool found = false;
        int avahiError = 0;
        std::string address, host;
        std::uint16_t port = 0;
        std::vector<std::string> txt;
    };

    Service* owner;
    std::shared_ptr<Client> client;
    Service::ResolveCallback callback;
    RunLoop::Id startTimer = 0;
    Client::Token failureToken = 0;
    AvahiServiceBrowser* finder = nullptr;
    bool began = false;
    std::vector<std::unique_ptr<Pending>> pending;

    ~ResolveState() {
        if (startTimer) client->loop().cancelTimer(startTimer);
        if (failureToken) client->removeFailureHandler(failureToken);
        if (finder) avahi_service_browser_free(finder);
        for (auto& p : pending)
            if (p->resolver) avahi_service_resolver_free(p->resolver);
    }

    void begin(const std::vector<Location>& known) {
        began = true;
        if (known.empty()) {
            finder = avahi_service_browser_new(
                client->avahi(), AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, withoutTrailingDot(owner->type_).c_str(),
                owner->domain_.empty() ? nullptr : withoutTrailingDot(owner->domain_).c_str(),
                static_cast<AvahiLookupFlags>(0), &ResolveState::found, this);
            if (!finder) return finish(Error::BadArgument);
            return;
        }
        for (const Location& l : known) add(l);
        check();
    }

    void add(Location l) {
        for (auto& p : pending)
            if (p->location == l) return;
        auto p = std::make_unique<Pending>();
        p->state = this;
        p->location = l;
        p->resolver = avahi_service_resolver_new(client->avahi(), l.interface, l.protocol, owner->name_.c_str(),
                                                 withoutTrailingDot(owner->type_).c_str(),
                                                 withoutTrailingDot(owner->domain_).c_str(), l.protocol,
                                                 static_cast<AvahiLookupFlags>(0), &ResolveState::resolved, p.get());
        if (!p->resolver) {
            p->done = true;
            p->avahiError = avahi_client_errno(client->avahi());
        }
        pending.push_back(std::move(p));
    }

    static void found(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                      const char* name, const char*, const char*, AvahiLookupResultFlags, void* userdata) {
        auto* self = static_cast<ResolveState*>(userdata);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            if (name && self->owner->name_ == name) self->add({interface, protocol});
            return;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_FAILURE:
            avahi_service_browser_free(self->finder);
            self->finder = nullptr;
            return self->check();
        default: return;
        }
    }

    static void resolved(AvahiServiceResolver* r, AvahiIfIndex interface, AvahiProtocol, AvahiResolverEvent event,
                         const char*, const char*, const char*, const char* host, const AvahiAddress* a, uint16_t port,
                         AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
        auto* p = static_cast<Pending*>(userdata);
        ResolveState* self = p->state;
        p->done = true;
        if (event == AVAHI_RESOLVER_FOUND && a) {
            p->found = true;
            p->address = addressText(a, interface);
            p->host = host ? host : "";
            p->port = port;
            for (AvahiStringList* e = txt; e; e = avahi_string_list_get_next(e))
                p->txt.emplace_back(reinterpret_cast<const char*>(avahi_string_list_get_text(e)),
                                    avahi_string_list_get_size(e));
        } else {
            p->avahiError = avahi_client_errno(avahi_service_resolver_get_client(r));
        }
        avahi_service_resolver_free(r);
        p->resolver = nullptr;
        self->check();
    }

    void check() {
        if (!began || finder) return;
        for (auto& p : pending)
            if (!p->done) return;
        std::vector<Pending*> order;
        for (auto& p : pending)
            if (p->found) order.push_back(p.get());
        if (order.empty()) return finish(pending.empty() ? Error::NotFound : Error::Failed);
        std::stable_sort(order.begin(), order.end(), [](const Pending* a, const Pending* b) {
            if (a->location.interface != b->location.interface) return a->location.interface < b->location.interface;
            return (a->location.protocol == AVAHI_PROTO_INET) && (b->location.protocol != AVAHI_PROTO_INET);
        });
        Service& s = *owner;
        s.addresses_.clear();
        for (const Pending* p : order)
            if (std::find(s.addresses_.begin(), s.addresses_.end(), p->address) == s.addresses_.end())
                s.addresses_.push_back(p->address);
        s.hostName_ = order.front()->host;
        s.port_ = order.front()->port;
        s.txt_ = order.front()->txt;
        s.resolved_ = true;
        finish(Error::None);
    }

    // Ends the resolution and calls back; `this` is gone afterwards.
    void finish(Error error) {
        std::shared_ptr<Service> service = owner->weak_from_this().lock();
        auto cb = std::move(callback);
        std::unique_ptr<ResolveState> self = std::move(owner->resolve_);
        // The resolvers may be inside their own callbacks: the client is
        // kept until they return.
        std::shared_ptr<Client> keep = client;
        self.reset();
        if (cb && service) cb(service, error);
    }
};

Service::Service(std::string name, std::string type, std::string domain)
    : name_(std::move(name)), type_(std::move(type)), domain_(std::move(domain)) {}

Service::~Service() = default;

std::shared_ptr<Service> Service::create(std::string name, std::string type, std::string domain) {
    return std::shared_ptr<Service>(new Service(std::move(name), withTrailingDot(type),
                                                domain.empty() ? std::string("local.") : withTrailingDot(domain)));
}

bool Service::startResolve(RunLoop& loop, ResolveCallback callback, Clock::duration delay) {
    cancelResolve();
    Error error = Error::None;
    auto client = Client::forLoop(loop, &error);
    if (!client) return false;
    ++resolveStarts_;
    auto state = std::make_unique<ResolveState>();
    ResolveState* raw = state.get();
    raw->owner = this;
    raw->client = client;
    raw->callback = std::move(callback);
    // Not while the daemon is gone: a pending or running resolution ends
    // with that error instead.
    raw->failureToken = client->onFailure([raw] {
        raw->failureToken = 0;
        raw->finish(Error::DaemonGone);
    });
    // Started from the loop even without a delay, so that the callback
    // never runs inside this call.
    raw->startTimer = loop.addTimer(delay, std::nullopt, [raw] {
        raw->startTimer = 0;
        std::vector<Location> known;
        if (auto book = raw->owner->book_.lock())
            known = book->locations(raw->owner->name_, raw->owner->type_, raw->owner->domain_);
        if (known.empty() && raw->owner->location_) known.push_back(*raw->owner->location_);
        raw->begin(known);
    });
    resolve_ = std::move(state);
    return true;
}

void Service::cancelResolve() { resolve_.reset(); }

bool Service::isResolving() const { return resolve_ != nullptr; }

Error Service::resolveSync(Clock::duration timeout) {
    cancelResolve();
    PollRunLoop loop;
    bool done = false;
    Error result = Error::TimedOut;
    if (!startResolve(loop, [&](const std::shared_ptr<Service>&, Error e) {
            done = true;
            result = e;
        }))
        return Error::NoDaemon;
    loop.runUntil([&] { return done; }, Clock::system().now() + timeout);
    cancelResolve();
    // One more round frees what was left for the loop's next turn.
    loop.runUntil(Clock::system().now());
    return result;
}

std::optional<std::string> Service::txtValue(std::string_view key) const {
    const std::string wanted = lowerAscii(key);
    for (const std::string& e : txt_) {
        auto eq = e.find('=');
        std::string_view k = std::string_view(e).substr(0, eq);
        if (lowerAscii(k) != wanted) continue;
        return eq == std::string::npos ? std::string() : e.substr(eq + 1);
    }
    return std::nullopt;
}

void Service::setResolvedForTesting(std::vector<std::string> addresses, std::vector<std::string> txt,
                                    std::string hostName, std::uint16_t port) {
    addresses_ = std::move(addresses);
    txt_ = std::move(txt);
    hostName_ = std::move(hostName);
    port_ = port;
    resolved_ = true;
}

}  // namespace qv::bonjour
