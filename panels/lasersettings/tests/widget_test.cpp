// The Qt side of the panel under the offscreen platform: the interface file,
// plain-text labels, radio rows from the PPD and the sleep field.
#include "LaserFixture.h"
#include "LaserSettingsPanel.h"

#include "ExtraAccessoryView.h"

#include "qv/UserDefaults.h"
#include "qvtest/QtTestApp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>

namespace lstest {
namespace {

QV_QT_TEST_APP();

TEST_F(LaserPanel, TheInterfaceFileIsFilledFromThePpd) {
    Open(FullQueue(), {{PS + "sleepmode", "Custom"}, {PS + "sleep", "20"}}, qv::Bundle::open(QV_LASER_BUNDLE));
    auto panel = LaserSettingsPanel::create(host_, bundle_, Services{&alerts_, nullptr, nullptr});
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->panelName(), "Print Setting");
    QWidget* view = panel->panelView();
    view->show();
    panel->willShow();
    auto* media = view->findChild<QComboBox*>("mediaTypePopup");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->count(), 6);  // no Hagaki, no PlainDuplex
    auto* label = view->findChild<QLabel*>("mediaTypeLabel");
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(label->text(), "Media Type: ");
    auto rows = view->findChild<QWidget*>("sleepTimeMatrix")->findChildren<QRadioButton*>();
    ASSERT_EQ(rows.size(), 2);
    auto* field = view->findChild<QLineEdit*>("sleepTimeField");
    EXPECT_EQ(field->text(), "20");
    EXPECT_TRUE(field->isEnabled());
    field->setText("9x9");
    emit field->textEdited(field->text());
    EXPECT_EQ(field->text(), "20");  // 99 is above the range of 1 to 60
    field->setText("33");
    emit field->textEdited(field->text());
    panel->saveValuesAndReturnError(nullptr);
    EXPECT_EQ(host_->str("sleep"), "33");
}

// Screenshots go where QV_SCREENSHOT_DIR says, else into the test's folder.
fs::path ShotFolder(const fs::path& fallback) {
    const char* env = std::getenv("QV_SCREENSHOT_DIR");
    fs::path at = env != nullptr && *env != '\0' ? fs::path(env) : fallback;
    fs::create_directories(at);
    return at;
}

QRect Frame(QWidget* view, const char* name) {
    QWidget* w = view->findChild<QWidget*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w != nullptr ? w->geometry() : QRect();
}

TEST_F(LaserPanel, EachLayoutCaseStacksItsRowsAndOpensItsAdvancedPart) {
    struct Case {
        const char* name;
        bool source, tray;
        int height, disclosure;
    } cases[] = {
        {"both", true, true, 160, 148},
        {"paper-source", true, false, 110, 148},
        {"output-tray", false, true, 130, 148},
        {"neither", false, false, 95, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        QueueShape shape;
        if (!c.source) shape.without.insert("QVInputSlot");
        if (!c.tray) shape.without.insert({"QVOutputBin", "QVAvoidMailBoxFull"});
        Open(FullQueue(9, 60, shape), {}, qv::Bundle::open(QV_LASER_BUNDLE));
        auto panel = LaserSettingsPanel::create(host_, bundle_, Services{&alerts_, nullptr, nullptr});
        ASSERT_TRUE(panel);
        QWidget* view = panel->panelView();
        view->show();
        panel->willShow();
        EXPECT_EQ(view->height(), c.height);

        // Every row below the one before it, the disclosure row last, all inside the panel.
        QRect resolution = Frame(view, "resolutionPopup"), option = Frame(view, "optionButton");
        QRect label = Frame(view, "optionLabel");
        int lowest = resolution.bottom();
        if (c.source) {
            QRect source = Frame(view, "paperFeedPopup");
            EXPECT_GT(source.top(), resolution.bottom());
            lowest = source.bottom();
        }
        if (c.tray) {
            QRect tray = Frame(view, "outputTrayPopup"), standard = Frame(view, "standardTrayButton");
            EXPECT_GT(tray.top(), lowest);
            EXPECT_LT(tray.top() - lowest, 8);  // moved up into the paper source's place when that is missing
            EXPECT_GT(standard.top(), tray.bottom());
            EXPECT_TRUE(view->findChild<QWidget*>("standardTrayButton")->isVisible());
            lowest = standard.bottom();
        }
        EXPECT_GT(option.top(), lowest);
        EXPECT_LT(option.top() - lowest, 12);
        EXPECT_EQ(label.top(), option.top());
        EXPECT_LE(option.bottom(), view->height());
        EXPECT_FALSE(view->findChild<QWidget*>("advancedTableView")->isVisible());
        view->grab().save(
            QString::fromStdString((ShotFolder(dir_) / (std::string("layout-") + c.name + ".png")).string()));

        auto* button = view->findChild<QCheckBox*>("optionButton");
        button->click();
        EXPECT_EQ(view->height(), c.height + c.disclosure);
        auto* table = view->findChild<QTableWidget*>("advancedTableView");
        auto* tabs = view->findChild<QStackedWidget*>("advancedTabView");
        ASSERT_TRUE(table->isVisible() && tabs->isVisible());
        EXPECT_GT(table->geometry().top(), option.bottom());
        EXPECT_LE(table->geometry().bottom(), view->height());
        EXPECT_EQ(tabs->geometry().top(), table->geometry().top());
        EXPECT_GT(tabs->geometry().left(), table->geometry().right());
        ASSERT_EQ(table->rowCount(), 8);
        EXPECT_EQ(table->item(2, 0)->text(), "Improve Output");
        EXPECT_EQ(table->currentRow(), 0);
        EXPECT_EQ(tabs->currentWidget()->objectName(), "page_TonerSaveMode");
        table->setCurrentCell(3, 0);
        EXPECT_EQ(tabs->currentWidget()->objectName(), "page_QVDensityAdjustment");
        view->grab().save(
            QString::fromStdString((ShotFolder(dir_) / (std::string("layout-") + c.name + "-open.png")).string()));
        button->click();
        EXPECT_EQ(view->height(), c.height);
        EXPECT_FALSE(table->isVisible());
    }
}

// The alert the panel runs next: what it showed, then `press` on it.
struct AlertSeen {
    QString text, informative;
    bool hasCheckBox = false;
    QSize imageSize;
    QStringList buttons;
};
void AnswerNextAlert(AlertSeen* seen, const QString& press, bool suppress, const fs::path& shot) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        seen->text = box->text();
        seen->informative = box->informativeText();
        seen->hasCheckBox = box->checkBox() != nullptr;
        for (QAbstractButton* b : box->buttons()) seen->buttons << b->text();
        box->grab().save(QString::fromStdString(shot.string()));
        // Laid out by now.
        if (auto* image = box->findChild<QWidget*>("accessoryView")) seen->imageSize = image->size();
        if (suppress && box->checkBox()) box->checkBox()->setChecked(true);
        for (QAbstractButton* b : box->buttons()) {
            if (b->text() == press) b->click();
        }
    });
}

class LaserAlerts : public LaserPanel {
protected:
    // The built bundle with the alert images, as PNG.
    std::shared_ptr<const qv::Bundle> BundleWithImages() {
        fs::path at = dir_ / "LaserSettingsPDE.plugin";
        fs::copy(QV_LASER_BUNDLE, at, fs::copy_options::recursive);
        for (const char* name : {"front_paper", "front_paper2", "Backcover_label"}) {
            QImage image(120, 60, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            image.save(QString::fromStdString((at / "Contents/Resources" / (std::string(name) + ".png")).string()));
        }
        return qv::Bundle::open(at);
    }
};

TEST_F(LaserAlerts, ChoosingGlossyShowsTheMediaAlertWithItsImageAndSuppression) {
    Open(FullQueue(5), {{"com.apple.print.PageToPaperMappingMediaName", "A4"}}, BundleWithImages());
    auto panel = LaserSettingsPanel::create(host_, bundle_);
    QWidget* view = panel->panelView();
    view->show();
    panel->willShow();
    auto* media = view->findChild<QComboBox*>("mediaTypePopup");
    AlertSeen seen;
    AnswerNextAlert(&seen, "OK", true, ShotFolder(dir_) / "alert-media.png");
    int glossy = media->findText("Glossy");
    media->setCurrentIndex(glossy);
    emit media->activated(glossy);
    EXPECT_EQ(seen.text, "Glossy");
    EXPECT_EQ(seen.informative,
              "For this paper we recommend:\n\n - Choose the MP tray as the paper source.\n"
              " - Load the paper in the MP tray, print side up.");
    EXPECT_TRUE(seen.hasCheckBox);
    EXPECT_EQ(seen.imageSize, QSize(120, 60));
    EXPECT_EQ(seen.buttons, QStringList{"OK"});
    qv::UserDefaults defaults("com.ZLT.print.pde.LaserSettingsPDE");
    EXPECT_FALSE(
        defaults.persistentDomain("com.ZLT.print.pde.LaserSettingsPDE").getBool("FrontPaper_QVMediaType", true));
}

TEST_F(LaserAlerts, CancelInTheBackCoverAlertStopsPrinting) {
    QueueShape shape;
    shape.extraMedia = {{"Label", "Labels", ""}};
    Open(FullQueue(6, 60, shape), {}, BundleWithImages());
    ppdMarkOption(ppd_, "QVMediaType", "Label");
    auto panel = LaserSettingsPanel::create(host_, bundle_);
    panel->panelView()->show();
    panel->willShow();
    for (const char* press : {"Cancel", "OK"}) {
        AlertSeen seen;
        AnswerNextAlert(&seen, press, false, ShotFolder(dir_) / "alert-backcover.png");
        EXPECT_EQ(panel->shouldPrint(), std::string(press) == "OK");
        EXPECT_EQ(seen.text, "Open the back cover before printing.");
        EXPECT_FALSE(seen.hasCheckBox);
        EXPECT_EQ(seen.buttons, (QStringList{"OK", "Cancel"}));
        EXPECT_EQ(seen.imageSize, QSize(120, 60));
    }
}

TEST(ExtraAccessoryView, DrawsTheWholeImageOverItsFrame) {
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, QColor(255, 0, 0));
    image.setPixelColor(1, 0, QColor(0, 0, 255));
    qv::laser::ExtraAccessoryView view;
    view.resize(40, 20);
    view.setImage(image);
    QImage drawn = view.grab().toImage();
    EXPECT_EQ(drawn.pixelColor(5, 10), QColor(255, 0, 0));
    EXPECT_EQ(drawn.pixelColor(35, 10), QColor(0, 0, 255));
}

}  // namespace
}  // namespace lstest
