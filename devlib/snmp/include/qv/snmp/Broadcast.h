#pragma once
// Finding machines without Bonjour: one SNMP GetRequest to the broadcast
// address of every local IPv4 interface but loopback, and the answers
// collected for 5 s (at most 256 per interface).
//
// Each answer that decodes, carries the request's id, has error-status 0 and
// names the requested objects becomes a result dictionary as a table get
// gives it, with "IPaddress" = the numeric address of the machine that sent
// it. Every function blocks its caller: about 5 s per interface when no
// machine ends the search earlier. They may run on any thread, one search
// beside another.

#include "qv/Value.h"
#include "qv/snmp/Ber.h"
#include "qv/snmp/Table.h"

#include <string_view>

inline constexpr int kQVSNMPBroadcastSeconds = 5;
inline constexpr int kQVSNMPBroadcastMaxAnswers = 256;

// The result dictionaries of every interface, in the interfaces' order (an
// empty array when nothing answered or there is nothing to send on).
qv::Value QVSNMPBroadcastGetTable(const QVSNMPTable& table);

// The result dictionary of the first machine whose "Node" column equals
// `nodeName` exactly, interface by interface; none when no machine has it.
qv::Value QVSNMPBroadcastFindNode(const QVSNMPTable& table, std::string_view nodeName);
// The same on one interface, given by its broadcast address; `m` carries
// the request and then each answer.
qv::Value QVSNMPBroadcastFindNodeOnInterface(QVSNMPMessage& m, const QVSNMPTable& table, const char* broadcastAddress,
                                             std::string_view nodeName);
