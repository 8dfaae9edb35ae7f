#pragma once
// IEEE 1284 device identifiers: the GET_DEVICE_ID reply, its "KEY:value;"
// entries and the look-ups the watcher, the URI builder and the controllers
// make on them. Every function reads only the bytes it is given.

#include "qv/Value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// The identifier text of a GET_DEVICE_ID reply: the bytes after the two
// big-endian length bytes, up to the length they give (which counts them)
// and never past the `received` bytes. None when fewer than 2 bytes came or
// the length is below 2.
std::optional<std::string_view> QVDeviceIDTextFromReply(const std::uint8_t* reply, std::size_t received);
// The identifier's own length (the first two bytes, big-endian); 0 when
// fewer than 2 bytes came.
std::size_t QVDeviceIDReplyLength(const std::uint8_t* reply, std::size_t received);

// The value of `key`, else of `longKey` (each searched anywhere, without
// regard to case): from after the key, leading blanks skipped, to the next
// ";" or the end, trailing blanks kept. None when neither key is there.
std::optional<std::string> QVDeviceIDCopyValue(std::string_view text, std::string_view key, std::string_view longKey);

struct QVDeviceIDRange {
    std::ptrdiff_t start = -1;  // -1: none
    std::size_t length = 0;
};

// The value that begins at `start`: leading blanks skipped, up to the next
// `delimiter` or the end of the text.
QVDeviceIDRange QVDeviceIDValueRange(std::string_view text, char delimiter, std::size_t start);

// True when a command set, model or manufacturer key is present.
bool QVDeviceIDIsValid(std::string_view text);

// The first entry of the comma-separated `list` that holds one of the
// comma-separated items of the identifier's `key` (or `longKey`) value:
// its position and the length of the list from there. A value found only
// under the long key must fill the rest of the list from an entry's start.
QVDeviceIDRange QVDeviceIDFindListValue(std::string_view list, std::string_view identifier, std::string_view key,
                                        std::string_view longKey);

// The watcher's reading of "MFG:" or "MDL:" (exact case): the text after
// the colon up to the next '"' or ';'. None when the key is absent or the
// value has no end within 255 characters.
std::optional<std::string> QVDeviceIDCopyWatcherValue(std::string_view text, std::string_view key);

// The text split at `separator`, each piece at `keyValueSeparator`; a piece
// with two parts or more gives first part -> second part.
Value QVDeviceIDDictionaryWithString(std::string_view text, char separator, char keyValueSeparator);

}  // namespace qv
