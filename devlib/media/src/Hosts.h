#pragma once
// The maker's web addresses the media readers build on. The hosts are ours
// to choose; they are placeholders until the maker names its servers.

namespace qv::media_detail {

inline constexpr const char* kVerrowPortalFormat = "https://portal.quorvel.example/portal/?c=%@&lng=%@&mdl=%@";
inline constexpr const char* kRegistrationPage = "http://registration.quorvel.example/registration";
inline constexpr const char* kGenuineRedirectPage = "http://supplies.quorvel.example/genuine/redirect/index.aspx";

}  // namespace qv::media_detail
