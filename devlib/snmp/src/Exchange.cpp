// The UDP exchange: one socket, one datagram out, one datagram back, with
// real two-second waits (these are network time-outs, not pacing).

#include "qv/snmp/Exchange.h"

#include "ExchangeInternal.h"
#include "qv/snmp/Community.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

constexpr int kWaitSeconds = 2;

// Process-wide; requests may come from several threads.
std::atomic<std::uint32_t> gRequestCounter{200};

using Deadline = std::chrono::steady_clock::time_point;

Deadline deadlineAfter(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

// Milliseconds left until the deadline, rounded up; 0 once it has passed.
int msLeft(Deadline d) {
    const auto left = d - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

bool waitFor(int fd, short events, Deadline d) {
    for (;;) {
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, msLeft(d));
        if (r > 0) return (p.revents & events) != 0;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

std::size_t receiveUntil(int fd, std::uint8_t* buffer, std::size_t size, sockaddr_storage* from, socklen_t* fromLen,
                         Deadline d) {
    for (;;) {
        if (!waitFor(fd, POLLIN, d)) return 0;
        socklen_t len = sizeof(sockaddr_storage);
        const ssize_t n = ::recvfrom(fd, buffer, size, 0, reinterpret_cast<sockaddr*>(from), &len);
        if (n > 0) {
            *fromLen = len;
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        return 0;
    }
}

bool samePeer(const sockaddr_storage& a, socklen_t aLen, const sockaddr* b, socklen_t bLen) {
    if (a.ss_family != b->sa_family) return false;
    if (a.ss_family == AF_INET) {
        if (aLen < sizeof(sockaddr_in) || bLen < sizeof(sockaddr_in)) return false;
        const auto& x = reinterpret_cast<const sockaddr_in&>(a);
        const auto* y = reinterpret_cast<const sockaddr_in*>(b);
        return x.sin_port == y->sin_port && x.sin_addr.s_addr == y->sin_addr.s_addr;
    }
    if (a.ss_family == AF_INET6) {
        if (aLen < sizeof(sockaddr_in6) || bLen < sizeof(sockaddr_in6)) return false;
        const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
        const auto* y = reinterpret_cast<const sockaddr_in6*>(b);
        return x.sin6_port == y->sin6_port && std::memcmp(&x.sin6_addr, &y->sin6_addr, sizeof x.sin6_addr) == 0;
    }
    return false;
}

bool isIntegerType(std::uint8_t t) {
    return t == kQVTypeBoolean || t == kQVTypeInteger || t == kQVTypeCounter || t == kQVTypeGauge ||
           t == kQVTypeTimeTicks;
}
bool isOctetType(std::uint8_t t) { return t == kQVTypeOctets || t == kQVTypeIpAddress || t == kQVTypeOpaque; }

int requestAndCopy(QVSNMPMessage& m, QVSNMPItem* items, std::size_t n, const char* host) {
    m.requestId = gRequestCounter.fetch_add(1, std::memory_order_relaxed);
    m.bindingCount = static_cast<std::uint16_t>(n);
    if (const int r = QVSNMPExchange(m, host); r != 0) return r;
    if (m.errorStatus != 0) return static_cast<int>(m.errorStatus);
    for (std::size_t i = 0; i < m.bindingCount; ++i) {
        const QVSNMPBinding& b = m.bindings[i];
        if (b.replyIndex >= n) return kQVSNMPBadData;
        QVSNMPItem& item = items[b.replyIndex];
        if (b.type != item.type) return kQVSNMPBadData;
        if (isIntegerType(b.type)) {
            item.integer = b.integer;
        } else if (isOctetType(b.type)) {
            // The value and its terminating zero must both fit.
            if (item.bytes == nullptr || std::size_t{b.octets.length} + 1 > item.capacity) return kQVSNMPBadData;
            if (b.octets.length != 0) std::memcpy(item.bytes, b.octets.bytes, b.octets.length);
            item.bytes[b.octets.length] = 0;
            item.length = b.octets.length;
        }
    }
    return kQVSNMPOK;
}

}  // namespace

void QVSNMPInitMessage(QVSNMPMessage& m, std::uint16_t count) {
    m.version = 0;
    m.communityLength =
        static_cast<std::uint16_t>(QVSNMPCopyCommunity(m.communityStore.data(), m.communityStore.size()));
    m.community = m.communityStore.data();
    m.errorStatus = 0;
    m.errorIndex = 0;
    m.bindingCount = count;
    for (std::size_t i = 0; i < count && i < kQVSNMPMaxBindings; ++i) {
        m.bindings[i].type = kQVTypeNull;
        m.bindings[i].integer = 0;
        m.bindings[i].octets = {};
    }
}

std::size_t QVUDPSendWithTimeout(int socket, const std::uint8_t* bytes, std::size_t length, const sockaddr* peer,
                                 socklen_t peerLength, int seconds) {
    const Deadline d = deadlineAfter(seconds);
    for (;;) {
        if (!waitFor(socket, POLLOUT, d)) return 0;
        const ssize_t n = ::sendto(socket, bytes, length, 0, peer, peerLength);
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return 0;
    }
}

std::size_t QVUDPReceiveWithTimeout(int socket, std::uint8_t* buffer, std::size_t size, sockaddr_storage* from,
                                    socklen_t* fromLength, int seconds) {
    if (buffer == nullptr || from == nullptr || fromLength == nullptr) return 0;
    return receiveUntil(socket, buffer, size, from, fromLength, deadlineAfter(seconds));
}

int QVSNMPExchange(QVSNMPMessage& m, const char* host) {
    std::uint8_t request[kQVSNMPRequestBufferSize];
    std::size_t length = 0;
    if (QVSNMPEncodeMessage(m, request, sizeof request, length) != 0) return kQVSNMPBadData;
    return QVSNMPExchangeEncoded(m, request, length, host);
}

bool QVSNMPNumericPeer(const char* host, int family, sockaddr_storage& peer, socklen_t& length) {
    if (host == nullptr) return false;
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host, "161", &hints, &found) != 0 || found == nullptr) return false;
    length = found->ai_addrlen;
    std::memcpy(&peer, found->ai_addr, std::min<std::size_t>(length, sizeof peer));
    ::freeaddrinfo(found);
    return true;
}

std::size_t QVUDPReceiveFromPeer(int socket, std::uint8_t* buffer, std::size_t size, const sockaddr* peer,
                                 socklen_t peerLength, int seconds) {
    if (buffer == nullptr || peer == nullptr) return 0;
    const Deadline d = deadlineAfter(seconds);
    for (;;) {
        if (!waitFor(socket, POLLIN, d)) return 0;
        sockaddr_storage from{};
        socklen_t fromLen = sizeof from;
        const ssize_t n = ::recvfrom(socket, buffer, size, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return 0;
        }
        if (n > 0 && samePeer(from, fromLen, peer, peerLength)) return static_cast<std::size_t>(n);
    }
}

int QVSNMPExchangeEncoded(QVSNMPMessage& m, const std::uint8_t* request, std::size_t length, const char* host) {
    sockaddr_storage peer{};
    socklen_t peerLen = 0;
    if (!QVSNMPNumericPeer(host, AF_UNSPEC, peer, peerLen)) return kQVSNMPNoHost;

    const int fd = ::socket(peer.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kQVSNMPNoHost;

    const auto* peerAddr = reinterpret_cast<const sockaddr*>(&peer);
    std::size_t received = 0;
    if (QVUDPSendWithTimeout(fd, request, length, peerAddr, peerLen, kWaitSeconds) == length)
        received = QVUDPReceiveFromPeer(fd, m.reply.data(), kQVSNMPMaxDatagram, peerAddr, peerLen, kWaitSeconds);
    ::close(fd);
    if (received == 0) return kQVSNMPBadData;
    return QVSNMPDecodeMessage(m, m.reply.data(), received);
}

std::uint32_t QVSNMPGetRequestCounter() { return gRequestCounter.load(std::memory_order_relaxed); }

int QVSNMPGet(QVSNMPMessage& m, QVSNMPItem* items, std::size_t n, const char* host) {
    if (n > kQVSNMPMaxBindings || (n != 0 && items == nullptr)) return kQVSNMPBadData;
    if (m.pduKind != kQVPduGetNext) m.pduKind = kQVPduGet;
    for (std::size_t i = 0; i < n; ++i) m.bindings[i].type = kQVTypeNull;
    return requestAndCopy(m, items, n, host);
}

int QVSNMPSet(QVSNMPMessage& m, QVSNMPItem* items, std::size_t n, const char* host) {
    if (n > kQVSNMPMaxBindings || (n != 0 && items == nullptr)) return kQVSNMPBadData;
    m.pduKind = kQVPduSet;
    // All octet values go into the record's one area, one after another.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < n; ++i) {
        QVSNMPBinding& b = m.bindings[i];
        const QVSNMPItem& item = items[i];
        b.type = item.type;
        b.integer = item.integer;
        b.octets = {};
        if (isOctetType(item.type)) {
            if (item.length > kQVSNMPOctetAreaSize - offset || (item.length != 0 && item.bytes == nullptr))
                return kQVSNMPBadData;
            if (item.length != 0) std::memcpy(m.octetArea.data() + offset, item.bytes, item.length);
            b.octets = {item.length, item.length, m.octetArea.data() + offset};
            offset += item.length;
        }
    }
    return requestAndCopy(m, items, n, host);
}
