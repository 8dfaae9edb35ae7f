// The sample media in samples/media holds what the launcher reads: where
// the driver package and the wizards lie, a range that takes the Debian
// release we build on, the pictures of the pages and their texts.

#include "qv/welcomer/ConnectionDeviceView.h"
#include "qv/welcomer/ConnectionTypeView.h"
#include "qv/welcomer/QVInstallerInfo.h"
#include "qv/welcomer/SystemVersionCheck.h"

#include "LauncherTestSupport.h"

namespace fs = std::filesystem;
using qv::Value;
using namespace qv::welcomer;

namespace {

const fs::path kSample = QV_SAMPLE_MEDIA;

class SampleMediaTest : public ::testing::Test {
protected:
    void SetUp() override { useLauncherMediaPaths(); }
    void TearDown() override { qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg); }

    qvtest::ScopedMainBundle app{kSample / "Welcomer.app"};
    qvtest::ScopedLocale locale{"en_US"};
};

TEST_F(SampleMediaTest, LocationsOfThePackageAndTheWizards) {
    QVInstallerInfo info({"12"});
    ASSERT_TRUE(info.pkgURL());
    EXPECT_EQ(info.pkgURL()->filename(), "quorvel-driver_0.1.0_amd64.deb");
    EXPECT_TRUE(fs::equivalent(info.pkgURL()->parent_path(), kSample / "MacPkg"));
    ASSERT_TRUE(info.onboarderURL());
    EXPECT_TRUE(fs::equivalent(*info.onboarderURL(), kSample / "MacPkg/Onboarder.app"));
    ASSERT_TRUE(info.WLANtoolURL());
    EXPECT_EQ(info.WLANtoolURL()->filename(), "Airwizard.app");
}

TEST_F(SampleMediaTest, RangeTakesDebian12Only) {
    QVInstallerInfo info({"12"});
    EXPECT_EQ(SystemVersionCheck::installationCheck({"12"}, info), 0);
    EXPECT_EQ(SystemVersionCheck::installationCheck({"11"}, info), 1);
    EXPECT_EQ(SystemVersionCheck::installationCheck({"13"}, info), 2);
}

TEST_F(SampleMediaTest, VendorAndModelType) {
    EXPECT_EQ(QVWLCCD::getVenderName(), "Quorvel");
    EXPECT_EQ(QVWLCCD::initWithCDInfo()["CD Model Type"], Value("FB_ML"));
}

TEST_F(SampleMediaTest, EveryPictureAndTextOfThePages) {
    struct NoView : ConnectionTypeViewPort {
        void setTitle(const std::string&) override {}
        void setDescription(const std::string&) override {}
        void setRows(const std::vector<ConnectionRow>& r, const ConnectionLayout&) override { rows = r; }
        void selectRow(std::size_t) override {}
        std::vector<ConnectionRow> rows;
    } view;
    ConnectionTypeView page(view);
    page.setConnectionType(1);
    ASSERT_EQ(view.rows.size(), 4u);
    for (const auto& row : view.rows) {
        EXPECT_TRUE(fs::is_regular_file(row.picture)) << row.picture;
        EXPECT_EQ(row.text.find("INST_TXT"), std::string::npos) << row.text;
    }
    struct NoDeviceView : ConnectionDeviceViewPort {
        void setTitle(const std::string&) override {}
        void setDescription(const std::string&) override {}
        void setPicture(const std::string&) override {}
    } deviceView;
    ConnectionDeviceView device(deviceView);
    for (const char* type : {"FB_INK", "PRT_SINK", "SCANNER", "PRT", "LPRT"}) {
        ConnectionPicture picture = ConnectionDeviceView::pictureForModelType(std::string(type));
        EXPECT_TRUE(fs::is_regular_file(device.imageFilePath(picture.picture))) << picture.picture;
        EXPECT_NE(localized(picture.descriptionKey), picture.descriptionKey);
    }
    for (const char* key :
         {"INST_TXT_MODEL", "INST_TXT_MODEL_DESC", "INST_TXT_CONNECTIONTYPE", "INST_TXT_CONNECTIONTYPE_DESC",
          "USAGEINFORMATION_TITLE", "USAGEINFORMATION_DESCRIPTION", "USAGEINFORMATION_BUTTON", "AGREEMENT_SENTENCE_1",
          "AGREEMENT_SENTENCE_2", "AGREEMENT_SENTENCE_3", "AGREEMENT_SENTENCE_4"}) {
        EXPECT_NE(localized(key), key);
    }
    // The bundle's alert text has one place for the version.
    auto alert = SystemVersionCheck::systemNotSpecifiedAlert(1, QVInstallerInfo({"12"}).supportSystemMin());
    ASSERT_TRUE(alert);
    EXPECT_NE(alert->informativeText.find("version 12.0 or later"), std::string::npos) << alert->informativeText;
}

}  // namespace
