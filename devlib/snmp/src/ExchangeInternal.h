#pragma once
// The exchange after encoding, so that the table path can tell a request it
// could not build from one that got no reply.

#include "qv/snmp/Ber.h"

#include <sys/socket.h>

#include <cstddef>
#include <cstdint>

int QVSNMPExchangeEncoded(QVSNMPMessage& m, const std::uint8_t* request, std::size_t length, const char* host);

// Port 161 of a numeric address of this family (AF_UNSPEC: either), no name
// lookup; false for none or no such address.
bool QVSNMPNumericPeer(const char* host, int family, sockaddr_storage& peer, socklen_t& length);
