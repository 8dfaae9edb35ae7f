#include "qv/welcomer/qt/WelcomerWindow.h"

#include "PlainText.h"
#include "qv/welcomer/qt/ConnectionDeviceViewWidget.h"
#include "qv/welcomer/qt/ConnectionTypeViewWidget.h"
#include "qv/welcomer/qt/LauncherWindowSize.h"
#include "qv/welcomer/qt/LogAgreementViewWidget.h"
#include "qv/welcomer/qt/ModelListViewWidget.h"
#include "qv/welcomer/qt/SystemAlert.h"
#include "ui_WelcomerWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>

namespace qv::welcomer::qt {

WelcomerWindow::WelcomerWindow(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::WelcomerWindow>()) {
    ui_->setupUi(this);
    setFixedSize(kLauncherWindowSize);
    ui_->mainView->setGeometry(kPageArea);
    ui_->mBackGroundView->hide();
    buttons_ = {ui_->leftMostButton, ui_->leftButton, ui_->rightButton, ui_->rightMostButton};
    for (int i = 0; i < 4; ++i) {
        buttons_[i]->hide();
        connect(buttons_[i], &QPushButton::clicked, this, [this, i] {
            if (!flow_) return;
            switch (static_cast<Button>(i)) {
            case Button::LeftMost: flow_->leftMostButtonClicked(); break;
            case Button::Left: flow_->leftButtonClicked(); break;
            case Button::Right: flow_->rightButtonClicked(); break;
            case Button::RightMost: flow_->rightMostButtonClicked(); break;
            }
        });
    }
}

WelcomerWindow::~WelcomerWindow() = default;

void WelcomerWindow::setDevicePageWidget(std::size_t index, QWidget* page) {
    if (index >= devicePages_.size() || !page) return;
    page->setParent(ui_->mainView);
    page->setGeometry(0, 0, kPageArea.width(), kPageArea.height());
    page->hide();
    devicePages_[index] = page;
}

void WelcomerWindow::dropDevicePages() {
    for (QWidget*& page : devicePages_) {
        if (current_ == page) current_ = nullptr;
        delete page;
        page = nullptr;
    }
}

void WelcomerWindow::setWindowTitle(const std::string& title) { QWidget::setWindowTitle(fromUtf8(title)); }

void WelcomerWindow::setBackGroundView(const std::filesystem::path& image) {
    QPixmap picture;
    if (!image.empty()) picture.load(QString::fromStdString(image.string()));
    ui_->mBackGroundView->setPixmap(picture);
    // No picture: nothing is shown behind the pages.
    ui_->mBackGroundView->setVisible(!picture.isNull());
    ui_->mBackGroundView->lower();
}

void WelcomerWindow::replaceMainView(QWidget* page) {
    if (current_ && current_ != page) {
        current_->hide();
        // The kept device pages stay; every other page goes with its model.
        if (current_ != devicePages_[0] && current_ != devicePages_[1]) current_->deleteLater();
    }
    current_ = page;
    if (!page) return;
    page->setParent(ui_->mainView);
    page->setGeometry(0, 0, kPageArea.width(), kPageArea.height());
    page->show();
}

LogAgreementView& WelcomerWindow::showLogAgreementView() {
    auto* page = new LogAgreementViewWidget(ui_->mainView);
    replaceMainView(page);
    return page->model();
}

ModelListView& WelcomerWindow::showModelListView() {
    auto* page = new ModelListViewWidget(ui_->mainView);
    replaceMainView(page);
    return page->model();
}

ConnectionTypeView& WelcomerWindow::showConnectionTypeView() {
    auto* page = new ConnectionTypeViewWidget(ui_->mainView);
    replaceMainView(page);
    return page->model();
}

ConnectionDeviceView& WelcomerWindow::showConnectionDeviceView() {
    auto* page = new ConnectionDeviceViewWidget(ui_->mainView);
    replaceMainView(page);
    return page->model();
}

void WelcomerWindow::showChooseDeviceView(std::size_t index) {
    if (index < devicePages_.size()) replaceMainView(devicePages_[index]);
}

void WelcomerWindow::setButton(Button b, const ButtonState& state) {
    QPushButton* button = buttons_[static_cast<int>(b)];
    button->setText(buttonTitle(state.title));
    button->setEnabled(state.enabled);
    button->setVisible(state.shown);
}

void WelcomerWindow::showSheet(const AlertText& text, std::function<void(int)> done) {
    // Window-modal and not blocking: the run loop goes on as it is.
    std::unique_ptr<QMessageBox> box = makeAlertBox(this, text);
    QMessageBox* raw = box.release();
    raw->setObjectName("deviceNotFoundSheet");
    raw->setWindowModality(Qt::WindowModal);
    raw->setAttribute(Qt::WA_DeleteOnClose);
    sheet_ = raw;
    connect(raw, &QMessageBox::finished, this, [this, raw, done = std::move(done)](int) {
        QAbstractButton* pressed = raw->clickedButton();
        const int index = pressed ? pressed->property("qvAlertIndex").toInt() : 0;
        if (sheet_ == raw) sheet_ = nullptr;
        if (done) done(index);
    });
    raw->open();
}

int WelcomerWindow::runModalAlert(const AlertText& alert) {
    QtAlertPort port(this);
    return port.runModalAlert(alert);
}

void WelcomerWindow::closeWindow() { hide(); }

void WelcomerWindow::hideApplication() { hide(); }

void WelcomerWindow::unhideApplication() { show(); }

void WelcomerWindow::moveAppToFront() {
    if (quitting_) return;
    show();
    raise();
    activateWindow();
}

void WelcomerWindow::quit() {
    quitting_ = true;
    hide();
    // After the callback now running has returned.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
}

void WelcomerWindow::closeEvent(QCloseEvent* event) {
    if (!canClose_ || (flow_ && !flow_->windowShouldClose())) {
        event->ignore();
        return;
    }
    event->accept();
    if (!quitting_ && WelcomerAppDelegate::applicationShouldTerminateAfterLastWindowClosed()) quit();
}

}  // namespace qv::welcomer::qt
