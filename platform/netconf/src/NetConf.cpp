#include "qv/netconf/NetConf.h"

#include <unistd.h>

#include <climits>
#include <cstring>

namespace qv::netconf {

std::optional<std::string> copyComputerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return std::nullopt;
    return std::string(name, ::strnlen(name, sizeof name));
}

}  // namespace qv::netconf
