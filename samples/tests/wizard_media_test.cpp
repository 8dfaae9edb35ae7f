// The wireless wizard on the sample media, with the resources its build puts
// into its bundle: the path list and the media's lists must agree, or the
// wizard ends before it shows a window.

#include "qv/Bundle.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardWindows.h"
#include "qvtest/InstallerMedia.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using qv::Value;
using qv::airwizard::QVWirelessWizInfo;

namespace {

// The sample media with the wizard's bundle where the launcher starts it,
// laid out as its build makes it (Info.plist in Contents, the rest in
// Contents/Resources).
class WizardOnSampleMedia : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy(QV_SAMPLE_MEDIA, media, fs::copy_options::recursive);
        const fs::path contents = app() / "Contents";
        fs::create_directories(contents);
        fs::copy(QV_WIZARD_RESOURCES, contents / "Resources", fs::copy_options::recursive);
        fs::rename(contents / "Resources/Info.plist", contents / "Info.plist");
    }

    fs::path app() const { return media / "MacPkg/Airwizard.app"; }
    std::unique_ptr<QVWirelessWizInfo> info() const {
        return QVWirelessWizInfo::init({"Airwizard", "-installer"}, qv::Bundle::open(app()));
    }

    qvtest::TempFolder work;
    fs::path media = work.path() / "media";
    qvtest::ScopedLocale locale{"en_US"};
};

TEST_F(WizardOnSampleMedia, FindsTheWirelessModelAndEveryPathItNeeds) {
    auto wizard = info();
    ASSERT_NE(wizard, nullptr) << "the wizard would end with status 2 at once";
    EXPECT_EQ(wizard->modelNames(), Value::array({"Quorvel KX-420W"})) << "the one model with wireless LAN";
    EXPECT_EQ(wizard->modelType(), "FB_ML");
    EXPECT_EQ(wizard->wifiButtonType(), "TP");
    EXPECT_FALSE(wizard->haveWirelessBox());
    EXPECT_EQ(wizard->wifiInfoPath(), "/tmp/QV/apsetting.xml") << "the file the USB tool reads";

    EXPECT_TRUE(fs::equivalent(*wizard->cdInfoPath(), media / "MacResources/CDInfo.plist"));
    EXPECT_TRUE(fs::equivalent(*wizard->modelInfoPath(), media / "MacResources/ModelInfo.plist"));
    // Where the media script puts the USB tool.
    EXPECT_EQ(fs::path(*wizard->usbToolPath()).lexically_normal(),
              app() /
                  "Contents/Resources/ExternalResources.bundle/Contents/Resources/Cablewise.app/Contents/MacOS/"
                  "Cablewise");
    ASSERT_TRUE(wizard->helpFolderPath() && wizard->resourceLangFolderName());
    EXPECT_TRUE(fs::is_regular_file(fs::path(*wizard->helpFolderPath()) / *wizard->resourceLangFolderName() /
                                    "help_automatic_step.html"));
}

TEST_F(WizardOnSampleMedia, HasThePicturesOfItsUSBWindowsForTheModelType) {
    auto wizard = info();
    ASSERT_NE(wizard, nullptr);
    const std::string kind = qv::airwizard::pictureKindForModelType(wizard->modelType());
    auto bundle = qv::Bundle::open(app());
    for (const char* prefix : {"USBConnect_", "USBDisconnect_"}) {
        EXPECT_TRUE(bundle->pathForResource(prefix + kind, "png")) << prefix << kind;
    }
}

}  // namespace
