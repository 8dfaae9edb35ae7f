// Job options round trip: whatever names and values the panels or a
// settings file give, the text the dialog writes reads back with
// cupsParseOptions as the very options CUPS itself keeps of them.
//
// Input: fields split at NUL bytes, taken as name, value, name, value, ...
// Seeds are the options of real dialog runs in that form.
#include "qv/printdialog/JobOptions.h"

#include <cups/cups.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using qv::pde::JobOption;

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& text) {
    std::fprintf(stderr, "job options round trip: %s\ntext: %s\n", what.c_str(), text.c_str());
    std::abort();
}

// A name of letters, digits, dots, dashes and underscores is an ordinary one:
// refusing it would lose a real option.
bool Ordinary(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                     c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

void RoundTrip(const std::vector<JobOption>& options) {
    // What CUPS keeps of them, by its own hand.
    cups_option_t* expected = nullptr;
    int expectedCount = 0;
    for (const JobOption& o : options) {
        bool usable = qv::pde::isUsableOptionName(o.name);
        if (Ordinary(o.name) && !usable) Fail("the ordinary name \"" + o.name + "\" was refused", "");
        if (usable) expectedCount = cupsAddOption(o.name.c_str(), o.value.c_str(), expectedCount, &expected);
    }
    std::string text = qv::pde::jobOptionsText(options);
    if (text.find('\0') != std::string::npos) Fail("a NUL in the text", text);
    cups_option_t* parsed = nullptr;
    int parsedCount = cupsParseOptions(text.c_str(), 0, &parsed);
    if (parsedCount != expectedCount) {
        Fail(std::to_string(parsedCount) + " options read back, " + std::to_string(expectedCount) + " expected", text);
    }
    for (int i = 0; i < parsedCount; ++i) {
        if (std::string(parsed[i].name) != expected[i].name || std::string(parsed[i].value) != expected[i].value) {
            Fail(std::string("read back ") + parsed[i].name + "=" + parsed[i].value + ", expected " + expected[i].name +
                     "=" + expected[i].value,
                 text);
        }
    }
    cupsFreeOptions(parsedCount, parsed);
    cupsFreeOptions(expectedCount, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            fields.emplace_back();
        } else {
            fields.back().push_back(static_cast<char>(data[i]));
        }
    }
    std::vector<JobOption> options;
    qv::Value::Dict settings;
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        options.push_back({fields[i], fields[i + 1]});
        settings.insert_or_assign(fields[i], qv::Value(fields[i + 1]));
    }
    RoundTrip(options);
    // The same as print settings, through their encoding.
    RoundTrip(qv::pde::jobOptionsFromSettings(settings));
    return 0;
}
