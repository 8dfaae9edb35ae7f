#pragma once
// Print settings and marked PPD choices as CUPS job options.
//
//   string            name=value
//   integer, real     name..n.=value
//   boolean           name..b.=true | false
//   array             one option per element: name..a.<i> followed by the
//                     element's own suffix (name..a.0..n.=7, name..a.1=text)
//
// Dictionaries, data, dates and names that cupsParseOptions cannot read back
// (empty, or holding blanks, quotes, "=" or control characters) are left out.

#include "qv/Value.h"

#include <string>
#include <vector>

namespace qv::pde {

struct JobOption {
    std::string name, value;
    friend bool operator==(const JobOption&, const JobOption&) = default;
};

std::vector<JobOption> jobOptionsFromSettings(const Value::Dict& settings);

// The options as one text that cupsParseOptions splits back into the same
// names and values.
std::string jobOptionsText(const std::vector<JobOption>& options);

}  // namespace qv::pde
