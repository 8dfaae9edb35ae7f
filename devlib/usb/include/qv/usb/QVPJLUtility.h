#pragma once
// Plain functions over the job-language replies of a machine: dumps for
// tracing, the one-line value after an echoed command, key-value lines and
// answer blocks. Every parse reads only the bytes it is given.

#include "qv/Value.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Universal exit language: ends any job language and returns to the job
// language's command level.
inline constexpr std::string_view kQVUEL = "\x1b%-12345X";

// Dumps for tracing, on standard error unless told otherwise.
void QVPJLUtilityDebugCharData(const std::uint8_t* bytes, std::size_t length, bool hex, std::FILE* out = stderr);
void QVPJLUtilityDebugWORDData(const std::uint16_t* units, std::size_t count, bool hex, std::FILE* out = stderr);

// The line of `text` (its first `length` bytes) runs to the first LF: its
// position, the line's length with the LF, and the value's length, which
// runs to the first '"' in the line, else its first CR, else the LF.
// 0, or 1 when there is no LF.
int QVPJLUtilityFindLineEnd(const char* text, std::size_t length, std::size_t* lineEnd, std::size_t* lineLength,
                            std::size_t* valueLength);

// Splits at the first "="; the value loses one pair of enclosing double
// quotes. 0, or 1 without "=".
int QVPJLUtilitySplitKeyValue(std::string_view text, std::string& key, std::string& value);

// The one-line value after the echo of `command` in `reply`: it starts
// `commandSize` (its low 8 bits) bytes after the echo's start and ends at
// the first '"', CR or LF of its line, which must end with an LF. 0 with
// `value` set, or 1 when there is no echo, no line end, or the value would
// not fit a buffer of `valueBufferSize` bytes with its terminating zero.
int QVPJLUtilityCopyValueAfterPattern(std::string_view reply, std::string_view command, std::size_t commandSize,
                                      std::size_t valueBufferSize, std::string& value);

// Answer blocks (ended by CR LF FF, lines by CR LF): a block whose first
// line is not empty and that has further lines gives first line -> array of
// the further lines. None for text that is not ASCII or has no such block.
Value QVPJLUtilityCopyAnswerBlocks(std::string_view reply);

// Key "=" value lines (split at CR LF): key before the first "=" after the
// line's first character, a leading tab dropped; value after it without one
// pair of enclosing double quotes. Empty keys skipped; none when nothing
// was found or the text is not UTF-8.
Value QVPJLUtilityCopyKeyValueLines(std::string_view reply);

// The quoted part of every string (split at '"' it must give three parts);
// none unless every string has exactly one.
Value QVPJLUtilityCopyQuotedParts(const Value& strings);

// The leading integer of a text (blanks, sign, digits), 0 when none.
long QVPJLUtilityIntValue(std::string_view text);

}  // namespace qv
