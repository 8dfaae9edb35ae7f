#pragma once
// The wizard's SNMP transport: IPv4 only, to a normalised dotted address,
// with the wizard's own community so that nothing outside a running setup
// can change what its requests carry. Built on the library's codec and
// request tables.

#include "qv/Clock.h"
#include "qv/Value.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Table.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

namespace qv::airwizard {

// Limits of the normalised form.
inline constexpr std::size_t kMaxAddressParts = 8;
inline constexpr std::size_t kMaxAddressPartLength = 7;
inline constexpr std::size_t kMaxNormalisedLength = 31;

// Exchange modes: 4 sends and receives; 6 sends nothing (bad data, 5).
inline constexpr int kQVSNMPModeExchange = 4;
inline constexpr int kQVSNMPModeNone = 6;

struct QVSNMPNormalisedAddress {
    std::array<char, kMaxNormalisedLength + 1> text{};  // zero-filled
    const char* c_str() const { return text.data(); }
};

// Every part's leading decimal number (0 without one), joined by "." again:
// "192.168.001.010" is "192.168.1.10", "" is "0". None for more than 8
// parts, a part longer than 7 characters or a result longer than 31.
std::optional<QVSNMPNormalisedAddress> QVSNMPCopyNormalisedAddress(std::string_view address);

// Encodes m, sends it to the IPv4 address of `address` on port 161 (mode 4)
// and decodes the reply from that peer into m: 0, 1 (no socket) or 5
// (cannot encode, mode 6, not an IPv4 address, no reply within 2 s, bad
// reply).
int QVSNMPExchangeIPv4(QVSNMPMessage& m, const QVSNMPNormalisedAddress& address, int mode);

// Normalise, number the request from the table request counter, exchange;
// 1 when the reply's request-id is not the one sent.
int QVSNMPRequestToAddress(QVSNMPMessage* m, std::string_view address);

// The raw-octets converter: an OCTET STRING as data under the column key
// (an entry already there is kept); any other type is refused.
int QVSNMPStoreOctetsAsData(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);

// The wizard's table get and set: as the library's, over the transport
// above and with the wizard's community. A column of another type is left
// out of an answer; a request that cannot be built is not sent and sets the
// connection-error flag, as one that got no answer.
qv::Value QVSNMPGetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         std::uint32_t* errorStatus, std::uint32_t* errorIndex);
qv::Value QVSNMPSetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         const qv::Value& values);
// At most two attempts; the first result.
qv::Value QVSNMPGetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              std::uint32_t* errorStatus, std::uint32_t* errorIndex);
qv::Value QVSNMPSetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              const qv::Value& values);

// The community the wizard's requests carry: process-wide, one lock. It
// starts as the library's community in force; choosing also makes the
// library's default or OEM community current. False (nothing changed)
// while a setup on another thread holds it.
bool QVWizardChooseCommunity(bool oem);
std::size_t QVWizardCopyCommunity(std::uint8_t* out, std::size_t capacity);

// Held by a setup from the choice of the community to its last request:
// meanwhile only the holding thread may choose, so the record threads and
// the worker all send the one community chosen. A second hold waits.
class QVWizardCommunityHold {
public:
    QVWizardCommunityHold();
    ~QVWizardCommunityHold();
    QVWizardCommunityHold(const QVWizardCommunityHold&) = delete;
    QVWizardCommunityHold& operator=(const QVWizardCommunityHold&) = delete;
};

// Waits `d` on the clock in short steps, ending early once *stop is set
// (when given). False when stopped.
bool sleepUnlessStopped(qv::Clock& clock, qv::Clock::duration d, const std::atomic<bool>* stop);

}  // namespace qv::airwizard
