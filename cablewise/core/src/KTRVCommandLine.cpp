#include "qv/cablewise/KTRVCommandLine.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace qv::cablewise {

namespace {

// The leading number of a text, 0 without one (as a float value of a text
// reads it); never a value a window could not be placed at.
double leadingNumber(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(v)) return 0;
    constexpr double limit = 1e6;
    if (v > limit) return limit;
    if (v < -limit) return -limit;
    return v;
}

}  // namespace

KTRVArguments parseArguments(const std::vector<std::string>& args) {
    KTRVArguments a;
    for (const std::string& arg : args) {
        if (arg == "-title") a.title = true;
        if (arg == "-debug") a.debug = true;
        if (arg == "-kite") a.kite = true;
        if (!a.model && arg.starts_with("-model")) a.model = arg.substr(6);
        // The switch, one separator character, then the number; a switch
        // with nothing behind it gives no coordinate.
        if (!a.x && arg.starts_with("-x") && arg.size() >= 3) a.x = leadingNumber(arg.substr(3));
        if (!a.y && arg.starts_with("-y") && arg.size() >= 3) a.y = leadingNumber(arg.substr(3));
    }
    return a;
}

}  // namespace qv::cablewise
