// The launcher's pages as widgets, each shown in a window of the launcher's
// size with its button row: nothing cut off, overlapping or empty, a picture
// of each saved, and the user's clicks reaching the page models.

#include "qv/Value.h"
#include "qv/media/CommonMessage.h"
#include "qv/welcomer/LauncherMedia.h"
#include "qv/welcomer/qt/ConnectionDeviceViewWidget.h"
#include "qv/welcomer/qt/ConnectionTypeViewWidget.h"
#include "qv/welcomer/qt/LauncherWindowSize.h"
#include "qv/welcomer/qt/LogAgreementViewWidget.h"
#include "qv/welcomer/qt/ModelListViewWidget.h"
#include "qv/welcomer/qt/SystemAlert.h"
#include "qvtest/InstallerMedia.h"
#include "qvtest/QtTestApp.h"
#include "qvtest/WindowCheck.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

QV_QT_TEST_APP();

namespace fs = std::filesystem;
using qv::Value;
using namespace qv::welcomer;
using namespace qv::welcomer::qt;

namespace {

const fs::path kSample = QV_SAMPLE_MEDIA;

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The launcher's window as its flow will arrange it: the page area and the
// four buttons below it (Custom, Cancel, Back or Cancel, Next).
class LauncherFrame {
public:
    struct Buttons {
        bool custom = false;
        bool left = false;
        const char* rightKey = "BTN_CANCEL";
        const char* rightDefault = "Cancel";
    };

    LauncherFrame(const Buttons& b) : window(std::make_unique<QWidget>()) {
        window->setObjectName("WelcomerWindow");
        window->setFixedSize(kLauncherWindowSize);
        window->setWindowTitle("Welcomer");
        pageArea = new QWidget(window.get());
        pageArea->setObjectName("mainView");
        pageArea->setGeometry(kPageArea);
        auto* row = new QWidget(window.get());
        row->setGeometry(10, kPageArea.bottom() + 1, kLauncherWindowSize.width() - 20,
                         kLauncherWindowSize.height() - kPageArea.bottom() - 1);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(10, 8, 10, 12);
        auto add = [&](const char* name, const char* key, const char* def, bool shown) {
            auto* button = new QPushButton(QString::fromStdString(localized(key, def)), row);
            button->setObjectName(name);
            button->setVisible(shown);
            line->addWidget(button);
            return button;
        };
        add("leftMostButton", "BTN_CUSTOM", "Custom", b.custom);
        line->addStretch(1);
        add("leftButton", "BTN_CANCEL", "Cancel", b.left);
        add("rightButton", b.rightKey, b.rightDefault, true);
        add("rightMostButton", "BTN_NEXT", "Next", true)->setDefault(true);
    }

    // Puts the page in the page area, as the flow replaces the page shown.
    template <class Page, class... Args>
    Page* show(Args&&... args) {
        auto* page = new Page(pageArea, std::forward<Args>(args)...);
        page->setGeometry(0, 0, kPageArea.width(), kPageArea.height());
        window->show();
        page->show();
        return page;
    }

    std::unique_ptr<QWidget> window;
    QWidget* pageArea = nullptr;
};

const LauncherFrame::Buttons kAgreementButtons{};
const LauncherFrame::Buttons kConnectionButtons{false, true, "BTN_BACK", "Back"};

void expectUsable(QWidget* w, const std::string& shot) {
    auto problems = qvtest::WindowProblems(w);
    EXPECT_TRUE(problems.empty()) << shot << ":\n" << joined(problems);
    EXPECT_FALSE(qvtest::SaveWindowShot(w, shot, QV_SHOTS_FALLBACK).empty()) << shot;
}

class PageWidgetTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv::welcomer::useLauncherMediaPaths();
        app_ = std::make_unique<qvtest::ScopedMainBundle>(kSample / "Welcomer.app");
    }
    void TearDown() override { qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg); }

    qvtest::TempFolder tmp;
    qvtest::ScopedLocale locale{"en_US"};

private:
    std::unique_ptr<qvtest::ScopedMainBundle> app_;
};

TEST_F(PageWidgetTest, UsageAgreement) {
    LauncherFrame frame(kAgreementButtons);
    const fs::path record = tmp.path() / "agreement.plist";
    auto* page = frame.show<LogAgreementViewWidget>(
        LogAgreementView::AgreementURL([&] { return std::optional<fs::path>(record); }));
    expectUsable(page, "welcomer-usage-agreement");

    auto* text = page->findChild<QPlainTextEdit*>("logDescriptionTextView");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->toPlainText().startsWith("Privacy Policy\n\nThis privacy policy"));
    auto* box = page->findChild<QCheckBox*>("logCheckBoxButton");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(*Value::readPlistFile(record), Value::dict({{"WelcomerMac", true}}));

    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(*Value::readPlistFile(record), Value::dict({{"WelcomerMac", false}}));
}

TEST_F(PageWidgetTest, ModelList) {
    LauncherFrame frame(kAgreementButtons);
    auto* page = frame.show<ModelListViewWidget>();
    expectUsable(page, "welcomer-model-list");

    auto* list = page->findChild<QListWidget*>("modelListView");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text(), "Quorvel KX-410");
    EXPECT_EQ(page->model().choosedModelName(), "Quorvel KX-410");

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    EXPECT_EQ(page->model().choosedModelName(), "Quorvel KX-420W");
    page->model().setChoosedModel("Quorvel KX-410");
    EXPECT_EQ(list->currentRow(), 0);
}

TEST_F(PageWidgetTest, ConnectionTypeForEachRowCount) {
    struct Case {
        int code;
        const char* shot;
        std::vector<const char*> texts;
    };
    const Case cases[] = {
        {4, "welcomer-connection-type-2-rows", {"Wired LAN (Ethernet)", "USB cable"}},
        {2, "welcomer-connection-type-3-rows", {"Wireless LAN (Wi-Fi)", "Wired LAN (Ethernet)", "USB cable"}},
        {1,
         "welcomer-connection-type-4-rows",
         {"Wireless LAN (Wi-Fi)", "Wired LAN (Ethernet)", "USB cable", "Bluetooth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shot);
        LauncherFrame frame(kConnectionButtons);
        auto* page = frame.show<ConnectionTypeViewWidget>();
        page->model().setConnectionType(c.code);
        expectUsable(page, c.shot);

        ASSERT_EQ(page->radioButtons().size(), c.texts.size());
        for (std::size_t i = 0; i < c.texts.size(); ++i) {
            EXPECT_EQ(page->radioButtons()[i]->text(), c.texts[i]);
            EXPECT_FALSE(page->pictures()[i]->pixmap().isNull()) << i;
        }
        EXPECT_TRUE(page->radioButtons()[0]->isChecked());
        // A click on the last row is the page's choice.
        QTest::mouseClick(page->radioButtons().back(), Qt::LeftButton);
        EXPECT_EQ(page->model().selectedRow(), c.texts.size() - 1);
        EXPECT_EQ(page->model().chooseDeviceType(), c.code == 1 ? 3 : 2);
        // Back from the picture page selects the second row.
        page->model().setChooseButton(1, 0);
        EXPECT_TRUE(page->radioButtons()[1]->isChecked());
    }
}

TEST_F(PageWidgetTest, ConnectionPicture) {
    LauncherFrame frame(kConnectionButtons);
    auto* page = frame.show<ConnectionDeviceViewWidget>();
    expectUsable(page, "welcomer-connection-picture");
    EXPECT_TRUE(page->hasPicture());
    auto* text = page->findChild<QLabel*>("connectionDeviceDescriptionTextField");
    ASSERT_NE(text, nullptr);
    // The sample's models are "LPRT": the laser text.
    EXPECT_TRUE(text->text().startsWith("Connect the LAN port")) << text->text().toStdString();
}

TEST_F(PageWidgetTest, UnsupportedSystemAlerts) {
    for (int result : {1, 2}) {
        auto alert = SystemVersionCheck::systemNotSpecifiedAlert(
            result, Value::dict({{"Major", 12}, {"Minor", 0}, {"BugFix", 0}}));
        ASSERT_TRUE(alert);
        auto box = makeAlertBox(nullptr, *alert);
        box->show();
        QApplication::processEvents();
        std::string shot = result == 1 ? "welcomer-alert-system-too-old" : "welcomer-alert-system-too-new";
        auto problems = qvtest::WindowProblems(box.get());
        EXPECT_TRUE(problems.empty()) << shot << ":\n" << joined(problems);
        EXPECT_FALSE(qvtest::SaveWindowShot(box.get(), shot, QV_SHOTS_FALLBACK).empty());
        EXPECT_TRUE(box->informativeText().contains(result == 1 ? "version 12.0 or later" : "drivers"));
        box->close();
    }
}

TEST_F(PageWidgetTest, AlertRunsModallyAndAnswersTheButtonPressed) {
    AlertText alert{AlertText::Style::Critical, "Message <b>", "Details & more", {"Close", "Web"}};
    auto box = makeAlertBox(nullptr, alert);
    ASSERT_EQ(box->buttons().size(), 2);
    EXPECT_EQ(box->defaultButton()->text(), "Close");
    for (QLabel* label : box->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);

    for (int press : {1, 0}) {
        const QString title = QString::fromStdString(alert.buttons[press]);
        // Pressed from inside the modal loop, as a user would.
        QTimer::singleShot(0, [title] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            for (QAbstractButton* button : shown->buttons())
                if (button->text() == title) QTest::mouseClick(button, Qt::LeftButton);
        });
        QtAlertPort port(nullptr);
        EXPECT_EQ(port.runModalAlert(alert), press);
    }
}

// ---- texts from a media made for the test

class FixtureWidgetTest : public ::testing::Test {
protected:
    void SetUp() override { qv::welcomer::useLauncherMediaPaths(); }
    void TearDown() override { qv::CommonMessage::setPathForm(qv::MediaPathForm::MacPkg); }
    void writeMedia() {
        app_.reset();
        media.write();
        app_ = std::make_unique<qvtest::ScopedMainBundle>(media.launcherPath());
    }

    qvtest::InstallerMedia media;
    qvtest::ScopedLocale locale{"en_US"};

private:
    std::unique_ptr<qvtest::ScopedMainBundle> app_;
};

TEST_F(FixtureWidgetTest, TextsAreShownAsWritten) {
    media.setMessage("en", "INST_TXT_USB", "USB & <b>cable</b>");
    media.setMessage("en", "INST_TXT_CONNECTIONTYPE", "<i>Type</i> %@ %d");
    media.setMessage("en", "USAGEINFORMATION_BUTTON", "Send & share");
    media.addModel("<b>KX</b>");
    writeMedia();

    LauncherFrame frame(kConnectionButtons);
    auto* type = frame.show<ConnectionTypeViewWidget>();
    type->model().setConnectionType(8);
    EXPECT_EQ(type->radioButtons()[1]->text(), "USB && <b>cable</b>");  // "&" is no shortcut
    auto* title = type->findChild<QLabel*>("connectionTypeTitle");
    EXPECT_EQ(title->textFormat(), Qt::PlainText);
    EXPECT_EQ(title->text(), "<i>Type</i> %@ %d");
    EXPECT_EQ(type->model().chooseDeviceType(), 0);
    type->model().setChooseButton(1, 0);
    EXPECT_EQ(type->model().chooseDeviceType(), 2);

    auto* agreement = frame.show<LogAgreementViewWidget>();
    EXPECT_EQ(agreement->findChild<QCheckBox*>("logCheckBoxButton")->text(), "Send && share");

    auto* models = frame.show<ModelListViewWidget>();
    EXPECT_EQ(models->findChild<QListWidget*>("modelListView")->item(0)->text(), "<b>KX</b>");
}

TEST_F(FixtureWidgetTest, MissingPicturesLeaveThemEmpty) {
    writeMedia();  // a media without an images folder
    LauncherFrame frame(kConnectionButtons);
    auto* type = frame.show<ConnectionTypeViewWidget>();
    type->model().setConnectionType(1);
    ASSERT_EQ(type->pictures().size(), 4u);
    for (QLabel* picture : type->pictures()) EXPECT_TRUE(picture->pixmap().isNull());
    auto* device = frame.show<ConnectionDeviceViewWidget>();
    EXPECT_FALSE(device->hasPicture());
}

}  // namespace
