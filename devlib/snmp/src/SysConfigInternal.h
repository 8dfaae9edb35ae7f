#pragma once
// The readers' pieces that work on a given list or interfaces.

#include "qv/Value.h"
#include "qv/netconf/NetConf.h"

#include <optional>
#include <string>
#include <vector>

// The interface list form of netconf's interfaces.
qv::Value QVSysConfigListFrom(const std::vector<qv::netconf::Interface>& interfaces);
// The same-subnet search over `list` instead of the cached list.
std::optional<std::string> QVSysConfigLocalAddressInSubnetOf(const qv::Value& list, const char* address);
