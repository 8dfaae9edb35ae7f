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

// Which built-in community a request carries when it names its own.
enum class QVSNMPCommunityKind { Default, OEM };

// Copies the community in force (or the one the calling thread's request
// carries, see QVSNMPGetTableRetryWithCommunity) into out; returns its length.
std::size_t QVSNMPCopyCommunity(std::uint8_t* out, std::size_t capacity);

// For the calling thread until it goes: requests carry the built-in
// community of that kind instead of the one in force, which stays as it
// is for every other thread.
class QVSNMPRequestCommunity {
public:
    explicit QVSNMPRequestCommunity(QVSNMPCommunityKind kind);
    ~QVSNMPRequestCommunity();
    QVSNMPRequestCommunity(const QVSNMPRequestCommunity&) = delete;
    QVSNMPRequestCommunity& operator=(const QVSNMPRequestCommunity&) = delete;

private:
    bool hadPrevious_;
    QVSNMPCommunityKind previous_;
};
