#pragma once
// The tool's string table: every text it shows, under its "WS" key. A key
// without a text shows the key itself.

#include <string>
#include <string_view>

namespace qv::cablewise {

std::string KTRVText(std::string_view key);

}  // namespace qv::cablewise
