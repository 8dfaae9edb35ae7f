// Table gets and sets over the exchange, and the converters that turn reply
// bindings into dictionary entries.

#include "qv/snmp/Table.h"

#include "ExchangeInternal.h"
#include "TableInternal.h"
#include "qv/devlib/QVCFHelpers.h"
#include "qv/snmp/Exchange.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

// Process-wide and shared by every thread that makes requests.
std::atomic<std::int32_t> gTableRequestCounter{0};

std::string octetText(const QVSNMPBinding& b) {
    const auto* begin = reinterpret_cast<const char*>(b.octets.bytes);
    std::size_t n = b.octets.bytes == nullptr ? 0 : std::min<std::size_t>(b.octets.length, kQVSNMPOctetAreaSize);
    if (const void* zero = n ? std::memchr(begin, 0, n) : nullptr) n = static_cast<const char*>(zero) - begin;
    std::string text(begin == nullptr ? "" : std::string(begin, n));
    return QVIsValidUTF8(text) ? text : std::string();
}

qv::Value::Bytes octetBytes(const QVSNMPBinding& b) {
    if (b.octets.bytes == nullptr) return {};
    const std::size_t n = std::min<std::size_t>(b.octets.length, kQVSNMPOctetAreaSize);
    return qv::Value::Bytes(b.octets.bytes, b.octets.bytes + n);
}

// Keeps an entry that is already there.
void keep(qv::Value& result, const std::string& key, qv::Value v) {
    if (!result.contains(key)) result.set(key, std::move(v));
}

bool sameName(const oidm& a, const oidm& b) {
    return a.count == b.count && a.count <= kQVSNMPMaxArcs &&
           std::equal(a.arcs.begin(), a.arcs.begin() + a.count, b.arcs.begin());
}

void flag(std::uint8_t* connectionError) {
    if (connectionError != nullptr) *connectionError = 1;
}

// Encodes m and runs the exchange: -1 when the request cannot be encoded
// (nothing is sent), else the exchange's result.
int run(QVSNMPMessage& m, const char* host) {
    std::uint8_t request[kQVSNMPRequestBufferSize];
    std::size_t length = 0;
    if (QVSNMPEncodeMessage(m, request, sizeof request, length) != 0) return -1;
    return QVSNMPExchangeEncoded(m, request, length, host);
}

// The library's own path: numbered from the table counter, over the
// exchange; the reply's request-id must be the one sent.
int requestToHost(QVSNMPMessage* m, const char* host) {
    m->requestId = static_cast<std::uint32_t>(QVSNMPTakeTableRequestId());
    const std::uint32_t sent = m->requestId;
    if (run(*m, host) != 0 || m->requestId != sent) return kQVSNMPBadData;
    return kQVSNMPOK;
}

// The reply went into m. A request that could not be encoded got no answer
// either: the caller sees it as one (the flag is set), not as a machine
// that answered nothing.
int exchangeTable(QVSNMPTableRequest request, QVSNMPMessage& m, const char* host, std::uint8_t* connectionError) {
    if (request(&m, host) != 0) {
        flag(connectionError);
        return kQVSNMPBadData;
    }
    return kQVSNMPOK;
}

// Nothing could be sent: as no answer.
qv::Value unanswered(std::uint8_t* connectionError) {
    flag(connectionError);
    return {};
}

}  // namespace

qv::Value QVSNMPTableResult(const QVSNMPTable& t, const QVSNMPMessage& m, const char* host) {
    if (t.count < 0 || static_cast<std::size_t>(t.count) > t.entries.size()) return {};
    qv::Value result = qv::Value::dict();
    for (std::size_t i = 0; i < static_cast<std::size_t>(t.count); ++i) {
        if (i >= m.bindingCount || !sameName(m.bindings[i].name, t.entries[i].oid)) return {};
        if (i < t.columns.size() && t.columns[i].converter != nullptr)
            t.columns[i].converter(result, t.columns[i], m.bindings[i]);
    }
    result.set("Connection", "Network");
    result.set("IPaddress", host != nullptr ? host : "");
    return result;
}

bool QVSNMPTableBuildable(const QVSNMPTable& t) {
    return t.count >= 1 && static_cast<std::size_t>(t.count) <= kQVSNMPMaxBindings &&
           static_cast<std::size_t>(t.count) <= t.entries.size();
}

void QVSNMPPrepareTableRequest(QVSNMPMessage& m, const QVSNMPTable& t, std::uint8_t pduKind) {
    QVSNMPInitMessage(m, static_cast<std::uint16_t>(t.count));
    m.pduKind = pduKind;
    for (std::size_t i = 0; i < static_cast<std::size_t>(t.count); ++i) m.bindings[i].name = t.entries[i].oid;
}

std::int32_t QVSNMPTakeTableRequestId() { return gTableRequestCounter.fetch_add(1, std::memory_order_relaxed); }

int QVSNMPStoreStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    if (binding.type != kQVTypeOctets) return 1;
    keep(result, column.key, octetText(binding));
    return 0;
}

int QVSNMPStoreIntegerValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    if (binding.type != kQVTypeInteger) return 1;
    keep(result, column.key, static_cast<std::int32_t>(binding.integer));
    return 0;
}

int QVSNMPAppendStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    if (binding.type != kQVTypeOctets) return 1;
    const qv::Value* existing = result.find(column.key);
    if (existing == nullptr) {
        result.set(column.key, qv::Value::array());
    } else if (!existing->isArray()) {
        return 1;
    }
    qv::Value list = result[column.key];
    list.append(octetText(binding));
    result.set(column.key, std::move(list));
    return 0;
}

int QVSNMPStoreHexStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    if (binding.type != kQVTypeOctets) return 1;
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : octetBytes(binding)) {
        if (!text.empty()) text += ':';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    keep(result, column.key, std::move(text));
    return 0;
}

int QVSNMPStoreDataValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding) {
    if (binding.type == kQVTypeInteger) {
        const std::int64_t v = binding.integer;
        qv::Value::Bytes bytes(sizeof v);
        std::memcpy(bytes.data(), &v, sizeof v);
        keep(result, column.key, std::move(bytes));
        return 0;
    }
    if (binding.type != kQVTypeOctets) return 1;
    keep(result, column.key, octetBytes(binding));
    return 0;
}

qv::Value QVSNMPGetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         std::uint32_t* errorStatus, std::uint32_t* errorIndex) {
    return QVSNMPGetTableVia(&requestToHost, table, host, connectionError, errorStatus, errorIndex);
}

qv::Value QVSNMPSetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         const qv::Value& values) {
    return QVSNMPSetTableVia(&requestToHost, table, host, connectionError, values);
}

qv::Value QVSNMPGetTableVia(QVSNMPTableRequest request, const QVSNMPTable& table, const char* host,
                            std::uint8_t* connectionError, std::uint32_t* errorStatus, std::uint32_t* errorIndex) {
    if (host == nullptr) return {};
    if (!QVSNMPTableBuildable(table)) return unanswered(connectionError);
    QVSNMPMessage m;
    QVSNMPPrepareTableRequest(m, table, kQVPduGet);
    if (exchangeTable(request, m, host, connectionError) != 0) return {};
    if (m.errorStatus != 0) {
        if (errorStatus != nullptr) *errorStatus = m.errorStatus;
        if (errorIndex != nullptr) *errorIndex = m.errorIndex;
        return {};
    }
    if (errorStatus != nullptr) *errorStatus = 0;
    if (errorIndex != nullptr) *errorIndex = m.errorIndex;
    return QVSNMPTableResult(table, m, host);
}

qv::Value QVSNMPSetTableVia(QVSNMPTableRequest request, const QVSNMPTable& table, const char* host,
                            std::uint8_t* connectionError, const qv::Value& values) {
    if (host == nullptr) return {};
    if (!QVSNMPTableBuildable(table) || !values.isDict()) return unanswered(connectionError);
    QVSNMPMessage m;
    QVSNMPPrepareTableRequest(m, table, kQVPduSet);
    // The values are packed one after another into the message's octet
    // area; the reply reuses the area only after the request is encoded.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(table.count); ++i) {
        if (i >= table.columns.size()) return unanswered(connectionError);
        const qv::Value* v = values.find(table.columns[i].key);
        if (v == nullptr) return unanswered(connectionError);
        QVSNMPBinding& b = m.bindings[i];
        const std::int32_t type = table.entries[i].valueType;
        if (type == kQVTypeInteger) {
            if (!v->isInt()) return unanswered(connectionError);
            b.type = kQVTypeInteger;
            b.integer = static_cast<std::int32_t>(v->asInt());
        } else if (type == kQVTypeOctets) {
            if (v->isString()) {
                const std::string s = v->asString();  // its UTF-8 bytes, counted in bytes
                if (s.size() > kQVSNMPOctetAreaSize - offset) return unanswered(connectionError);
                std::memcpy(m.octetArea.data() + offset, s.data(), s.size());
                b.octets = {static_cast<std::uint16_t>(s.size()), static_cast<std::uint16_t>(s.size()),
                            m.octetArea.data() + offset};
            } else if (v->isData()) {
                const qv::Value::Bytes& d = v->asData();
                if (d.size() > kQVSNMPOctetAreaSize - offset) return unanswered(connectionError);
                if (!d.empty()) std::memcpy(m.octetArea.data() + offset, d.data(), d.size());
                b.octets = {static_cast<std::uint16_t>(d.size()), static_cast<std::uint16_t>(d.size()),
                            m.octetArea.data() + offset};
            } else {
                return unanswered(connectionError);
            }
            b.type = kQVTypeOctets;
            offset += b.octets.length;
        } else {
            return unanswered(connectionError);
        }
    }
    if (exchangeTable(request, m, host, connectionError) != 0) return {};
    if (m.errorStatus != 0) return {};
    return QVSNMPTableResult(table, m, host);
}

qv::Value QVSNMPGetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              std::uint32_t* errorStatus, std::uint32_t* errorIndex) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        qv::Value r = QVSNMPGetTable(table, host, connectionError, errorStatus, errorIndex);
        if (!r.isNone()) return r;
    }
    return {};
}

qv::Value QVSNMPSetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              const qv::Value& values) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        qv::Value r = QVSNMPSetTable(table, host, connectionError, values);
        if (!r.isNone()) return r;
    }
    return {};
}

qv::Value QVSNMPGetTableRetryWithCommunity(QVSNMPCommunityKind community, const QVSNMPTable& table, const char* host,
                                           std::uint8_t* connectionError, std::uint32_t* errorStatus,
                                           std::uint32_t* errorIndex) {
    QVSNMPRequestCommunity carried(community);
    return QVSNMPGetTableRetry(table, host, connectionError, errorStatus, errorIndex);
}
