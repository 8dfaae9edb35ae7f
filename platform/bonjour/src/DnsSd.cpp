#include "qv/bonjour/DnsSd.h"

#include "qv/bonjour/Bonjour.h"

#include <dns_sd.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <variant>

namespace qv::bonjour {
std::string withoutTrailingDot(std::string_view text);
}

namespace qv::bonjour::dnssd {

struct Operation::State {
    DNSServiceRef ref = nullptr;
    std::variant<std::monostate, std::function<void(const BrowseReply&)>, std::function<void(const ResolveReply&)>,
                 std::function<void(const RecordReply&)>>
        handler;
    // Set while process() runs for this operation: a reset from inside a
    // handler leaves the deallocation to process(), once the library has
    // returned.
    std::atomic<bool> inProcess{false};
    std::atomic<bool> resetRequested{false};
    // Replies the library handed over during one process(), handed on to
    // the handler on the caller's thread once it has returned (the library
    // may call back on a thread of its own).
    std::mutex mutex;
    std::vector<std::variant<BrowseReply, ResolveReply, RecordReply>> pending;

    void keep(std::variant<BrowseReply, ResolveReply, RecordReply> reply) {
        std::lock_guard lock(mutex);
        pending.push_back(std::move(reply));
    }
    void dispatch(const std::variant<BrowseReply, ResolveReply, RecordReply>& reply) {
        std::visit(
            [&](const auto& r) {
                using R = std::decay_t<decltype(r)>;
                // In place: a handler may keep state between replies. The
                // state outlives a reset made by the handler (see process()).
                if (auto* h = std::get_if<std::function<void(const R&)>>(&handler); h && *h) (*h)(r);
            },
            reply);
    }

    ~State() {
        if (ref) DNSServiceRefDeallocate(ref);
    }
};

struct OperationAccess {
    static Operation::State& fresh(Operation& op) {
        op.reset();
        op.state_ = std::make_unique<Operation::State>();
        return *op.state_;
    }
    static void fail(Operation& op) { op.state_.reset(); }
};

namespace {

std::string text(const char* s) { return s ? std::string(s) : std::string(); }

bool callable(Operation::State* s) { return s && !s->resetRequested.load(); }

void DNSSD_API browseReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                           const char* name, const char* type, const char* domain, void* context) {
    auto* s = static_cast<Operation::State*>(context);
    if (!callable(s)) return;
    s->keep(
        BrowseReply{flags, interface, error, text(name), withTrailingDot(text(type)), withTrailingDot(text(domain))});
}

void DNSSD_API resolveReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                            const char* fullName, const char* hostTarget, uint16_t port, uint16_t txtLength,
                            const unsigned char* txt, void* context) {
    auto* s = static_cast<Operation::State*>(context);
    if (!callable(s)) return;
    ResolveReply r{flags, interface, error, text(fullName), text(hostTarget), ntohs(port), {}};
    if (txt && txtLength) r.txt.assign(txt, txt + txtLength);
    s->keep(std::move(r));
}

void DNSSD_API recordReply(DNSServiceRef, DNSServiceFlags flags, uint32_t interface, DNSServiceErrorType error,
                           const char* fullName, uint16_t type, uint16_t recordClass, uint16_t length, const void* data,
                           uint32_t, void* context) {
    auto* s = static_cast<Operation::State*>(context);
    if (!callable(s)) return;
    RecordReply r{flags, interface, error, text(fullName), type, recordClass, {}};
    if (data && length)
        r.data.assign(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + length);
    s->keep(std::move(r));
}

bool endsWithLocal(std::string_view host) {
    if (!host.empty() && host.back() == '.') host.remove_suffix(1);
    constexpr std::string_view suffix = ".local";
    if (host.size() <= suffix.size()) return false;
    std::string_view tail = host.substr(host.size() - suffix.size());
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        char c = tail[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::optional<std::string> numeric(std::string_view host) {
    std::string h(host);
    unsigned char buf[sizeof(in6_addr)];
    char out[INET6_ADDRSTRLEN];
    if (inet_pton(AF_INET, h.c_str(), buf) == 1 && inet_ntop(AF_INET, buf, out, sizeof out)) return std::string(out);
    if (inet_pton(AF_INET6, h.c_str(), buf) == 1 && inet_ntop(AF_INET6, buf, out, sizeof out)) return std::string(out);
    return std::nullopt;
}

// The first answer of one record type from the mDNS daemon.
std::optional<std::string> queryAddress(const std::string& host, std::uint16_t type, Clock::duration timeout) {
    Operation op;
    std::optional<std::string> found;
    const bool v4 = type == kTypeA;
    const ErrorCode e = queryRecord(op, kAnyInterface, host, type, kClassIN, [&](const RecordReply& r) {
        if (found || r.error != kNoError || !(r.flags & kFlagAdd)) return;
        char out[INET6_ADDRSTRLEN + IF_NAMESIZE + 1] = {};
        if (v4 && r.data.size() == 4) {
            if (inet_ntop(AF_INET, r.data.data(), out, sizeof out)) found = out;
        } else if (!v4 && r.data.size() == 16) {
            if (!inet_ntop(AF_INET6, r.data.data(), out, sizeof out)) return;
            std::string a(out);
            // A link-local address is only reachable through its interface.
            if (r.data[0] == 0xfe && (r.data[1] & 0xc0) == 0x80) {
                char name[IF_NAMESIZE] = {};
                a += '%';
                a += (r.interface && if_indextoname(r.interface, name)) ? std::string(name)
                                                                        : std::to_string(r.interface);
            }
            found = a;
        }
    });
    if (e != kNoError) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!found) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= Clock::duration::zero()) break;
        const Wait w = waitReadable(op.socket(), left);
        if (w == Wait::Interrupted) continue;
        if (w != Wait::Ready || op.process() != kNoError) break;
    }
    return found;
}

}  // namespace

Operation::Operation() = default;

Operation::~Operation() { reset(); }

Operation::Operation(Operation&& other) noexcept : state_(std::move(other.state_)) {}

Operation& Operation::operator=(Operation&& other) noexcept {
    if (this != &other) {
        reset();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Operation::active() const { return state_ && state_->ref; }

int Operation::socket() const { return active() ? DNSServiceRefSockFD(state_->ref) : -1; }

ErrorCode Operation::process() {
    if (!active()) return kBadReference;
    State* s = state_.get();
    s->inProcess = true;
    const ErrorCode e = DNSServiceProcessResult(s->ref);
    std::vector<std::variant<BrowseReply, ResolveReply, RecordReply>> replies;
    {
        std::lock_guard lock(s->mutex);
        replies.swap(s->pending);
    }
    for (const auto& r : replies) {
        if (s->resetRequested) break;
        s->dispatch(r);
    }
    s->inProcess = false;
    // Reset by a handler: ownership came here.
    if (s->resetRequested) delete s;
    return e;
}

void Operation::reset() {
    if (!state_) return;
    if (state_->inProcess) {
        state_->resetRequested = true;
        (void)state_.release();
        return;
    }
    state_.reset();
}

ErrorCode browse(Operation& op, std::uint32_t interface, std::string_view type, std::string_view domain,
                 std::function<void(const BrowseReply&)> handler) {
    auto& s = OperationAccess::fresh(op);
    s.handler = std::move(handler);
    const std::string t = withoutTrailingDot(type), d = withoutTrailingDot(domain);
    const ErrorCode e =
        DNSServiceBrowse(&s.ref, 0, interface, t.c_str(), d.empty() ? nullptr : d.c_str(), &browseReply, &s);
    if (e != kNoError) {
        s.ref = nullptr;
        OperationAccess::fail(op);
    }
    return e;
}

ErrorCode resolve(Operation& op, std::uint32_t interface, std::string_view name, std::string_view type,
                  std::string_view domain, std::function<void(const ResolveReply&)> handler) {
    auto& s = OperationAccess::fresh(op);
    s.handler = std::move(handler);
    const std::string n(name), t = withoutTrailingDot(type), d = withoutTrailingDot(domain);
    const ErrorCode e = DNSServiceResolve(&s.ref, 0, interface, n.c_str(), t.c_str(), d.empty() ? "local" : d.c_str(),
                                          &resolveReply, &s);
    if (e != kNoError) {
        s.ref = nullptr;
        OperationAccess::fail(op);
    }
    return e;
}

ErrorCode queryRecord(Operation& op, std::uint32_t interface, std::string_view fullName, std::uint16_t type,
                      std::uint16_t recordClass, std::function<void(const RecordReply&)> handler) {
    auto& s = OperationAccess::fresh(op);
    s.handler = std::move(handler);
    const std::string n(fullName);
    const ErrorCode e = DNSServiceQueryRecord(&s.ref, 0, interface, n.c_str(), type, recordClass, &recordReply, &s);
    if (e != kNoError) {
        s.ref = nullptr;
        OperationAccess::fail(op);
    }
    return e;
}

Wait waitReadable(int fd, Clock::duration timeout) {
    if (fd < 0) return Wait::Failed;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    if (ms < 0) ms = 0;
    if (ms > 24 * 3600 * 1000) ms = 24 * 3600 * 1000;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(ms));
    if (n < 0) return errno == EINTR ? Wait::Interrupted : Wait::Failed;
    if (n == 0) return Wait::TimedOut;
    if (p.revents & POLLIN) return Wait::Ready;
    return Wait::Failed;
}

std::vector<TxtItem> txtItems(const std::uint8_t* txt, std::size_t length, std::size_t maxKey) {
    std::vector<TxtItem> items;
    if (!txt) return items;
    std::size_t at = 0;
    while (at < length) {
        const std::size_t n = txt[at++];
        if (n > length - at) break;  // an item running past the record ends it
        std::string_view item(reinterpret_cast<const char*>(txt + at), n);
        at += n;
        const auto eq = item.find('=');
        std::string_view key = item.substr(0, eq);
        if (key.empty() || key.size() > maxKey) continue;
        TxtItem t{std::string(key), std::nullopt};
        if (eq != std::string_view::npos) t.value = std::string(item.substr(eq + 1));
        items.push_back(std::move(t));
    }
    return items;
}

std::optional<std::string> txtValue(const std::uint8_t* txt, std::size_t length, std::string_view key) {
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    const std::string wanted = lower(key);
    for (const auto& item : txtItems(txt, length))
        if (lower(item.key) == wanted) return item.value.value_or(std::string());
    return std::nullopt;
}

std::optional<std::string> lookupHostAddress(std::string_view host, std::uint16_t port, Clock::duration timeout) {
    if (host.empty()) return std::nullopt;
    if (auto n = numeric(host)) return n;
    const std::string name(host);
    if (endsWithLocal(host)) {
        if (auto a = queryAddress(name, kTypeA, timeout)) return a;
        return queryAddress(name, kTypeAAAA, timeout);
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(name.c_str(), service.c_str(), &hints, &found) != 0 || !found) return std::nullopt;
    char out[INET6_ADDRSTRLEN] = {};
    std::optional<std::string> result;
    if (found->ai_family == AF_INET &&
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr, out, sizeof out))
        result = out;
    else if (found->ai_family == AF_INET6 &&
             inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(found->ai_addr)->sin6_addr, out, sizeof out))
        result = out;
    ::freeaddrinfo(found);
    return result;
}

}  // namespace qv::bonjour::dnssd
