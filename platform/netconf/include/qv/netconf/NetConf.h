#pragma once
// The computer's network configuration, as far as the library needs it.

#include <optional>
#include <string>

namespace qv::netconf {

// The computer's name as the network knows it (the host name); none when
// the system gives none.
std::optional<std::string> copyComputerName();

}  // namespace qv::netconf
