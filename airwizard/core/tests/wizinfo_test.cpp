// The wizard's configuration from its path list and the installer media:
// what it resolves, what makes it fail, and its command-line switches.

#include "WizardTestSupport.h"

#include "qv/Locale.h"

#include <gtest/gtest.h>

namespace awtest {
namespace {

TEST(WizInfo, ReadsPathsModelsAndLanguage) {
    WizardMedia m("TP", "FB_ML", true);
    qvtest::ModelSpec wired;
    wired.wirelessLAN = false;
    m.media.addModel("Quorvel AA-1", wired);
    qvtest::ModelSpec second;
    second.wirelessLAN = true;
    second.type = "SCANNER";
    m.media.addModel("Quorvel ZZ-9", second);
    m.write();
    auto info = m.info({"-installer"});
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->startFromInstaller());
    EXPECT_EQ(info->usbToolPath(), m.toolPath().string());
    EXPECT_EQ(info->helpFolderPath(), (m.toolResources() / "Help").string());
    EXPECT_EQ(info->apCheckerPath(), (m.toolResources() / "APChecker").string());
    EXPECT_EQ(info->wifiInfoPath(), "/tmp/QV/apsetting.xml");
    EXPECT_EQ(info->cdInfoPath(), m.media.path("MacResources/CDInfo.plist").string());
    EXPECT_EQ(info->modelInfoPath(), m.media.path("MacResources/ModelInfo.plist").string());
    EXPECT_EQ(info->resourceLangFolderName(), "English");
    EXPECT_EQ(info->wifiButtonType(), "TP");
    EXPECT_TRUE(info->haveWirelessBox());
    EXPECT_EQ(info->modelNames(), qv::Value::array({"Quorvel XY-100", "Quorvel ZZ-9"}))
        << "only the models with wireless LAN";
    EXPECT_EQ(info->modelType(), "FB_ML") << "the first listed model's type";
}

TEST(WizInfo, SwitchesAreExactExceptTheDebugModel) {
    WizardMedia m;
    m.write();
    auto info = m.info({"-installerX", "-debugUSBModel=XY-200", "-debugUSBModel=other", "-debugNoKTRV"});
    ASSERT_NE(info, nullptr);
    EXPECT_FALSE(info->startFromInstaller());
    EXPECT_TRUE(info->debugNoLanuchKTRV());
    EXPECT_FALSE(info->debugWindowMessage());
    EXPECT_EQ(info->modelNames(), qv::Value::array({"XY-200"}));
    EXPECT_EQ(info->modelType(), "PRT");
    EXPECT_EQ(info->getAppArgumentParameter("-debugUSBModel="), "XY-200");
    EXPECT_EQ(info->getAppArgumentParameter("-nothing="), std::nullopt);
}

TEST(WizInfo, LanguageFolderFollowsThePreferredLocalization) {
    struct Case {
        const char* locale;
        qv::Value folders;
        std::optional<std::string> expected;
    } cases[] = {
        {"ja_JP", qv::Value::dict({{"en", "English"}, {"ja", "Japanese"}}), "Japanese"},
        {"ja_JP", qv::Value::dict({{"en", "English"}}), "English"},
        {"en_US", qv::Value::dict({{"ja", "Japanese"}}), "Japanese"},
        {"en_US", qv::Value::dict({{"de", "German"}}), std::nullopt},
    };
    for (const auto& c : cases) {
        WizardMedia m;
        m.localizations = {"en", "ja"};
        m.pathInfo.set("MacLangNameToWinLangFolder", c.folders);
        m.write();
        qvtest::ScopedLocale locale(c.locale);
        auto info = m.info();
        if (c.expected) {
            ASSERT_NE(info, nullptr) << c.locale;
            EXPECT_EQ(info->resourceLangFolderName(), c.expected) << c.locale;
        } else {
            EXPECT_EQ(info, nullptr) << "no help language folder fails the configuration";
        }
    }
}

struct Broken {
    const char* name;
    std::function<void(WizardMedia&)> damage;
};

void PrintTo(const Broken& c, std::ostream* os) { *os << c.name; }

class WizInfoFailure : public ::testing::TestWithParam<Broken> {};

TEST_P(WizInfoFailure, GivesNoConfiguration) {
    WizardMedia m;
    GetParam().damage(m);
    m.write();
    EXPECT_EQ(m.info(), nullptr);
}

qv::Value without(qv::Value d, const char* key) {
    d.erase(key);
    return d;
}

INSTANTIATE_TEST_SUITE_P(
    Media, WizInfoFailure,
    ::testing::Values(
        Broken{"noPathInfo", [](WizardMedia& m) { m.writePathInfo = false; }},
        Broken{"noUSBToolPath", [](WizardMedia& m) { m.pathInfo.erase("USBToolPath"); }},
        Broken{"noAPCheckerPath", [](WizardMedia& m) { m.pathInfo.erase("APCheckerPath"); }},
        Broken{"noHelpFolderPath", [](WizardMedia& m) { m.pathInfo.erase("HelpFolderPath"); }},
        Broken{"noWiFiInfoPath", [](WizardMedia& m) { m.pathInfo.erase("WiFiInfoPath"); }},
        Broken{"noModelInfoPath", [](WizardMedia& m) { m.pathInfo.erase("ModelInfoPath"); }},
        Broken{"noCDInfoPath", [](WizardMedia& m) { m.pathInfo.erase("CDInfoPath"); }},
        Broken{"noLanguageList", [](WizardMedia& m) { m.pathInfo.erase("MacLangNameToWinLangFolder"); }},
        Broken{"noLocalizations", [](WizardMedia& m) { m.localizations.clear(); }},
        Broken{"cdInfoUnreadable", [](WizardMedia& m) { m.pathInfo.set("CDInfoPath", "MacResources/Missing.plist"); }},
        Broken{"noContainedModel", [](WizardMedia& m) { m.media.cdInfo().erase("ContainedModel"); }},
        Broken{"noType", [](WizardMedia& m) { m.media.cdInfo().erase("Type"); }},
        Broken{"noWiFiButton",
               [](WizardMedia& m) { m.media.cdInfo().set("Type", without(m.media.cdInfo()["Type"], "WiFiButton")); }},
        Broken{"noWirelessModel",
               [](WizardMedia& m) {
                   qvtest::ModelSpec wired;
                   m.media.addModel("Quorvel XY-100", wired);
               }},
        Broken{"firstModelWithoutType",
               [](WizardMedia& m) {
                   qvtest::ModelSpec spec;
                   spec.wirelessLAN = true;
                   spec.type = "";
                   m.media.addModel("Quorvel XY-100", spec);
               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace awtest
