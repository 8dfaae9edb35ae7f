// The Qt side of the panel under the offscreen platform: the interface file,
// plain-text labels, radio rows from the PPD and the sleep field.
#include "LaserFixture.h"
#include "LaserSettingsPanel.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace lstest {
namespace {

class QtApp : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "lasersettings-widgets";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override { delete app_; }

private:
    QApplication* app_ = nullptr;
};
testing::Environment* const kQtApp = testing::AddGlobalTestEnvironment(new QtApp);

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

}  // namespace
}  // namespace lstest
