// The Qt side of the panel under the offscreen platform: the interface file,
// typing, the check box, plain-text labels and alerts.
#include "SecurePrintFixture.h"
#include "SecurePrintPanel.h"

#include "qvtest/QtTestApp.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

QV_QT_TEST_APP();

namespace sptest {
namespace {

class SecurePanelWidgets : public SecurePanel {
protected:
    void Open(const std::string& outputMenu = "") {
        ASSERT_TRUE(OpenPpd(qvtest::PpdBuilder()
                                .pageSize("A4", 595, 842)
                                .attribute("QVSecureCode", "Latin1")
                                .attribute("QVUserNameLen", "8")
                                .attribute("QVJobNameLen", "12")));
        if (!outputMenu.empty()) host_->settings.setValue(PS + "outputmenu", outputMenu);
        auto bundle = qv::Bundle::open(QV_SECUREPRINT_BUNDLE);
        ASSERT_TRUE(bundle);
        panel = SecurePrintPanel::create(host_, bundle, Services{[] { return std::string("alice"); }, &alerts_, {}});
        ASSERT_TRUE(panel);
        panel->restoreValuesAndReturnError(nullptr);
        view = panel->panelView();
        ASSERT_NE(view, nullptr);
        view->show();
        panel->willShow();
        check = view->findChild<QCheckBox*>("secureButton");
        user = view->findChild<QLineEdit*>("UsernameText");
        job = view->findChild<QLineEdit*>("JobnameText");
        pin = view->findChild<QLineEdit*>("PasswordText");
        ASSERT_TRUE(check && user && job && pin);
    }
    void TearDown() override {
        panel.reset();
        SecurePanel::TearDown();
    }

    std::shared_ptr<SecurePrintPanel> panel;
    QWidget* view = nullptr;
    QCheckBox* check = nullptr;
    QLineEdit *user = nullptr, *job = nullptr, *pin = nullptr;
};

TEST_F(SecurePanelWidgets, TheInterfaceFileIsTitledFromTheBundle) {
    Open();
    EXPECT_EQ(check->text(), "Secure Print");
    EXPECT_EQ(pin->echoMode(), QLineEdit::Password);
    for (const char* name : {"UsernameStatic", "JobnameStatic", "PasswordStatic"}) {
        auto* label = view->findChild<QLabel*>(name);
        ASSERT_NE(label, nullptr) << name;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << name;
        EXPECT_FALSE(label->isEnabled()) << name;
    }
    EXPECT_EQ(view->findChild<QLabel*>("PasswordStatic")->text(), "Password :");
    EXPECT_EQ(user->text(), "alice");
    EXPECT_EQ(job->text(), "");  // the host's job name is empty
    EXPECT_FALSE(user->isEnabled());
}

TEST_F(SecurePanelWidgets, TypingFollowsTheNameAndPinRules) {
    Open();
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(5, check->height() / 2));
    ASSERT_TRUE(check->isChecked());
    EXPECT_TRUE(user->isEnabled() && job->isEnabled() && pin->isEnabled());

    user->clear();
    QTest::keyClicks(user, "bo;b|by");
    EXPECT_EQ(user->text(), "bobby");
    QTest::keyClicks(pin, "12a345");
    EXPECT_EQ(pin->text(), "1234");
    QTest::keyClicks(job, "Quarterly report");
    EXPECT_EQ(job->text(), "Quarterly re");

    EXPECT_TRUE(panel->shouldPrint());
    panel->saveValuesAndReturnError(nullptr);
    EXPECT_EQ(host_->str("cfusername"), "bobby");
    EXPECT_EQ(host_->str("password"), "1234");
    EXPECT_EQ(host_->str("secureprint"), "ON");
}

TEST_F(SecurePanelWidgets, AFaxJobDisablesEveryControl) {
    Open("Facsimile");
    EXPECT_FALSE(check->isEnabled());
    for (QWidget* w : view->findChildren<QWidget*>()) {
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QLabel*>(w)) {
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        }
    }
}

TEST_F(SecurePanelWidgets, TheViewMayGoFirst) {
    Open();
    delete view;
    view = nullptr;
    panel->willShow();  // nothing left to touch
    EXPECT_TRUE(panel->shouldPrint());
    EXPECT_NE(panel->panelView(), nullptr);  // made again
}

TEST(SecurePanelAlerts, TextsAreShownAsPlainText) {
    qv::secureprint::QtAlerts alerts;
    auto box = alerts.makeCautionBox("<b>Alert1</b>", "<i>%@</i>");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    int plain = 0;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text() == "<b>Alert1</b>" || label->text() == "<i>%@</i>") {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            ++plain;
        }
    }
    EXPECT_EQ(plain, 2);
    auto memory = alerts.makeSuppressibleBox("m", "i", "Do not show this message again");
    EXPECT_EQ(memory->icon(), QMessageBox::Information);
    ASSERT_NE(memory->checkBox(), nullptr);
    EXPECT_EQ(memory->buttons().size(), 1);
}

}  // namespace
}  // namespace sptest
