#pragma once
// The DNS Service Discovery programming interface, over the local mDNS
// daemon's compatibility library: browse, resolve and record queries, each
// an operation with a socket that becomes readable when a reply waits, and
// TXT record access. Generic: nothing here knows what is being looked for.
//
// Replies are handed to an operation's handler by process(), on the thread
// that calls it.

#include "qv/Clock.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::bonjour::dnssd {

using ErrorCode = std::int32_t;
inline constexpr ErrorCode kNoError = 0;
inline constexpr ErrorCode kUnknown = -65537;
inline constexpr ErrorCode kNoSuchName = -65538;
inline constexpr ErrorCode kNoMemory = -65539;
inline constexpr ErrorCode kBadParam = -65540;
inline constexpr ErrorCode kBadReference = -65541;

using Flags = std::uint32_t;
inline constexpr Flags kFlagMoreComing = 0x1;
inline constexpr Flags kFlagAdd = 0x2;

// Record types and the Internet class, for queryRecord.
inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypeAAAA = 28;
inline constexpr std::uint16_t kClassIN = 1;

// All interfaces.
inline constexpr std::uint32_t kAnyInterface = 0;

struct BrowseReply {
    Flags flags;
    std::uint32_t interface;
    ErrorCode error;
    std::string name, type, domain;
};

struct ResolveReply {
    Flags flags;
    std::uint32_t interface;
    ErrorCode error;
    std::string fullName, hostTarget;
    std::uint16_t port;  // host byte order
    std::vector<std::uint8_t> txt;
};

struct RecordReply {
    Flags flags;
    std::uint32_t interface;
    ErrorCode error;
    std::string fullName;
    std::uint16_t type, recordClass;
    std::vector<std::uint8_t> data;
};

// One operation under way. Its reference is deallocated exactly once: by
// reset() or when the object goes, whichever comes first; a reply handler
// may reset the operation it belongs to.
class Operation {
public:
    Operation();
    ~Operation();
    Operation(Operation&& other) noexcept;
    Operation& operator=(Operation&& other) noexcept;
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    bool active() const;
    // The descriptor to wait on, or -1 when not active.
    int socket() const;
    // Reads one waiting reply and calls the operation's handler with it;
    // the library's error code (kBadReference when not active).
    ErrorCode process();
    void reset();

    struct State;

private:
    friend struct OperationAccess;
    std::unique_ptr<State> state_;
};

// Each starts `op` (resetting what it held); kNoError, or the library's
// code with `op` left inactive. An empty domain is the default domain.
ErrorCode browse(Operation& op, std::uint32_t interface, std::string_view type, std::string_view domain,
                 std::function<void(const BrowseReply&)> handler);
ErrorCode resolve(Operation& op, std::uint32_t interface, std::string_view name, std::string_view type,
                  std::string_view domain, std::function<void(const ResolveReply&)> handler);
ErrorCode queryRecord(Operation& op, std::uint32_t interface, std::string_view fullName, std::uint16_t type,
                      std::uint16_t recordClass, std::function<void(const RecordReply&)> handler);

enum class Wait { Ready, TimedOut, Interrupted, Failed };
// poll() for the descriptor to become readable, for at most `timeout`.
Wait waitReadable(int fd, Clock::duration timeout);

// TXT record items ("key=value", "key" or "key=") as the record holds them.
struct TxtItem {
    std::string key;
    std::optional<std::string> value;  // nullopt for "key" without "="
};
// The items in record order; an item whose key does not fit `maxKey`
// bytes, or is empty, is left out. Bounded by the record's own lengths.
std::vector<TxtItem> txtItems(const std::uint8_t* txt, std::size_t length, std::size_t maxKey = 255);
// The value of the first item whose key equals `key` without regard to
// ASCII case; nullopt when there is none, "" for a key without a value.
std::optional<std::string> txtValue(const std::uint8_t* txt, std::size_t length, std::string_view key);

// The numeric address of a host as a resolver would give it first, or
// nullopt: numeric texts as they are; names in ".local" asked of the mDNS
// daemon (A first, then AAAA, each for at most `timeout`); others through
// the system resolver (getaddrinfo, any family, datagram sockets, `port`
// as service).
std::optional<std::string> lookupHostAddress(std::string_view host, std::uint16_t port,
                                             Clock::duration timeout = std::chrono::seconds(2));

}  // namespace qv::bonjour::dnssd
