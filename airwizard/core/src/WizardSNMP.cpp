// The wizard's transport. Network time-outs are real two-second waits; the
// pauses between tries are the callers' and go through their clock.

#include "qv/airwizard/WizardSNMP.h"

#include "qv/snmp/Community.h"
#include "qv/snmp/Exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

namespace qv::airwizard {

namespace {

constexpr int kWaitSeconds = 2;
constexpr auto kStopCheckStep = std::chrono::milliseconds(250);

// --- the wizard's community ---

std::mutex gCommunityMutex;
std::condition_variable gHoldFree;
bool gCommunityChosen = false;
std::array<std::uint8_t, kQVSNMPMaxCommunity> gCommunity{};
std::size_t gCommunityLength = 0;
std::optional<std::thread::id> gHolder;

// Under gCommunityMutex.
void takeLibraryCommunity() {
    gCommunityLength = QVSNMPCopyCommunity(gCommunity.data(), gCommunity.size());
    gCommunityChosen = true;
}

// --- tables ---

// The library's table path over the transport below, carrying the wizard's
// community.
int wizardTableRequest(QVSNMPMessage* m, const char* host) {
    m->communityLength =
        static_cast<std::uint16_t>(QVWizardCopyCommunity(m->communityStore.data(), m->communityStore.size()));
    m->community = m->communityStore.data();
    return QVSNMPRequestToAddress(m, host);
}

}  // namespace

std::optional<QVSNMPNormalisedAddress> QVSNMPCopyNormalisedAddress(std::string_view address) {
    std::string out;
    std::size_t parts = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = address.find('.', start);
        const std::string_view part =
            address.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (++parts > kMaxAddressParts || part.size() > kMaxAddressPartLength) return std::nullopt;
        // At most 7 digits: the number always fits.
        std::uint32_t number = 0;
        for (char c : part) {
            if (c < '0' || c > '9') break;
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        if (!out.empty() || parts > 1) out += '.';
        out += std::to_string(number);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (out.empty() || out.size() > kMaxNormalisedLength) return std::nullopt;
    QVSNMPNormalisedAddress a;
    std::memcpy(a.text.data(), out.data(), out.size());
    return a;
}

int QVSNMPExchangeIPv4(QVSNMPMessage& m, const QVSNMPNormalisedAddress& address, int mode) {
    std::uint8_t request[kQVSNMPRequestBufferSize];
    std::size_t length = 0;
    if (QVSNMPEncodeMessage(m, request, sizeof request, length) != 0) return kQVSNMPBadData;
    if (mode == kQVSNMPModeNone) return kQVSNMPBadData;

    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return kQVSNMPNoHost;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(161);
    std::size_t received = 0;
    // A text that is no dotted IPv4 address reaches no machine.
    if (::inet_pton(AF_INET, address.c_str(), &peer.sin_addr) == 1 &&
        QVUDPSendWithTimeout(fd, request, length, reinterpret_cast<const sockaddr*>(&peer), sizeof peer,
                             kWaitSeconds) == length)
        received = QVUDPReceiveFromPeer(fd, m.reply.data(), kQVSNMPMaxDatagram,
                                        reinterpret_cast<const sockaddr*>(&peer), sizeof peer, kWaitSeconds);
    ::close(fd);
    if (received == 0) return kQVSNMPBadData;
    return QVSNMPDecodeMessage(m, m.reply.data(), received);
}

int QVSNMPRequestToAddress(QVSNMPMessage* m, std::string_view address) {
    if (m == nullptr) return kQVSNMPNoHost;
    const auto normalised = QVSNMPCopyNormalisedAddress(address);
    if (!normalised) return kQVSNMPNoHost;
    m->requestId = static_cast<std::uint32_t>(QVSNMPTakeTableRequestId());
    const std::uint32_t sent = m->requestId;
    const int r = QVSNMPExchangeIPv4(*m, *normalised, kQVSNMPModeExchange);
    if (r != 0) return r;
    return m->requestId == sent ? kQVSNMPOK : kQVSNMPNoHost;
}

int QVSNMPStoreOctetsAsData(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    // The library's data converter also takes integers; this one does not.
    if (binding.type != kQVTypeOctets) return 1;
    return QVSNMPStoreDataValue(result, column, binding);
}

qv::Value QVSNMPGetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         std::uint32_t* errorStatus, std::uint32_t* errorIndex) {
    return QVSNMPGetTableVia(&wizardTableRequest, table, host, connectionError, errorStatus, errorIndex);
}

qv::Value QVSNMPSetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         const qv::Value& values) {
    return QVSNMPSetTableVia(&wizardTableRequest, table, host, connectionError, values);
}

qv::Value QVSNMPGetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              std::uint32_t* errorStatus, std::uint32_t* errorIndex) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        qv::Value r = qv::airwizard::QVSNMPGetTable(table, host, connectionError, errorStatus, errorIndex);
        if (!r.isNone()) return r;
    }
    return {};
}

qv::Value QVSNMPSetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              const qv::Value& values) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        qv::Value r = qv::airwizard::QVSNMPSetTable(table, host, connectionError, values);
        if (!r.isNone()) return r;
    }
    return {};
}

bool QVWizardChooseCommunity(bool oem) {
    std::lock_guard lock(gCommunityMutex);
    if (gHolder && *gHolder != std::this_thread::get_id()) return false;
    if (oem)
        QVSNMPSetOEMCommunity();
    else
        QVSNMPSetDefaultCommunity();
    takeLibraryCommunity();
    return true;
}

std::size_t QVWizardCopyCommunity(std::uint8_t* out, std::size_t capacity) {
    std::lock_guard lock(gCommunityMutex);
    if (!gCommunityChosen) takeLibraryCommunity();
    const std::size_t n = std::min(capacity, gCommunityLength);
    if (n != 0) std::memcpy(out, gCommunity.data(), n);
    return n;
}

QVWizardCommunityHold::QVWizardCommunityHold() {
    std::unique_lock lock(gCommunityMutex);
    gHoldFree.wait(lock, [] { return !gHolder.has_value(); });
    gHolder = std::this_thread::get_id();
}

QVWizardCommunityHold::~QVWizardCommunityHold() {
    {
        std::lock_guard lock(gCommunityMutex);
        gHolder.reset();
    }
    gHoldFree.notify_all();
}

bool sleepUnlessStopped(qv::Clock& clock, qv::Clock::duration d, const std::atomic<bool>* stop) {
    if (stop == nullptr) {
        clock.sleep(d);
        return true;
    }
    while (d > qv::Clock::duration::zero()) {
        if (stop->load()) return false;
        const qv::Clock::duration step = std::min<qv::Clock::duration>(d, kStopCheckStep);
        clock.sleep(step);
        d -= step;
    }
    return !stop->load();
}

}  // namespace qv::airwizard
