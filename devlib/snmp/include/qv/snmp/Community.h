#pragma once
// The community every request carries: process-wide, a copy of the text it
// was set from. The built-in communities are settings (identifier
// "com.ZLT.devlib", keys "SNMPCommunity" and "SNMPOEMCommunity") whose
// defaults are the machines' factory values. Communities are never logged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kQVSNMPSettingsIdentifier = "com.ZLT.devlib";

// False (and the community in force unchanged) for a text longer than
// kQVSNMPMaxCommunity bytes.
bool QVSNMPSetCommunity(std::string_view text);
void QVSNMPSetDefaultCommunity();
void QVSNMPSetOEMCommunity();

// Copies the community in force into out; returns its length.
std::size_t QVSNMPCopyCommunity(std::uint8_t* out, std::size_t capacity);
