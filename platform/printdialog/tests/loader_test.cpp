#include "qv/printdialog/PlugInLoader.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using qv::pde::PlugInLoader;

namespace {

const fs::path kFixtures = QV_FIXTURE_PDES;

std::shared_ptr<qv::pde::LoadedPlugIn> Load(const std::string& name, std::string* error) {
    return PlugInLoader::load(kFixtures / (name + ".plugin"), error);
}

TEST(PlugInLoading, FindsBundlesByNameInOrder) {
    auto found = PlugInLoader::bundlesIn(kFixtures);
    std::vector<std::string> names;
    for (const auto& p : found) names.push_back(p.filename().string());
    EXPECT_EQ(names.front(), "EmptyList.plugin");
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(std::count(names.begin(), names.end(), "lib"), 0);
    EXPECT_TRUE(PlugInLoader::bundlesIn(kFixtures / "missing").empty());
}

// The fixture claims the version after the dialog's.
const std::string kOneVersionLater = "interface version " + std::to_string(qv::pde::kAbiVersion + 1);

struct Refusal {
    const char* bundle;
    const char* why;  // part of the message
};

class PlugInLoadingRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(PlugInLoadingRefuses, WithAReason) {
    std::string error;
    EXPECT_FALSE(Load(GetParam().bundle, &error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, PlugInLoadingRefuses,
    testing::Values(Refusal{"OtherInterface", kOneVersionLater.c_str()}, Refusal{"Unknown", "makes no Unknown"},
                    Refusal{"RefusesBundle", "refused its bundle"},
                    Refusal{"NoFactory", "exports no QVPDECreatePlugIn"}, Refusal{"MissingLibrary", "fixture.so"},
                    Refusal{"PathInName", "no CFBundleExecutable"}, Refusal{"NotThere", "not a bundle"}),
    [](const auto& p) { return std::string(p.param.bundle); });

struct Answer {
    const char* bundle;
    const char* type;
    size_t panels;
};

class PlugInLoadingPanels : public testing::TestWithParam<Answer> {};

// An empty list, no list at all and a null entry all mean no panel, never a crash.
TEST_P(PlugInLoadingPanels, CountsOnlyRealPanels) {
    std::string error;
    auto plugIn = Load(GetParam().bundle, &error);
    ASSERT_TRUE(plugIn) << error;
    EXPECT_EQ(plugIn->bundle->identifier(), std::string("com.example.fixture.") + GetParam().bundle);
    EXPECT_EQ(PlugInLoader::panelsFor(*plugIn, GetParam().type, nullptr).size(), GetParam().panels);
}

INSTANTIATE_TEST_SUITE_P(Bundles, PlugInLoadingPanels,
                         testing::Values(Answer{"OnePanel", qv::pde::kPrinterModuleType, 1},
                                         Answer{"OnePanel", "some-other-type", 0},
                                         Answer{"EmptyList", qv::pde::kPrinterModuleType, 0},
                                         Answer{"NoList", qv::pde::kPrinterModuleType, 0},
                                         Answer{"NullEntry", qv::pde::kPrinterModuleType, 1}),
                         [](const auto& p) { return std::string(p.param.bundle) + "_" + std::to_string(p.index); });

}  // namespace
