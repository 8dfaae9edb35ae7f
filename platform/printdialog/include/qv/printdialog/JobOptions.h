#pragma once
// Print settings and marked PPD choices as CUPS job options.
//
//   string            name=value
//   integer, real     name..n.=value
//   boolean           name..b.=true | false
//   array             one option per element: name..a.<i> followed by the
//                     element's own suffix (name..a.0..n.=7, name..a.1=text)
//
// Dictionaries, data and dates are left out, and so is every name that
// cupsParseOptions cannot read back as itself (see isUsableOptionName).
// CUPS keeps one option per name, names compared without regard to case:
// the text folds them as it does.

#include "qv/Value.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::pde {

struct JobOption {
    std::string name, value;
    friend bool operator==(const JobOption&, const JobOption&) = default;
};

// Not empty, and without blanks, control characters, quotes, backslashes,
// "=" or braces: cupsParseOptions ends a name at a blank or "=", strips
// braces around the whole text and takes quotes and backslashes literally.
bool isUsableOptionName(std::string_view name);

std::vector<JobOption> jobOptionsFromSettings(const Value::Dict& settings);

// The options as CUPS keeps them (cupsAddOption): one per name, compared
// without regard to ASCII case, the first spelling with the last value, in
// CUPS's order. Options with an unusable name or a NUL in the value, which
// no option text can carry, are left out.
std::vector<JobOption> foldJobOptions(const std::vector<JobOption>& options);

// The options, folded, as one text that cupsParseOptions splits back into
// the same names and values.
std::string jobOptionsText(const std::vector<JobOption>& options);

}  // namespace qv::pde
