#pragma once
// Small helpers over property-list values for the library's plain-function
// parts: dictionary and array entries keyed by zero-terminated UTF-8 texts,
// property-list files and localized texts.
//
// A missing dictionary, array, key or value (null pointer, or a none value)
// makes a helper do nothing or give none, 0 or false; so does a key that is
// not valid UTF-8, or a dictionary or array argument of another type.
// "Add" keeps an existing entry, "Set" replaces it. Numbers are stored as
// signed 32-bit values.

#include "qv/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// Null when missing. The pointer is valid until the dictionary changes.
const qv::Value* QVCFDictGetValue(const qv::Value* dict, const char* key);
// 0 when missing, not a number, or outside the signed 32-bit range.
std::int32_t QVCFDictGetInt(const qv::Value* dict, const char* key);
std::int32_t QVCFDictGetSInt32(const qv::Value* dict, const char* key);
bool QVCFDictGetBoolean(const qv::Value* dict, const char* key);
int QVCFDictGetBool(const qv::Value* dict, const char* key);

void QVCFDictAddValue(qv::Value* dict, const char* key, const qv::Value& value);
void QVCFDictAddSInt32(qv::Value* dict, const char* key, std::int32_t value);
void QVCFDictAddCString(qv::Value* dict, const char* key, const char* text);
void QVCFDictSetValue(qv::Value* dict, const char* key, const qv::Value& value);
void QVCFDictSetSInt32(qv::Value* dict, const char* key, std::int32_t value);
void QVCFDictSetCString(qv::Value* dict, const char* key, const char* text);
void QVCFDictSetBoolean(qv::Value* dict, const char* key, int flag);
// The text's bytes without the terminator, as data.
void QVCFDictSetCStringData(qv::Value* dict, const char* key, const char* text);

// The merge's applier: sets one entry into the dictionary `context`.
void QVCFDictMergeEntry(const std::string& key, const qv::Value& value, void* context);
// Sets every entry of source into destination; 1 without a source, else 0.
int QVCFDictMerge(qv::Value* destination, const qv::Value* source);

void QVCFArrayAppendUniqueValue(qv::Value* array, const qv::Value& value);
void QVCFArrayAppendUniqueCString(qv::Value* array, const char* text);
// Removes the first element equal to the text.
void QVCFArrayRemoveString(qv::Value* array, const char* text);

// Reads an XML (or binary) property list. Returns the error of a read that
// failed part-way, else 0 (also when the file cannot be opened or does not
// parse); *out is set only when a list was parsed.
int QVCFReadPropertyListFromURL(std::optional<qv::Value>* out, const std::filesystem::path& file);
// Writes the list as XML, atomically. 0, else the error (EINVAL for a value
// that a property list cannot hold); 1 without a path.
int QVCFWritePropertyListToURL(const std::filesystem::path& file, const qv::Value& list);

// The running application's text for the key in its default table, the key
// itself when the table lacks it; nullopt without a key.
std::optional<std::string> QVCopyLocalizedStringForCString(const char* key);

// True when the bytes are well-formed UTF-8.
bool QVIsValidUTF8(std::string_view text);
