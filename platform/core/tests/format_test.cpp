#include "qv/Format.h"

#include "TestSupport.h"

using qv::formatAt;

TEST(FormatAt, FillsPlaceholdersInOnePass) {
    struct Row {
        const char* format;
        std::vector<std::string> args;
        const char* expected;
    };
    const std::vector<Row> rows = {
        {"Printing %@ on %@.", {"page 1", "QV-100"}, "Printing page 1 on QV-100."},
        {"%@%@", {"a", "b"}, "ab"},
        {"no placeholders", {"unused"}, "no placeholders"},
        {"%@ then %@ then %@", {"one"}, "one then  then "},
        {"value %@ stays", {"%@ and %1 and %d"}, "value %@ and %1 and %d stays"},
        {"%@", {"%@"}, "%@"},
        {"100% sure %d %1$@", {}, "100% sure %d %1$@"},
        {"%", {"x"}, "%"},
        {"%%@", {"x"}, "%x"},
        {"", {"x"}, ""},
    };
    for (const auto& r : rows) EXPECT_EQ(formatAt(r.format, r.args), r.expected) << r.format;
}

TEST(FormatAt, VariadicArgumentsOfEachKind) {
    std::string model = "QV-100";
    std::string_view view = "view";
    EXPECT_EQ(formatAt("%@ %@ %@ %@ %@ %@ %@", "lit", model, view, 42, -7L, 'c', true), "lit QV-100 view 42 -7 c 1");
    EXPECT_EQ(formatAt("%@ s", 2.5), "2.5 s");
    EXPECT_EQ(formatAt("%@ and %@", "%@"), "%@ and ");
}
