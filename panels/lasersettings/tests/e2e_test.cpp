// From the dialog to the machine: choices in the laser settings panel become
// job options, and RasterFilter turns those into job header lines.
#include "PanelEndToEnd.h"
#include "PanelFixture.h"
#include "PrintDialog.h"

#include "qv/printdialog/DialogHost.h"
#include "qv/printdialog/PlugInLoader.h"

#include "qvtest/QtTestApp.h"
#include "qvtest/RasterGen.h"
#include "qvtest/RunProgram.h"
#include "qvtest/StreamDecoder.h"
#include "qvtest/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace qv::pde;
using namespace pdetest;

QV_QT_TEST_APP();

class LaserSettingsEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        fs::create_directories(dir_ / "config");
        setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        raster_ = (dir_ / "page.ras").string();
        qvtest::PageDesc page;
        ASSERT_TRUE(qvtest::writeRaster(raster_, std::span(&page, 1)));
    }

    qvtest::DecodedStream Filter(const std::string& options) {
        const auto result = pdetest::RunFilter(kSamplePpd, options, raster_);
        return qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(result.out.data()), result.out.size()));
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::string raster_;
};

void Choose(QComboBox* box, const QString& keyword) {
    int at = box->findData(keyword);
    ASSERT_GE(at, 0) << keyword.toStdString();
    box->setCurrentIndex(at);
    emit box->activated(at);
}

void ClickRow(QWidget* matrix, const QString& title) {
    for (QRadioButton* row : matrix->findChildren<QRadioButton*>()) {
        if (row->text() == title) {
            row->click();
            return;
        }
    }
    ADD_FAILURE() << "no row " << title.toStdString();
}

TEST_F(LaserSettingsEndToEnd, ChoicesInTheDialogReachTheJobHeader) {
    std::string error;
    auto host = DialogHost::openFile(kSamplePpd, &error);
    ASSERT_TRUE(host) << error;
    auto plugIn = PlugInLoader::load(fs::path(kPlugIns) / "LaserSettingsPDE.plugin", &error);
    ASSERT_TRUE(plugIn) << error;
    auto panels = PlugInLoader::panelsFor(*plugIn, kPrinterModuleType, host);
    ASSERT_EQ(panels.size(), 1u);
    {
        PrintDialog dialog(host, panels, "Sample");
        dialog.show();
        QWidget* view = panels[0]->panelView();
        Choose(view->findChild<QComboBox*>("resolutionPopup"), "300dpi");
        Choose(view->findChild<QComboBox*>("outputTrayPopup"), "MXSorter");
        view->findChild<QCheckBox*>("tonerSaveButton")->click();
        ClickRow(view->findChild<QWidget*>("improveMatrix"), "Reduce Paper Curl");
        ClickRow(view->findChild<QWidget*>("sleepTimeMatrix"), "Custom");
        auto* minutes = view->findChild<QLineEdit*>("sleepTimeField");
        minutes->setText("25");
        emit minutes->textEdited("25");
        auto* densityDefault = view->findChild<QCheckBox*>("densityCheckBox");
        ASSERT_TRUE(densityDefault->isChecked());
        densityDefault->click();
        view->findChild<QSlider*>("densitySlider")->setValue(-3);
        dialog.findChild<QPushButton*>("printButton")->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    auto s = Filter(jobOptionsText(host->jobOptions()));
    EXPECT_EQ(s.setting("RESOLUTION"), "300");
    EXPECT_EQ(s.setting("ECONOMODE"), "ON");
    EXPECT_EQ(s.setting("OUTBIN"), "ALLSORTER");
    EXPECT_EQ(s.setting("LESSPAPERCURL"), "ON");
    EXPECT_EQ(s.setting("FIXINTENSITYUP"), "OFF");
    EXPECT_EQ(s.setting("DENSITY"), "-3");
    EXPECT_EQ(s.setting("TIMEOUTSLEEP"), "25");
}

TEST_F(LaserSettingsEndToEnd, AnEnvelopePaperFromTheDialogsMenuBringsTheEnvelopeAlert) {
    std::string error;
    auto host = DialogHost::openFile(kSamplePpd, &error);
    ASSERT_TRUE(host) << error;
    auto plugIn = PlugInLoader::load(fs::path(kPlugIns) / "LaserSettingsPDE.plugin", &error);
    ASSERT_TRUE(plugIn) << error;
    auto panels = PlugInLoader::panelsFor(*plugIn, kPrinterModuleType, host);
    ASSERT_EQ(panels.size(), 1u);
    {
        PrintDialog dialog(host, panels, "Sample");
        dialog.show();
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            shown = box->text();
            box->buttons().front()->click();
        });
        Choose(dialog.findChild<QComboBox*>("paperChooser"), "Env10");
        EXPECT_EQ(shown, "Envelope #10");
        EXPECT_EQ(host->pageFormat()->paperName, "Env10");
        EXPECT_DOUBLE_EQ(host->pageFormat()->width, 297);
        dialog.findChild<QPushButton*>("printButton")->click();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
    }
    auto options = host->jobOptions();
    EXPECT_NE(std::find(options.begin(), options.end(), JobOption{"PageSize", "Env10"}), options.end());
}

TEST_F(LaserSettingsEndToEnd, TheStandInKeepsASavedSleepTime) {
    std::string plist = (dir_ / "settings.plist").string();
    ASSERT_TRUE(qv::Value::writePlistFile(
        plist, qv::Value::dict({{PS + "sleepmode", "Custom"}, {PS + "sleep", "40"}, {PS + "densitymode", "2"}})));
    qvtest::RunOptions run;
    run.program = kDialog;
    run.argv = {kDialog, "--ppd", kSamplePpd, "--plugins", kPlugIns, "--settings", plist, "--accept"};
    run.env = {{"QT_QPA_PLATFORM", "offscreen"}};
    auto dialog = qvtest::runProgram(run);
    ASSERT_EQ(dialog.exitStatus, 0) << dialog.err;
    auto s = Filter(dialog.out.substr(0, dialog.out.find('\n')));
    EXPECT_EQ(s.setting("TIMEOUTSLEEP"), "40");
    // The density is at the printer's default: no density lines.
    EXPECT_EQ(s.settingCount("DENSITY"), 0u);
    EXPECT_EQ(s.setting("RESOLUTION"), "600");
    EXPECT_EQ(s.setting("ECONOMODE"), "OFF");
}

}  // namespace
