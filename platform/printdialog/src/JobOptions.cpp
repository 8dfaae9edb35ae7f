#include "qv/printdialog/JobOptions.h"

#include <cups/cups.h>

#include <charconv>
#include <cstring>

namespace qv::pde {
namespace {

void Add(const std::string& name, const Value& value, std::vector<JobOption>* out) {
    switch (value.type()) {
    case Value::Type::String: out->push_back({name, value.asString()}); break;
    case Value::Type::Int: out->push_back({name + "..n.", std::to_string(value.asInt())}); break;
    case Value::Type::Double: {
        char text[64];
        auto [end, ec] = std::to_chars(text, text + sizeof text, value.asDouble());
        if (ec == std::errc()) out->push_back({name + "..n.", std::string(text, end)});
        break;
    }
    case Value::Type::Bool: out->push_back({name + "..b.", value.asBool() ? "true" : "false"}); break;
    case Value::Type::Array:
        for (std::size_t i = 0; i < value.size(); ++i) {
            Add(name + "..a." + std::to_string(i), value.at(i), out);
        }
        break;
    default: break;
    }
}

// Plain when cupsParseOptions would take it as it stands.
bool NeedsQuotes(const std::string& value) {
    if (value.empty()) return true;
    if (value.front() == '{') return true;  // would read as a collection
    for (unsigned char c : value) {
        if (c <= ' ' || c == 127 || c == '"' || c == '\'' || c == '\\' || c == ',') return true;
    }
    return false;
}

}  // namespace

bool isUsableOptionName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= ' ' || c == 127 || c == '=' || c == '"' || c == '\'' || c == '\\' || c == '{' || c == '}') {
            return false;
        }
    }
    return true;
}

std::vector<JobOption> jobOptionsFromSettings(const Value::Dict& settings) {
    std::vector<JobOption> out;
    for (const auto& [name, value] : settings) {
        if (isUsableOptionName(name)) Add(name, value, &out);
    }
    return out;
}

std::vector<JobOption> foldJobOptions(const std::vector<JobOption>& options) {
    cups_option_t* kept = nullptr;
    int count = 0;
    for (const JobOption& o : options) {
        if (!isUsableOptionName(o.name) || o.value.find('\0') != std::string::npos) continue;
        count = cupsAddOption(o.name.c_str(), o.value.c_str(), count, &kept);
    }
    std::vector<JobOption> folded;
    folded.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) folded.push_back({kept[i].name, kept[i].value});
    cupsFreeOptions(count, kept);
    return folded;
}

std::string jobOptionsText(const std::vector<JobOption>& options) {
    std::string text;
    for (const JobOption& option : foldJobOptions(options)) {
        if (!text.empty()) text += ' ';
        text += option.name;
        text += '=';
        if (!NeedsQuotes(option.value)) {
            text += option.value;
            continue;
        }
        text += '"';
        for (char c : option.value) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

}  // namespace qv::pde
