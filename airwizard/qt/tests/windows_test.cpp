// Every page and auxiliary window of the wizard in several configurations,
// offscreen: nothing clipped, overlapping or empty, a picture of each, and
// clicks on the real widgets reaching the window controller.

#include "WizardTestSupport.h"

#include "qv/airwizard/qt/WizardWindow.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

QV_QT_TEST_APP();

namespace awtest {
namespace {

using qv::airwizard::qt::WizardWindow;

// The wizard's own resources over the test bundle.
void installResources(WizardMedia& m) {
    m.write();
    fs::copy(QVAW_RESOURCES, m.resources(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void expectWhole(QWidget* w, const std::string& name) {
    ASSERT_NE(w, nullptr) << name;
    auto problems = qvtest::WindowProblems(w);
    EXPECT_TRUE(problems.empty()) << name << ": " << ::testing::PrintToString(problems);
    EXPECT_FALSE(qvtest::SaveWindowShot(w, name, QVAW_SHOTS).empty()) << name;
}

struct Variant {
    const char* name;
    const char* button;
    const char* model;
    bool installer;
};

void PrintTo(const Variant& c, std::ostream* os) { *os << c.name; }

class EveryWindow : public ::testing::TestWithParam<Variant> {};

TEST_P(EveryWindow, IsWholeAndShown) {
    const Variant& v = GetParam();
    WizardMedia media(v.button, v.model);
    installResources(media);
    auto info = media.info(v.installer ? std::vector<std::string>{"-installer"} : std::vector<std::string>{});
    ASSERT_NE(info, nullptr);
    qv::NotificationCenter center;
    qv::PollRunLoop loop;
    WizardWindow view;
    QVWindowController w(*info, view, center, loop);
    view.setController(&w);
    w.setDefaultWindow();
    w.displayWindow();
    w.showWindow();
    w.setMacWiFiInfo(qv::Value::dict({{"SSID", "Home Network 5"}}));
    for (int code = kWinBASE; code <= kLastCode; ++code) {
        w.setWindowCode(code);
        w.displayWindow();
        ASSERT_EQ(view.shownCode(), code);
        expectWhole(view.mainWindow(), std::string(v.name) + "-" + getWindowName(code));
    }
    w.setWindowCode(kWinWA300);
    w.displayWindow();
    w.infoButton();
    expectWhole(view.auxWindow(kWinWA310), std::string(v.name) + "-WA310");
    w.infoWinOKButton();
    EXPECT_FALSE(view.auxWindow(kWinWA310)->isVisible());
    w.displayCancelWindow();
    const int exitCode = v.installer ? kWinWA4001 : kWinWA4000;
    expectWhole(view.auxWindow(exitCode), std::string(v.name) + "-" + getWindowName(exitCode));
    view.resumeButton()->click();
    EXPECT_FALSE(w.modalRunning());
    view.beginProgressSheet();
    expectWhole(view.auxWindow(kWinWA500), std::string(v.name) + "-WA500");
    view.endProgressSheet();
    view.setController(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Configurations, EveryWindow,
                         ::testing::Values(Variant{"installer-cursor", "Cusor", "FB_ML", true},
                                           Variant{"hand-led-label", "LED", "LPRT", false},
                                           Variant{"installer-touch-scanner", "TP", "SCANNER", true}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

class WindowClicks : public ::testing::Test {
protected:
    void SetUp() override {
        media.strings["SSW_USB_MainMessage"] = "<b>Not bold</b> & plain";
        media.strings["SSW_USB_HaveUSB_YES"] = "Yes & go";
        installResources(media);
        // The test's own texts over the wizard's.
        writeText(media.resources() / "en.lproj" / "Localizable.strings",
                  qvtest::stringsFile(media.strings, qvtest::StringsEncoding::Utf8));
        info = media.info();
        ASSERT_NE(info, nullptr);
        w = std::make_unique<QVWindowController>(*info, view, center, loop);
        view.setController(w.get());
        w->setDefaultWindow();
        w->displayWindow();
        w->showWindow();
    }
    void TearDown() override { view.setController(nullptr); }

    WizardMedia media;
    std::unique_ptr<QVWirelessWizInfo> info;
    qv::NotificationCenter center;
    qv::PollRunLoop loop;
    WizardWindow view;
    std::unique_ptr<QVWindowController> w;
};

TEST_F(WindowClicks, RowAndBoxReachTheController) {
    QPushButton* next = view.button(kNext);
    EXPECT_FALSE(next->isEnabled());
    view.rowButton(kWinSW_USB, 1)->click();
    EXPECT_EQ(w->winSW_USBMatrix(), 1);
    EXPECT_TRUE(next->isEnabled());

    std::vector<std::string> posted;
    auto token = center.addObserver("", [&](const qv::Notification& n) { posted.push_back(n.name); });
    next->click();
    EXPECT_EQ(posted, std::vector<std::string>{kPushNextButton});
    center.removeObserver(token);

    w->setWindowCode(kWinIN2);
    w->displayWindow();
    EXPECT_FALSE(next->isEnabled());
    view.confirmBox(kWinIN2)->click();
    EXPECT_TRUE(w->boxTicked(kWinIN2));
    EXPECT_TRUE(next->isEnabled());
}

TEST_F(WindowClicks, TextsArePlain) {
    auto* label = view.page(kWinSW_USB)->findChild<QLabel*>("text0");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text().toStdString(), "<b>Not bold</b> & plain");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(view.rowButton(kWinSW_USB, 1)->text().toStdString(), "Yes && go")
        << "an ampersand is shown, not a shortcut";
}

TEST_F(WindowClicks, UsbPictureAndNetworkNameField) {
    ASSERT_NE(view.pictureLabel(kWinUC1), nullptr);
    EXPECT_FALSE(view.pictureLabel(kWinUC1)->pixmap().isNull()) << "USBConnect_PRT from the resources";
    w->setWindowCode(kWinWA300);
    w->displayWindow();
    EXPECT_EQ(view.networkNameLabel()->text().toStdString(), "(not detected)");
    w->setMacWiFiInfo(qv::Value::dict({{"SSID", "HomeNet"}}));
    w->setWindowCode(kWinSW_USB);
    w->displayWindow();
    w->setWindowCode(kWinWA300);
    w->displayWindow();
    EXPECT_EQ(view.networkNameLabel()->text().toStdString(), "HomeNet");
}

TEST_F(WindowClicks, EscapeOnTheExitDialogResumes) {
    w->displayCancelWindow();
    ASSERT_TRUE(view.auxWindow(kWinWA4001)->isVisible());
    view.auxWindow(kWinWA4001)->reject();
    EXPECT_FALSE(w->modalRunning());
    EXPECT_FALSE(view.auxWindow(kWinWA4001)->isVisible());
}

}  // namespace
}  // namespace awtest
