// Clicks on the support page's rows over the wizard's real system and media
// readers: what each opens reaches a recording stand-in for xdg-open, first
// on PATH, as its one argument; the supplies page goes the same way.
#include "qv/RunLoop.h"
#include "qv/onboarder/SupportView.h"
#include "qv/onboarder/SystemServices.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using qv::Value;
using qv::onboarder::SupportEnvironment;
using qv::onboarder::SupportView;

struct SupportClicks : ::testing::Test {
    qvtest::TempDir dir;
    qvtest::InstallerMedia media;
    fs::path log;
    std::unique_ptr<qvtest::ScopedEnv> path, config;
    std::unique_ptr<qvtest::ScopedMainBundle> app;
    std::unique_ptr<qvtest::ScopedLocale> locale;

    void SetUp() override {
        log = dir / "opened";
        fs::create_directories(dir / "bin");
        std::ofstream(dir / "bin/xdg-open")
            << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
        fs::permissions(dir / "bin/xdg-open", fs::perms::owner_all);
        const char* old = std::getenv("PATH");
        path =
            std::make_unique<qvtest::ScopedEnv>("PATH", (dir / "bin").string() + ":" + (old ? old : "/usr/bin:/bin"));
        config = std::make_unique<qvtest::ScopedEnv>("XDG_CONFIG_HOME", (dir / "config").string());
        locale = std::make_unique<qvtest::ScopedLocale>("en_US");

        qvtest::ModelSpec spec;
        spec.type = "MFP";
        spec.qscID = "qvm7";
        spec.supportApps = {"Leafdesk", "EWSHelp"};
        media.addModel("Quorvel QV-M7 series", spec);
        media.commonInfo().set("Leafdesk", Value::dict({{"URL", ""}, {"Path", "MacResources/Apps/Leafdesk"}}));
        media.commonInfo().set("EWSHelp", "MacResources/EWSHelp/index.html");
        media.commonInfo().set("OnlineRegistration", Value::dict({{"URL", "https://register.example/index.cgi?"}}));
        media.cdInfo().set("SuppliesInfo", true);
        media.setGenuineMapping(Value::dict({{"Country", Value::dict({{"US", "usa"}})}}));
        media.write();
        media.writeFile("MacResources/EWSHelp/index.html", "<html></html>");
        fs::create_directories(media.path("MacResources/Apps/Leafdesk"));
        app = std::make_unique<qvtest::ScopedMainBundle>(media.wizardPath());
    }
    std::vector<std::string> opened() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(SupportClicks, EachRowOpensWhatTheMediaNames) {
    qv::PollRunLoop loop;
    qv::onboarder::OnboarderRealSystem system(loop);
    SupportView page(system, SupportEnvironment::current());
    page.setList("Quorvel QV-M7 series", "SN 1");
    std::vector<std::string> tags;
    for (const auto& r : page.rows()) tags.push_back(r.tag);
    ASSERT_EQ(tags, (std::vector<std::string>{"LeafdeskDL", "OnlineRegistration", "SolutionsCenter",
                                              "SuppliesInformation", "EWSHelp"}));
    // Icons are the media's own files, referenced where they lie.
    EXPECT_EQ(fs::weakly_canonical(page.rows()[0].iconPath),
              fs::weakly_canonical(media.path("MacResources/Images/LFK9.png")));
    for (const auto& tag : tags) page.mouseClickedInListItem(tag);
    const auto lines = opened();
    ASSERT_EQ(lines.size(), 5u);
    const fs::path leafdesk = lines[0].substr(2);
    EXPECT_EQ(lines[0].substr(0, 2), "1|");
    EXPECT_TRUE(fs::equivalent(leafdesk, media.path("MacResources/Apps/Leafdesk"))) << lines[0];
    EXPECT_EQ(lines[1], "1|https://register.example/index.cgi?lang=en&prod=QV-M7_series&sn=SN%201");
    EXPECT_EQ(lines[2], "1|https://solutions.quorvel.example/cgi-bin/solutions.cgi?MDL=qvm7&LNG=en&SRC=CDROM");
    EXPECT_EQ(lines[3],
              "1|http://supplies.quorvel.example/genuine/redirect/index.aspx?model=QV-M7&country=usa&gengo=ENG");
    EXPECT_TRUE(fs::equivalent(lines[4].substr(2), media.path("MacResources/EWSHelp/index.html"))) << lines[4];
}

TEST_F(SupportClicks, TheSupportSiteHostIsASetting) {
    fs::create_directories(dir / "config");
    ASSERT_TRUE(Value::writePlistFile(dir / "config/com.Quorvel.Onboarder.plist",
                                      Value::dict({{"SolutionsHost", "help.example.org"}})));
    qv::PollRunLoop loop;
    qv::onboarder::OnboarderRealSystem system(loop);
    SupportView page(system, SupportEnvironment::current());
    page.setList("Quorvel QV-M7 series", std::nullopt);
    page.mouseClickedInListItem("SolutionsCenter");
    EXPECT_EQ(opened(),
              std::vector<std::string>{"1|https://help.example.org/cgi-bin/solutions.cgi?MDL=qvm7&LNG=en&SRC=CDROM"});
}

}  // namespace
