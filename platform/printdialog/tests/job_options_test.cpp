#include "qv/printdialog/JobOptions.h"

#include <cups/cups.h>
#include <gtest/gtest.h>

#include <map>

using qv::Value;
using qv::pde::foldJobOptions;
using qv::pde::JobOption;
using qv::pde::jobOptionsFromSettings;
using qv::pde::jobOptionsText;

namespace {

struct EncodeCase {
    const char* what;
    Value value;
    std::vector<JobOption> expected;
};

class JobOptionEncoding : public testing::TestWithParam<EncodeCase> {};

TEST_P(JobOptionEncoding, TypedValueBecomesOptions) {
    Value::Dict settings{{"k", GetParam().value}};
    EXPECT_EQ(jobOptionsFromSettings(settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, JobOptionEncoding,
    testing::Values(
        EncodeCase{"string", Value("ON"), {{"k", "ON"}}}, EncodeCase{"empty string", Value(""), {{"k", ""}}},
        EncodeCase{"integer", Value(-3), {{"k..n.", "-3"}}}, EncodeCase{"real", Value(2.5), {{"k..n.", "2.5"}}},
        EncodeCase{"true", Value(true), {{"k..b.", "true"}}}, EncodeCase{"false", Value(false), {{"k..b.", "false"}}},
        EncodeCase{"numbers", Value::array({97, 233}), {{"k..a.0..n.", "97"}, {"k..a.1..n.", "233"}}},
        EncodeCase{"strings", Value::array({"a", "b c"}), {{"k..a.0", "a"}, {"k..a.1", "b c"}}},
        EncodeCase{
            "mixed", Value::array({1, "x", true}), {{"k..a.0..n.", "1"}, {"k..a.1", "x"}, {"k..a.2..b.", "true"}}},
        EncodeCase{"empty array", Value::array(), {}}, EncodeCase{"dictionary", Value::dict({{"a", 1}}), {}},
        EncodeCase{"data", Value::data("xy"), {}}),
    [](const auto& p) {
        std::string name = p.param.what;
        for (char& c : name) {
            if (!isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST(JobOptionEncoding, NamesCupsCannotReadBackAreLeftOut) {
    Value::Dict settings{{"", "a"},        {"with blank", "b"}, {"a=b", "c"},    {"quo\"te", "d"},
                         {"ok.name", "e"}, {"{open", "f"},      {"close}", "g"}, {"in{side", "h"}};
    EXPECT_EQ(jobOptionsFromSettings(settings), (std::vector<JobOption>{{"ok.name", "e"}}));
}

// What cupsParseOptions makes of the text: the check that matters, since the
// filter reads its options through it.
std::map<std::string, std::string> Parsed(const std::string& text) {
    cups_option_t* options = nullptr;
    int n = cupsParseOptions(text.c_str(), 0, &options);
    std::map<std::string, std::string> out;
    for (int i = 0; i < n; ++i) out[options[i].name] = options[i].value;
    cupsFreeOptions(n, options);
    return out;
}

TEST(JobOptionsText, CupsReadsBackEveryValue) {
    const std::vector<std::string> values = {
        "plain",      "",         "two words", "it's",      "say \"hi\"",  "back\\slash",
        "trailing\\", "{brace",   "a,b",       "tab\there", "line\nbreak", "Ångström",
        "x=y",        "'single'", " lead",     "end ",      "\\\"",        "}{",
    };
    std::vector<JobOption> options;
    for (size_t i = 0; i < values.size(); ++i) options.push_back({"opt" + std::to_string(i), values[i]});
    auto parsed = Parsed(jobOptionsText(options));
    ASSERT_EQ(parsed.size(), values.size()) << jobOptionsText(options);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(parsed["opt" + std::to_string(i)], values[i]) << "value " << i;
    }
}

TEST(JobOptionsText, ABraceInANameMakesNoOtherOption) {
    // Around the whole text, braces are stripped: "{x=1 b=a}" would read as x and b.
    EXPECT_EQ(Parsed(jobOptionsText({{"{x", "1"}, {"b", "a}"}})), (std::map<std::string, std::string>{{"b", "a}"}}));
    EXPECT_EQ(jobOptionsText({{"a{b", "1"}, {"c", "2"}}), "c=2");
}

TEST(JobOptionsText, NamesAreFoldedAsCupsFoldsThem) {
    // One option per name whatever its case: the first spelling, the last value.
    std::vector<JobOption> options{{"Collate", "true"}, {"copies", "2"}, {"collate", "false"}, {"COPIES", "3"}};
    EXPECT_EQ(foldJobOptions(options), (std::vector<JobOption>{{"Collate", "false"}, {"copies", "3"}}));
    EXPECT_EQ(Parsed(jobOptionsText(options)),
              (std::map<std::string, std::string>{{"Collate", "false"}, {"copies", "3"}}));
    // Settings differ by case as keys of their own; the text still carries one.
    Value::Dict settings{{"Collate", "true"}, {"collate", "false"}};
    EXPECT_EQ(Parsed(jobOptionsText(jobOptionsFromSettings(settings))).size(), 1u);
}

TEST(JobOptionsText, AValueWithANulIsLeftOut) {
    // No option text can carry it; cut at the NUL it would be another value.
    EXPECT_EQ(jobOptionsText({{"a", std::string("x\0y", 3)}, {"b", "1"}}), "b=1");
}

TEST(JobOptionsText, PlainValuesStayUnquoted) {
    EXPECT_EQ(jobOptionsText({{"a", "1"}, {"b..n.", "-2"}, {"QVResolution", "600dpi"}}),
              "a=1 b..n.=-2 QVResolution=600dpi");
}

}  // namespace
