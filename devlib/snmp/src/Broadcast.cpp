// The SNMP broadcast search: one GetRequest per interface, to its broadcast
// address, and every answer that arrives within the window. The waits are
// network time-outs, on the real clock.

#include "qv/snmp/Broadcast.h"

#include "ExchangeInternal.h"
#include "TableInternal.h"
#include "qv/snmp/Exchange.h"
#include "qv/snmp/SysConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int kSendSeconds = 2;
// Each wait for an answer lasts at most this long, and never past the window.
constexpr std::chrono::seconds kMaxWait{2};

using SteadyClock = std::chrono::steady_clock;

// The GetRequest of the table, as a table get builds it, encoded into
// `request`; its request-id in m.requestId. False when it cannot be encoded.
bool encodeRequest(QVSNMPMessage& m, const QVSNMPTable& table, std::uint8_t* request, std::size_t& length) {
    QVSNMPPrepareTableRequest(m, table, kQVPduGet);
    m.requestId = static_cast<std::uint32_t>(QVSNMPTakeTableRequestId());
    return QVSNMPEncodeMessage(m, request, kQVSNMPRequestBufferSize, length) == 0;
}

// A broadcast datagram socket; -1 when none can be made.
int broadcastSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool numericIPv4(const char* text, sockaddr_in& out) {
    sockaddr_storage peer{};
    socklen_t length = 0;
    if (!QVSNMPNumericPeer(text, AF_INET, peer, length)) return false;
    std::memcpy(&out, &peer, sizeof out);
    return true;
}

// One datagram into m.reply before the deadline: its length (none when
// nothing came) and the sender's numeric address.
std::optional<std::size_t> receiveBefore(int fd, QVSNMPMessage& m, SteadyClock::time_point deadline,
                                         std::string& sender) {
    for (;;) {
        const auto left = deadline - SteadyClock::now();
        if (left <= SteadyClock::duration::zero()) return std::nullopt;
        const auto wait = std::min<SteadyClock::duration>(left, kMaxWait);
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) continue;  // the wait ended: the window decides
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n =
            ::recvfrom(fd, m.reply.data(), kQVSNMPMaxDatagram, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
        if (n < 0) return std::nullopt;
        char text[INET_ADDRSTRLEN] = {};
        if (from.sin_family != AF_INET || ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text) == nullptr)
            text[0] = '\0';
        sender = text;
        return static_cast<std::size_t>(n);
    }
}

// Sends the table's request to one broadcast address and hands every usable
// answer to `take`, which returns true to end the search. Nothing is sent
// for a table or an address that cannot be used.
void search(QVSNMPMessage& m, const QVSNMPTable& table, const char* broadcastAddress,
            const std::function<bool(qv::Value&)>& take) {
    if (!QVSNMPTableBuildable(table)) return;
    sockaddr_in peer{};
    if (!numericIPv4(broadcastAddress, peer)) return;
    std::uint8_t request[kQVSNMPRequestBufferSize];
    std::size_t length = 0;
    if (!encodeRequest(m, table, request, length)) return;
    const std::uint32_t sent = m.requestId;
    const int fd = broadcastSocket();
    if (fd < 0) return;
    if (QVUDPSendWithTimeout(fd, request, length, reinterpret_cast<const sockaddr*>(&peer), sizeof peer,
                             kSendSeconds) == length) {
        const auto deadline = SteadyClock::now() + std::chrono::seconds(kQVSNMPBroadcastSeconds);
        for (int answers = 0; answers < kQVSNMPBroadcastMaxAnswers; ++answers) {
            std::string sender;
            const std::optional<std::size_t> received = receiveBefore(fd, m, deadline, sender);
            if (!received) break;
            m.bindingCount = static_cast<std::uint16_t>(table.count);
            if (QVSNMPDecodeMessage(m, m.reply.data(), *received) != 0) continue;
            if (m.requestId != sent || m.errorStatus != 0 || sender.empty()) continue;
            qv::Value result = QVSNMPTableResult(table, m, sender.c_str());
            if (!result.isNone() && take(result)) break;
        }
    }
    ::close(fd);
}

// The interfaces worth a search: first address and first broadcast address
// present, the address not loopback's.
template <class Each>
void forEachInterface(Each each) {
    qv::Value list;
    if (QVSysConfigCopyCurrentLocalAddressList(list) != 0) return;
    for (std::size_t i = 0; i < QVSysConfigAddressListCount(list); ++i) {
        const auto address = QVSysConfigAddressAtIndex(list, i);
        const auto broadcast = QVSysConfigBroadcastAddressAtIndex(list, i);
        if (!address || !broadcast || *address == "127.0.0.1") continue;
        if (each(*broadcast)) return;
    }
}

bool hasNode(const qv::Value& result, std::string_view nodeName) {
    const qv::Value& node = result["Node"];
    return node.isString() && node.asString() == nodeName;
}

}  // namespace

qv::Value QVSNMPBroadcastGetTable(const QVSNMPTable& table) {
    qv::Value all = qv::Value::array();
    if (!QVSNMPTableBuildable(table)) return all;
    auto m = std::make_unique<QVSNMPMessage>();
    forEachInterface([&](const std::string& broadcast) {
        search(*m, table, broadcast.c_str(), [&](qv::Value& result) {
            all.append(std::move(result));
            return false;
        });
        return false;
    });
    return all;
}

qv::Value QVSNMPBroadcastFindNodeOnInterface(QVSNMPMessage& m, const QVSNMPTable& table, const char* broadcastAddress,
                                             std::string_view nodeName) {
    qv::Value found;
    search(m, table, broadcastAddress, [&](qv::Value& result) {
        if (!hasNode(result, nodeName)) return false;
        found = std::move(result);
        return true;
    });
    return found;
}

qv::Value QVSNMPBroadcastFindNode(const QVSNMPTable& table, std::string_view nodeName) {
    qv::Value found;
    if (!QVSNMPTableBuildable(table)) return found;
    auto m = std::make_unique<QVSNMPMessage>();
    forEachInterface([&](const std::string& broadcast) {
        found = QVSNMPBroadcastFindNodeOnInterface(*m, table, broadcast.c_str(), nodeName);
        return !found.isNone();
    });
    return found;
}
