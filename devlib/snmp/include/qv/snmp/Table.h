#pragma once
// Table-driven requests: the objects of one request, each with the value
// type it should have and a column that turns the reply value into a
// dictionary entry.

#include "qv/Value.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Community.h"

#include <cstdint>
#include <string>
#include <vector>

struct QvTableColumn;

// Stores the binding's value under the column's key of `result` (a dict):
// 0, or nonzero when the value is not of the type the converter handles.
using QVSNMPConverter = int (*)(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);

struct QvTableColumn {
    std::string key;
    QVSNMPConverter converter = nullptr;
};

struct QVSNMPTableEntry {
    std::int32_t valueType = kQVTypeNull;  // kQVTypeInteger or kQVTypeOctets
    oidm oid;
};

struct QVSNMPTable {
    std::vector<QVSNMPTableEntry> entries;
    std::int32_t count = 0;              // at most kQVSNMPMaxBindings, and no more than entries
    std::vector<QvTableColumn> columns;  // one per entry, in the same order
};

// Converters. Only the exact tags 2 (INTEGER) and 4 (OCTET STRING) are
// accepted where the type says so.
int QVSNMPStoreStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);
int QVSNMPStoreIntegerValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);
int QVSNMPAppendStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);
int QVSNMPStoreHexStringValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);
int QVSNMPStoreDataValue(qv::Value& result, const QvTableColumn& column, const QVSNMPBinding& binding);

// The request-id of the next table request; the counter starts at 0 and
// grows by one for every get, set and broadcast search.
std::int32_t QVSNMPTakeTableRequestId();

// A dictionary of the converted columns plus "Connection" = "Network" and
// "IPaddress" = host, or none. A column whose value has another type than
// its converter takes is left out and the others stay; an answer keeps its
// dictionary even when no column is left. None comes in two kinds only:
// - no answer: nothing in time, bad data, another request-id, or a request
//   that cannot be built (no entries, more than 20, an identifier without a
//   BER form), which is never sent. *connectionError is set to 1 (never
//   cleared);
// - an SNMP error answer: error-status and error-index are stored (when
//   given), the flag is left alone.
// (A reply naming other objects than asked also gives none, flag alone.)
// Without a host nothing is touched.
qv::Value QVSNMPGetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         std::uint32_t* errorStatus, std::uint32_t* errorIndex);
// Sets every entry to values[column key]: a number for an INTEGER entry, a
// text (its UTF-8 bytes) or data for an OCTET STRING entry. A value that is
// missing, of another kind, or does not fit the 1500-byte octet area makes
// a request that cannot be built: none, flag set, nothing sent. The reply
// (the values the machine took) is read as the get's.
qv::Value QVSNMPSetTable(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                         const qv::Value& values);

// How a table request reaches its machine: numbers m, sends it to host and
// decodes the reply into m. 0, or nonzero for no answer (also a reply with
// another request-id, or a request that could not be encoded).
using QVSNMPTableRequest = int (*)(QVSNMPMessage* m, const char* host);

// The get and set above over another transport; those two use the exchange
// with request-ids from the table counter.
qv::Value QVSNMPGetTableVia(QVSNMPTableRequest request, const QVSNMPTable& table, const char* host,
                            std::uint8_t* connectionError, std::uint32_t* errorStatus, std::uint32_t* errorIndex);
qv::Value QVSNMPSetTableVia(QVSNMPTableRequest request, const QVSNMPTable& table, const char* host,
                            std::uint8_t* connectionError, const qv::Value& values);

// At most two attempts; the first result.
qv::Value QVSNMPGetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              std::uint32_t* errorStatus, std::uint32_t* errorIndex);
qv::Value QVSNMPSetTableRetry(const QVSNMPTable& table, const char* host, std::uint8_t* connectionError,
                              const qv::Value& values);

// QVSNMPGetTableRetry with the request carrying the built-in community of
// `community`, whatever community is in force; the one in force is not
// changed, so threads that make requests at once do not disturb each other.
qv::Value QVSNMPGetTableRetryWithCommunity(QVSNMPCommunityKind community, const QVSNMPTable& table, const char* host,
                                           std::uint8_t* connectionError, std::uint32_t* errorStatus,
                                           std::uint32_t* errorIndex);
