#pragma once
// One SNMP request and its reply over UDP port 161, and the low-level
// request forms built on it.

#include "qv/snmp/Ber.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

// Version 0, the community in force (copied into the record), no error,
// `count` bindings of type NULL. The caller sets the PDU kind, the
// request-id and the binding names.
void QVSNMPInitMessage(QVSNMPMessage& m, std::uint16_t count);

// Encodes m, sends it to `host` (a numeric IPv4 or IPv6 address, no name
// lookup) on port 161 and decodes the reply into m: 0, 1 (not a numeric
// address, no socket) or 5 (cannot encode, no reply within 2 s, cannot
// decode). Only a datagram from the peer's address and port counts.
int QVSNMPExchange(QVSNMPMessage& m, const char* host);

// Bytes sent, or 0 when the socket did not become writable within
// `seconds` or the send failed.
std::size_t QVUDPSendWithTimeout(int socket, const std::uint8_t* bytes, std::size_t length, const sockaddr* peer,
                                 socklen_t peerLength, int seconds);
// Bytes received (the sender's address in *from), or 0 when nothing came
// within `seconds` or the receive failed.
std::size_t QVUDPReceiveWithTimeout(int socket, std::uint8_t* buffer, std::size_t size, sockaddr_storage* from,
                                    socklen_t* fromLength, int seconds);
// Bytes of the first non-empty datagram from `peer` (its address and port)
// within `seconds`, or 0: datagrams of other senders, and empty ones, are
// passed over within the same time.
std::size_t QVUDPReceiveFromPeer(int socket, std::uint8_t* buffer, std::size_t size, const sockaddr* peer,
                                 socklen_t peerLength, int seconds);

// The request-id the next low-level request takes; starts at 200.
std::uint32_t QVSNMPGetRequestCounter();

// A caller's value for the low-level forms: its type, an integer, or
// octets in bytes[0..capacity).
struct QVSNMPItem {
    std::uint8_t type = kQVTypeNull;
    std::int64_t integer = 0;
    std::uint8_t* bytes = nullptr;
    std::uint16_t capacity = 0;
    std::uint16_t length = 0;
};

// m: initialised with n binding names (GetNext kept when chosen). Returns
// the exchange's result, else a nonzero error-status, else 5 when a reply
// value is not of its item's type or does not fit its item with a
// terminating zero; else 0 with every item filled.
int QVSNMPGet(QVSNMPMessage& m, QVSNMPItem* items, std::size_t n, const char* host);
// As QVSNMPGet with a SetRequest carrying the items' values.
int QVSNMPSet(QVSNMPMessage& m, QVSNMPItem* items, std::size_t n, const char* host);
