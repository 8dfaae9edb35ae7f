#include "CommandLine.h"

#include <gtest/gtest.h>

using qv::pde::parseDialogCommand;

namespace {

TEST(DialogCommandLine, OurOptionsAreTakenAndQtKeepsTheRest) {
    std::string error;
    auto c = parseDialogCommand({"qv-printdialog", "--ppd", "q.ppd", "-platform", "offscreen", "--plugins", "dir",
                                 "--settings", "s.plist", "--title", "-title", "--accept"},
                                &error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->ppdFile, "q.ppd");
    EXPECT_EQ(c->pluginFolder, "dir");
    EXPECT_EQ(c->settingsFile, "s.plist");
    // Qt would have taken "-title" for itself had it seen argv first.
    EXPECT_EQ(c->title, "-title");
    EXPECT_TRUE(c->accept);
    EXPECT_EQ(c->qtArguments, (std::vector<std::string>{"qv-printdialog", "-platform", "offscreen"}));
}

TEST(DialogCommandLine, BadLinesAreRefused) {
    const std::vector<std::vector<std::string>> bad = {
        {"d"},                                     // no PPD and no queue
        {"d", "--ppd"},                            // missing value
        {"d", "--ppd", ""},                        // empty value
        {"d", "--ppd", "q.ppd", "--print", "f"},   // nothing to submit to
        {"d", "--queue", "Q", "--colour", "red"},  // unknown option
    };
    for (const auto& argv : bad) {
        std::string error;
        EXPECT_FALSE(parseDialogCommand(argv, &error)) << argv.back();
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(parseDialogCommand({"d", "--queue", "Q", "--print", "f.pdf"}, &error)) << error;
}

TEST(DialogCommandLine, HelpNeedsNothingElse) {
    std::string error;
    auto c = parseDialogCommand({"d", "--help"}, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_TRUE(c->help);
    // A value that reads like it is still the option's value.
    c = parseDialogCommand({"d", "--ppd", "q.ppd", "--title", "--help"}, &error);
    ASSERT_TRUE(c) << error;
    EXPECT_FALSE(c->help);
    EXPECT_EQ(c->title, "--help");
}

}  // namespace
