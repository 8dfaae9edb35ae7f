#include "qv/Format.h"

namespace qv {

std::string formatAt(std::string_view format, const std::vector<std::string>& args) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    for (;;) {
        std::size_t at = format.find("%@");
        if (at == std::string_view::npos) break;
        out.append(format.substr(0, at));
        if (next < args.size()) out.append(args[next]);
        ++next;
        format.remove_prefix(at + 2);
    }
    out.append(format);
    return out;
}

}  // namespace qv
