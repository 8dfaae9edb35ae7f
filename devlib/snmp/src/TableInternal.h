#pragma once
// The table path's building of a request and reading of a reply, shared
// with the broadcast search.

#include "qv/Value.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Table.h"

#include <cstdint>

// The result dictionary of a reply whose bindings name the table's objects
// in order: every column whose converter takes its value, plus "Connection"
// = "Network" and "IPaddress" = host. A column whose value has another type
// is left out; the row is still an answer, even with no column left. None
// when the reply names other objects or too few.
qv::Value QVSNMPTableResult(const QVSNMPTable& table, const QVSNMPMessage& reply, const char* host);

// A table a request can be built from: 1 to 20 entries, no more than it has.
bool QVSNMPTableBuildable(const QVSNMPTable& table);

// m initialised for the table's objects (the community in force), as a
// request of this PDU kind; the caller numbers it.
void QVSNMPPrepareTableRequest(QVSNMPMessage& m, const QVSNMPTable& table, std::uint8_t pduKind);
