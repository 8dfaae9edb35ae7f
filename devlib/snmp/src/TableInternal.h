#pragma once
// The table path's reading of a reply, shared with the broadcast search.

#include "qv/Value.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Table.h"

// The result dictionary of a reply whose bindings name the table's objects
// in order: every column whose converter takes its value, plus "Connection"
// = "Network" and "IPaddress" = host. A column whose value has another type
// is left out; the row is still an answer, even with no column left. None
// when the reply names other objects or too few.
qv::Value QVSNMPTableResult(const QVSNMPTable& table, const QVSNMPMessage& reply, const char* host);
