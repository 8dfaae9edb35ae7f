#pragma once
// The exchange after encoding, so that the table path can tell a request it
// could not build from one that got no reply.

#include "qv/snmp/Ber.h"

#include <cstddef>
#include <cstdint>

int QVSNMPExchangeEncoded(QVSNMPMessage& m, const std::uint8_t* request, std::size_t length, const char* host);
