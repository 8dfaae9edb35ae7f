// From the dialog to the machine: choices in the secure print panel become
// job options, and RasterFilter turns those into the secure-print lines of
// the job header.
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

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

QV_QT_TEST_APP();

namespace {

using namespace qv::pde;
using namespace pdetest;

std::vector<std::string> SecureLines(const std::string& pin, const std::string& job, const std::string& user) {
    return {"@PJL SET COLLATE=OFF",
            "@PJL COPIES=1",
            "@PJL SET HOLD=STORE",
            "@PJL SET HOLDTYPE=PRIVATE",
            "@PJL SET HOLDKEY=" + pin,
            "@PJL SET JOBNAME=\"" + job + "\"",
            "@PJL SET USERNAME=\"" + user + "\""};
}

class SecurePrintEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.empty());
        raster_ = (dir_ / "page.ras").string();
        qvtest::PageDesc page;
        page.fill = qvtest::Fill::Checker;
        ASSERT_TRUE(qvtest::writeRaster(raster_, std::span(&page, 1)));
    }

    // A copy of the sample PPD with one attribute line replaced.
    std::string SampleWith(const std::string& from, const std::string& to) {
        std::ifstream in(kSamplePpd);
        std::stringstream text;
        text << in.rdbuf();
        std::string s = text.str();
        size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) s.replace(at, from.size(), to);
        std::string path = (dir_ / "queue.ppd").string();
        std::ofstream(path) << s;
        return path;
    }

    qvtest::RunResult Filter(const std::string& ppd, const std::string& options) {
        return pdetest::RunFilter(ppd, options, raster_);
    }

    static qvtest::DecodedStream Decode(const qvtest::RunResult& run) {
        return qvtest::decode(std::span(reinterpret_cast<const uint8_t*>(run.out.data()), run.out.size()));
    }

    // The job header holds `lines` one after the other, right after its opening line.
    static void ExpectSecureHeader(const qvtest::DecodedStream& s, const std::vector<std::string>& lines) {
        ASSERT_GE(s.pjlHeader.size(), lines.size() + 1);
        EXPECT_EQ(s.pjlHeader[0], "@PJL");
        std::vector<std::string> got(s.pjlHeader.begin() + 1, s.pjlHeader.begin() + 1 + long(lines.size()));
        EXPECT_EQ(got, lines);
        EXPECT_EQ(s.settingCount("HOLD"), 1u);
    }

    qvtest::RunResult RunDialog(const std::string& ppd, const qv::Value& settings, const std::string& title) {
        std::string plist = (dir_ / "settings.plist").string();
        EXPECT_TRUE(qv::Value::writePlistFile(plist, settings));
        qvtest::RunOptions run;
        run.program = kDialog;
        run.argv = {kDialog, "--ppd", ppd, "--plugins", kPlugIns, "--settings", plist, "--title", title, "--accept"};
        auto result = qvtest::runProgram(run);
        EXPECT_TRUE(result.started) << result.error;
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        return result;
    }

    qvtest::TempDir tmp_;
    fs::path dir_ = tmp_.path();
    std::string raster_;
};

TEST_F(SecurePrintEndToEnd, ChoicesTypedInTheDialogReachTheJobHeader) {
    std::string error;
    auto host = DialogHost::openFile(kSamplePpd, &error);
    ASSERT_TRUE(host) << error;
    host->printSettings()->setJobName("ignored");
    auto plugIn = PlugInLoader::load(fs::path(kPlugIns) / "SecurePrintPDE.plugin", &error);
    ASSERT_TRUE(plugIn) << error;
    auto panels = PlugInLoader::panelsFor(*plugIn, kPrinterModuleType, host);
    ASSERT_EQ(panels.size(), 1u);

    std::optional<QDialog::DialogCode> result;
    {
        PrintDialog dialog(host, panels, "Sample");
        dialog.show();
        QWidget* view = panels[0]->panelView();
        auto* check = view->findChild<QCheckBox*>("secureButton");
        auto* user = view->findChild<QLineEdit*>("UsernameText");
        auto* job = view->findChild<QLineEdit*>("JobnameText");
        auto* pin = view->findChild<QLineEdit*>("PasswordText");
        ASSERT_TRUE(check && user && job && pin);
        QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
        user->selectAll();
        QTest::keyClicks(user, "alice");
        job->selectAll();
        QTest::keyClicks(job, "Q3 plan;");
        QTest::keyClicks(pin, "4711");
        QTest::mouseClick(dialog.findChild<QPushButton*>("printButton"), Qt::LeftButton);
        result = static_cast<QDialog::DialogCode>(dialog.result());
    }
    ASSERT_EQ(result, QDialog::Accepted);

    const std::string options = jobOptionsText(host->jobOptions());
    auto run = Filter(kSamplePpd, options);
    auto s = Decode(run);
    ExpectSecureHeader(s, SecureLines("4711", "Q3 plan", "alice"));
    // The filter's own messages never repeat the PIN.
    EXPECT_EQ(run.err.find("4711"), std::string::npos) << run.err;
}

TEST_F(SecurePrintEndToEnd, TheStandInPrintsOptionsThatTheFilterHolds) {
    qv::Value settings = qv::Value::dict({{PS + "secureprint", "ON"},
                                          {PS + "cfusername", "Jos\u00e9"},
                                          {PS + "cfjobname", "Plan"},
                                          {PS + "password", "0815"}});
    auto dialog = RunDialog(kSamplePpd, settings, "Plan");
    EXPECT_EQ(dialog.err.find("0815"), std::string::npos) << dialog.err;
    std::string options = dialog.out.substr(0, dialog.out.find('\n'));
    EXPECT_NE(options.find(PS + "username..a.3..n.=233"), std::string::npos) << options;

    auto run = Filter(kSamplePpd, options);
    auto s = Decode(run);
    // é (Latin-1 233) goes to the machine as Roman-8 197.
    ExpectSecureHeader(s, SecureLines("0815", "Plan", "Jos\xc5"));
    EXPECT_EQ(run.err.find("0815"), std::string::npos) << run.err;
}

TEST_F(SecurePrintEndToEnd, AsciiMachinesGetTheirNamesToo) {
    std::string ppd = SampleWith("*QVSecureCode: \"Latin1\"", "*QVSecureCode: \"ASCII\"");
    qv::Value settings = qv::Value::dict({{PS + "secureprint", "ON"},
                                          {PS + "cfusername", "bob"},
                                          {PS + "cfjobname", "Minutes"},
                                          {PS + "password", "2468"}});
    auto dialog = RunDialog(ppd, settings, "Minutes");
    auto s = Decode(Filter(ppd, dialog.out.substr(0, dialog.out.find('\n'))));
    ExpectSecureHeader(s, SecureLines("2468", "Minutes", "bob"));
}

TEST_F(SecurePrintEndToEnd, SecurePrintOffGivesTheHoldOffLines) {
    auto dialog = RunDialog(kSamplePpd, qv::Value::dict({{PS + "cfusername", "bob"}}), "Minutes");
    auto s = Decode(Filter(kSamplePpd, dialog.out.substr(0, dialog.out.find('\n'))));
    EXPECT_EQ(s.setting("HOLD"), "OFF");
    EXPECT_EQ(s.setting("JOBNAME"), "Title");
    EXPECT_EQ(s.setting("USERNAME"), "carol");
}

}  // namespace
