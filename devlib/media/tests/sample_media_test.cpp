// The sample media tree in samples/media must stay readable by the readers
// the demos use.

#include "qv/media/CommonMessage.h"
#include "qv/media/Genuine.h"
#include "qv/media/QVCD.h"
#include "qv/media/QVWLCCD.h"

#include "MediaTestSupport.h"

#include <filesystem>

namespace fs = std::filesystem;
using qv::Value;

namespace {

const fs::path kSample = QV_SAMPLE_MEDIA;

class SampleMediaTest : public ::testing::Test {
protected:
    qvtest::TempFolder library;
    qvtest::ScopedEnv libraryRoot{"QV_LIBRARY_ROOT", library.path().string()};
};

TEST_F(SampleMediaTest, LauncherReadsIt) {
    qvtest::ScopedMainBundle app(kSample / "Welcomer.app");
    qvtest::ScopedLocale locale("en_US");
    Value cd = qv::QVWLCCD::initWithCDInfo();
    EXPECT_EQ(cd["contained models"], Value::array({"Quorvel KX-410", "Quorvel KX-420W"}));
    EXPECT_EQ(cd["support Scanner Package"], Value(true));
    EXPECT_EQ(cd["bonjour service type for browsing"], Value("_pdl-datastream._tcp"));
    EXPECT_EQ(qv::QVWLCModel::initWithName("Quorvel KX-420W")["support WiFi"], Value(true));
    EXPECT_EQ(qv::QVWLCModel::initWithName("Quorvel KX-410")["support Ethernet"], Value(true));
    EXPECT_EQ(qv::QVWLCModel::initWithName("Quorvel KX-410")["support WiFi"], Value(false));

    qv::CommonMessage::setPathForm(qv::MediaPathForm::MediaRoot);
    EXPECT_EQ(qv::CommonMessage::localizedStringForKey("BTN_BACK", "Back"), "Go Back");
    qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg);
}

TEST_F(SampleMediaTest, WizardReadsIt) {
    qvtest::ScopedMainBundle app(kSample / "MacPkg/Onboarder.app");
    qvtest::ScopedLocale locale("ja_JP");
    Value cd = qv::QVCD::initWithCDInfo();
    // The first model, KX-410, has USB and wired LAN already.
    EXPECT_EQ(cd["Interface Type"], Value(2));
    EXPECT_EQ(cd["CD Model Type"], Value("FB_ML"));
    EXPECT_EQ(cd["support Scanner Package"], Value(true));
    EXPECT_EQ(cd["delivery"], Value("delivery JPN"));
    EXPECT_TRUE(qv::QVCD::doseExistSupportAPP());  // Support.app at the media root

    Value model = qv::QVModel::initWithName("Quorvel KX-420W");
    EXPECT_EQ(model["URL Online Registration"], Value("https://register.quorvel.example/jp"));
    EXPECT_EQ(model["URL Pravik & Scan"], Value("https://apps.quorvel.example/jp/pravik-scan/"));
    EXPECT_EQ(model["support QVReceipt"], Value(false));  // not offered in Japanese
    EXPECT_TRUE(fs::is_regular_file(model.getString("Path EWS Help")));

    EXPECT_EQ(qv::CommonMessage::localizedStringForKey("BTN_CANCEL", "Cancel"), "キャンセル");
    ASSERT_TRUE(qv::QVGenuineCopyPlist());
}

}  // namespace
