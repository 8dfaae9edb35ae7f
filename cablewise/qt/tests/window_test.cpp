// The tool's window over the flow with a fake machine: every page and
// dialog drawn whole (a picture of each in $QV_SCREENSHOT_DIR), the clicks
// reaching the flow, and the progress dialog that Escape cannot dismiss.
#include "FakeView.h"

#include "qv/cablewise/qt/KTRVQtWindow.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <chrono>
#include <thread>

QV_QT_TEST_APP();

namespace {

using namespace cwflow;
using qv::cablewise::qt::KTRVQtWindow;

struct SlowMachine final : KTRVMachinePort {
    FakeMachine inner;
    std::optional<Value> scan(std::int32_t& s) override {
        // Long enough for the progress dialog to be looked at.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return inner.scan(s);
    }
    std::int32_t setting(KTRVSettingInfo& info) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return inner.setting(info);
    }
};

struct Window : ::testing::Test {
    FlowRig rig;  // folder and settings-file helpers
    SlowMachine machine;
    std::unique_ptr<KTRVQtWindow> window;
    std::vector<std::string> seen;
    std::deque<int> answers;
    std::string shotSuffix;

    Window() { machine.inner.scans = {defaultScan()}; }

    void open(bool welcome) {
        KTRVConfig c;
        c.welcome = welcome;
        c.settingsFolder = rig.folder;
        window = std::make_unique<KTRVQtWindow>(c, &machine);
        window->onDialogShown = [this](QDialog& d, const KTRVDialog& spec) {
            const std::string name = d.objectName().toStdString() + shotSuffix;
            seen.push_back(name);
            qvtest::SaveWindowShot(&d, name, QV_SHOTS_FALLBACK);
            EXPECT_EQ(qvtest::WindowProblems(&d), std::vector<std::string>{}) << name;
            if (spec.code == 9905) return;  // it closes when the work is done
            const int a = answers.empty() ? 0 : answers.front();
            if (!answers.empty()) answers.pop_front();
            if (auto* b = d.findChild<QPushButton*>(QString("button%1").arg(a))) b->click();
        };
        window->start(0.0, 0.0);
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }
    void shot(const std::string& name) {
        settle();
        qvtest::SaveWindowShot(window.get(), name, QV_SHOTS_FALLBACK);
        EXPECT_EQ(qvtest::WindowProblems(window.get()), std::vector<std::string>{}) << name;
    }
    std::string now() { return window->flow().mNowCode(); }
    void click(const std::string& b) {
        window->userClicked(b);
        settle();
    }
    void type(const std::string& field, const std::string& text) {
        auto* e = window->pageWidget(now())->findChild<QLineEdit*>(QString::fromStdString(field));
        ASSERT_TRUE(e) << field;
        e->setText(QString::fromStdString(text));
        emit e->textEdited(e->text());
        settle();
    }
    void row(int r) {
        window->pageWidget("KTRV301")->findChild<QTableWidget*>("table")->selectRow(r);
        settle();
    }
};

TEST_F(Window, EveryPageAndDialogIsWhole) {
    rig.writeFile(settingsXml("Home & <Office>", "WPAWPA2", "AES", "secret-pass"));
    machine.inner.results = {7, -1};
    open(true);
    EXPECT_EQ(now(), "KTRV101");
    shot("KTRV101");
    click("next");
    EXPECT_EQ(now(), "KTRV202");
    shot("KTRV202");
    window->flow().choiceChosen("mUseOption", 1);
    window->sync();
    click("next");
    EXPECT_EQ(now(), "KTRV301");
    auto* table = window->pageWidget("KTRV301")->findChild<QTableWidget*>("table");
    ASSERT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 1)->text(), "Home");
    shot("KTRV301");
    click("cancel");  // Resume
    EXPECT_FALSE(window->exitStatus());
    row(0);
    answers = {1};  // Cancel in the unsecured-network dialog
    click("next");
    EXPECT_EQ(now(), "KTRV301");
    row(1);
    click("next");
    EXPECT_EQ(now(), "KTRV302");
    type("key", "1234567");
    shot("KTRV302");
    shotSuffix = "-passphrase";
    click("next");
    shotSuffix = "";
    type("key", "correct horse");
    click("next");
    EXPECT_EQ(now(), "KTRV401");
    shot("KTRV401");
    click("ipButton");
    EXPECT_EQ(now(), "KTRV402");
    window->flow().choiceChosen("mIPAddressConfRadioButton", 1);
    window->sync();
    settle();
    const char* octets[] = {"192", "168", "1", "10", "255", "255", "255", "0", "192", "168", "1", "1"};
    int i = 0;
    for (const char* p : {"mIPAddress", "mSubnetMask", "mGateway"})
        for (int k = 1; k <= 4; ++k) type(p + std::to_string(k), octets[i++]);
    shot("KTRV402");
    click("next");
    EXPECT_EQ(now(), "KTRV401");
    shot("KTRV401-static");
    click("next");  // report code 7
    EXPECT_EQ(now(), "KTRV403");
    EXPECT_EQ(window->windowButton("next")->text().toStdString(), KTRVText("WS99010150"));
    shot("KTRV403");
    click("next");
    EXPECT_EQ(now(), "KTRV301");
    click("advanced");
    settle();
    EXPECT_EQ(now(), "KTRV306");
    type("name", "Typed");
    window->flow().boxChecked("adhoc", true);
    window->sync();
    settle();
    shot("KTRV306");
    click("back");
    row(2);  // Corp, enterprise
    click("next");
    EXPECT_EQ(now(), "KTRV303");
    shot("KTRV303");
    click("next");
    EXPECT_EQ(now(), "KTRV304");
    shot("KTRV304");
    click("next");
    EXPECT_EQ(now(), "KTRV305");
    type("userID", "alice");
    type("password", "pw");
    shot("KTRV305");
    click("next");
    EXPECT_EQ(now(), "KTRV401");
    shot("KTRV401-enterprise");
    shotSuffix = "-noanswer";
    click("next");  // no answer: the USB connection error
    EXPECT_EQ(now(), "KTRV401");
    shotSuffix = "";
    for (int code : {0, 1, 3}) {
        shotSuffix = "-code" + std::to_string(code);
        window->runDialog(KTRVInvalidKeyDialog(code));
    }
    shotSuffix = "";
    EXPECT_EQ(seen, (std::vector<std::string>{"KTRV9905Controller", "KTRV9901Controller", "KTRV9902Controller",
                                              "KTRV9904Controller-passphrase", "KTRV9905Controller",
                                              "KTRV9905Controller", "KTRV9905Controller-noanswer",
                                              "KTRV9903Controller-noanswer", "KTRV9904Controller-code0",
                                              "KTRV9904Controller-code1", "KTRV9904Controller-code3"}));
    ASSERT_EQ(machine.inner.sent.size(), 2u);
    EXPECT_EQ(machine.inner.sent[0].IPAddress, "192.168.1.10");
    EXPECT_EQ(machine.inner.sent[1].userID, "alice");
    click("cancel");  // Resume again
    answers = {1};
    click("cancel");  // Exit
    EXPECT_EQ(window->exitStatus(), 2);
    EXPECT_FALSE(std::filesystem::exists(rig.file()));
}

TEST_F(Window, EscapeDoesNotDismissTheProgressDialog) {
    open(false);
    bool pressed = false;
    window->onDialogShown = [&](QDialog& d, const KTRVDialog& spec) {
        if (spec.code != 9905) return;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &esc);
        d.close();
        pressed = true;
        EXPECT_TRUE(d.isVisible());
    };
    click("refresh");
    EXPECT_TRUE(pressed);
    EXPECT_EQ(machine.inner.scanCount, 2);
}

TEST_F(Window, ClosingTheWindowEndsWith0AndDeletesTheFile) {
    rig.writeFile(settingsXml("Home", "WPAWPA2", "AES", "secret-pass"));
    open(true);
    window->close();
    EXPECT_EQ(window->exitStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(rig.file()));
}

}  // namespace
