// Job options with the PPD's defaults as fallback; names match without regard to case.
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "filterstate.h"

namespace rasterfilter {

JobOptions::JobOptions(JobOptions&& other) noexcept
    : num_options(std::exchange(other.num_options, 0)), options(std::exchange(other.options, nullptr)) {}

JobOptions& JobOptions::operator=(JobOptions&& other) noexcept {
    if (this != &other) {
        if (options != nullptr) cupsFreeOptions(num_options, options);
        num_options = std::exchange(other.num_options, 0);
        options = std::exchange(other.options, nullptr);
    }
    return *this;
}

JobOptions::~JobOptions() {
    if (options != nullptr) cupsFreeOptions(num_options, options);
}

void ParseOptions(const char* text) {
    FreeOptions();
    JobOptions& parsed = gFilter.job.parsed;
    parsed.num_options = cupsParseOptions(text, 0, &parsed.options);
}

void FreeOptions() {
    gFilter.job.parsed = JobOptions{};
    gFilter.job.thisPPD = nullptr;
}

void SetThisPPD(ppd_file_t* ppd) { gFilter.job.thisPPD = ppd; }

ppd_option_t* FindPPDOption(ppd_file_t* ppd, const char* keyword) {
    if (ppd == nullptr || keyword == nullptr) return nullptr;
    for (ppd_option_t* option = ppdFirstOption(ppd); option != nullptr; option = ppdNextOption(ppd)) {
        if (strcasecmp(option->keyword, keyword) == 0) return option;
    }
    return nullptr;
}

const char* FindPPDAttrValue(ppd_file_t* ppd, const char* name) {
    if (ppd == nullptr || name == nullptr) return nullptr;
    ppd_attr_t* attr = ppdFindAttr(ppd, name, nullptr);
    return attr != nullptr ? attr->value : nullptr;
}

const char* GetOption(const char* name) {
    if (name == nullptr) return nullptr;
    const JobOptions& parsed = gFilter.job.parsed;
    for (int i = 0; i < parsed.num_options; ++i) {
        const cups_option_t& option = parsed.options[i];
        if (option.name != nullptr && strcasecmp(option.name, name) == 0) return option.value;
    }
    ppd_option_t* option = FindPPDOption(gFilter.job.thisPPD, name);
    if (option != nullptr && option->num_choices > 0) return option->defchoice;
    return nullptr;
}

int CheckOptionValue(const char* name, const char* value) {
    const char* actual = GetOption(name);
    return actual != nullptr && value != nullptr && strcmp(actual, value) == 0 ? 1 : 0;
}

bool ParseWholeNumber(const char* text, long* value, long minimum, long maximum) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < minimum || v > maximum) return false;
    *value = v;
    return true;
}

int FindOptions(ppd_file_t* ppd, const char* name) {
    ppd_option_t* option = FindPPDOption(ppd, name);
    if (option == nullptr) return 0;
    ppd_choice_t* choice = ppdFindChoice(option, "1200dpi");
    if (choice == nullptr) return 0;
    return strstr(choice->text, "600") == nullptr ? 1 : 0;
}

}  // namespace rasterfilter
