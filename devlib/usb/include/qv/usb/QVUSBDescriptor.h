#pragma once
// USB string descriptors as text. Both readers stop at the bytes received
// and at the descriptor's own length, whichever comes first.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace qv {

// One UTF-16 unit as UTF-8 into `destination` (room for 3 bytes): the
// number of bytes written, 0 for the unit 0.
std::size_t QVUTF16UnitToUTF8(std::uint16_t unit, char* destination);

// The text of a string descriptor: (length - 2) / 2 little-endian UTF-16
// units after the length and type bytes. None when its length byte is
// below 2 or fewer than 2 bytes came.
std::optional<std::string> QVUSBStringFromDescriptor(const std::uint8_t* descriptor, std::size_t received);

// The same text as UTF-8 for a destination of `destinationSize` bytes: it
// stops at a unit 0 or before the text and its terminating zero would no
// longer fit.
std::string QVUSBUTF8FromDescriptor(const std::uint8_t* descriptor, std::size_t received, std::size_t destinationSize);

}  // namespace qv
