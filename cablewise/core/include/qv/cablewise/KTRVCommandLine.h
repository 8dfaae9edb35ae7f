#pragma once
// The tool's own command line, read before any toolkit sees argv.

#include <optional>
#include <string>
#include <vector>

namespace qv::cablewise {

struct KTRVArguments {
    // All text after "-model" in the first argument that begins with it;
    // none without such an argument.
    std::optional<std::string> model;
    bool title = false;  // "-title": the welcome page comes first
    bool debug = false;  // "-debug": made-up data, no machine
    bool kite = false;   // "-kite": the ad hoc choices are hidden
    // "-x" and "-y", one separator character, then a number.
    std::optional<double> x;
    std::optional<double> y;
};

// `args` without the program's own path.
KTRVArguments parseArguments(const std::vector<std::string>& args);

// Exit statuses.
inline constexpr int kKTRVExitOther = 0;      // another instance, no model, window closed
inline constexpr int kKTRVExitSucceeded = 1;  // the machine took the settings
inline constexpr int kKTRVExitCancelled = 2;  // Exit in the cancel dialog
inline constexpr int kKTRVExitBack = 3;       // Back from the first network page

}  // namespace qv::cablewise
