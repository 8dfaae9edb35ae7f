#include "qv/onboarder/OnboarderWindow.h"

#include "PageWidgets.h"
#include "qv/onboarder/BackgroundFilterView.h"
#include "qv/onboarder/SupportStepPage.h"

#include "ui_ChooseDeviceView.h"
#include "ui_ConnectionTypeView.h"
#include "ui_OnboarderWindow.h"
#include "ui_PlaceholderView.h"
#include "ui_PrinterAddView.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <algorithm>

// The window's pictures are compiled into the library; a static library's
// resources are registered by hand.
static void initOnboarderResources() { Q_INIT_RESOURCE(onboarder); }

namespace qv::onboarder::qt {

OnboarderWindow::OnboarderWindow(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::OnboarderWindow>()) {
    ui_->setupUi(this);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    initOnboarderResources();
    auto* background = new BackgroundFilterView(this);
    background->setObjectName(QStringLiteral("mBackgroundView"));
    background->setBgImage(QImage(QStringLiteral(":/onboarder/Background.png")));
    background->setGeometry(rect());
    background->lower();
    mBackgroundView = background;
    connect(ui_->rightMostButton, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->rightMostButtonClicked();
    });
    connect(ui_->rightButton, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->rightButtonClicked();
    });
    connect(ui_->leftButton, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->leftButtonClicked();
    });
    connect(ui_->leftMostButton, &QPushButton::clicked, this, [this] {
        if (controller_) controller_->leftMostButtonClicked();
    });
}

OnboarderWindow::~OnboarderWindow() = default;

QPushButton* OnboarderWindow::buttonFor(Button b) const {
    switch (b) {
    case Button::LeftMost: return ui_->leftMostButton;
    case Button::Left: return ui_->leftButton;
    case Button::Right: return ui_->rightButton;
    case Button::RightMost: return ui_->rightMostButton;
    }
    return nullptr;
}

QPushButton* OnboarderWindow::button(Button b) const { return buttonFor(b); }

QWidget* OnboarderWindow::backgroundView() const { return mBackgroundView; }

void OnboarderWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (mBackgroundView) mBackgroundView->setGeometry(rect());
}

void OnboarderWindow::setWindowTitle(const std::string& title) { QWidget::setWindowTitle(fromUtf8(title)); }

void OnboarderWindow::showPage(const PageContent& c) {
    // A page is loaded afresh each time it is shown and replaces the last.
    if (page_ != nullptr) {
        // The click that got here may come from a control of this page.
        ui_->mainViewLayout->removeWidget(page_);
        page_->hide();
        page_->deleteLater();
    }
    page_ = new QWidget(ui_->mainView);
    progressText_ = nullptr;
    progress_ = nullptr;
    table_ = nullptr;
    popup_ = nullptr;
    pageButton_ = nullptr;
    download_ = nullptr;
    const PageClick clicked = [this](int index) {
        if (controller_) controller_->pageButtonClicked(index);
    };
    LoadedPage loaded;
    switch (c.page) {
    case Page::ConnectionTypeView: {
        Ui::ConnectionTypeView ui;
        ui.setupUi(page_);
        setPlain(ui.connectionTypeTitle, c.title);
        setPlain(ui.connectionTypeDescriptionTextField, c.description);
        QPixmap picture;
        if (!c.imagePath.empty() && picture.load(fromUtf8(c.imagePath)))
            ui.connectionTypeImage->setPixmap(picture.scaled(360, 180, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        else
            ui.connectionTypeImage->hide();
        progressText_ = ui.progressTxtField;
        progress_ = ui.progress;
        break;
    }
    case Page::ChooseDeviceView: {
        Ui::ChooseDeviceView ui;
        ui.setupUi(page_);
        setPlain(ui.deviceListTitle, c.title);
        setPlain(ui.deviceListDescriptionTextField, c.description);
        table_ = ui.deviceListView;
        QStringList headers;
        for (const auto& t : c.columnTitles) headers << fromUtf8(t);
        table_->setHorizontalHeaderLabels(headers);
        table_->horizontalHeader()->setSectionsMovable(false);
        table_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        connect(table_, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
            if (!fillingRows_ && controller_ && row >= 0) controller_->deviceRowSelected(row);
        });
        popup_ = ui.deviceListPopupButton;
        auto* menu = new QMenu(popup_);
        menu->addAction(buttonTitle(c.refreshTitle), this, [this] {
            if (controller_) controller_->refreshClicked();
        });
        popup_->setMenu(menu);
        progressText_ = ui.progressTxtField;
        progress_ = ui.progress;
        break;
    }
    case Page::PrinterAddView: {
        Ui::PrinterAddView ui;
        ui.setupUi(page_);
        setPlain(ui.printerAddTitle, c.title);
        setPlain(ui.printerAddDescriptionTextField, c.description);
        ui.printerAddButton->setText(buttonTitle(c.buttonTitle));
        connect(ui.printerAddButton, &QPushButton::clicked, this, [this] {
            if (controller_) controller_->printerAddClicked();
        });
        progressText_ = ui.progressTxtField;
        progress_ = ui.progress;
        break;
    }
    case Page::CustomSetupView: loaded = loadCustomSetupView(page_, c, clicked); break;
    case Page::SetupCompleteView: loaded = loadSetupCompleteView(page_, c); break;
    case Page::DiscTaggerView: loaded = loadDiscTaggerView(page_, c, clicked); break;
    case Page::AppStoreView: loaded = loadAppStoreView(page_, c, clicked); break;
    case Page::SetupBTView: loaded = loadSetupBTView(page_, c, clicked); break;
    case Page::FirmUpdateView: loaded = loadFirmUpdateView(page_, c, clicked); break;
    case Page::SupportStepView: new SupportStepPage(page_, c); break;
    default: {
        // The pages still to come name themselves and let the flow go on.
        Ui::PlaceholderView ui;
        ui.setupUi(page_);
        setPlain(ui.placeholderTitle, c.title);
        setPlain(ui.placeholderDescription, c.value);
        if (c.value.empty()) ui.placeholderDescription->hide();
        QTimer::singleShot(0, this, [this] { ui_->rightMostButton->setEnabled(true); });
        break;
    }
    }
    pageButton_ = loaded.pageButton;
    download_ = loaded.download;
    if (progressText_) setPlain(progressText_, c.progressText);
    ui_->mainViewLayout->addWidget(page_);
    progressON(false);
    if (onPageShown) onPageShown(c.page);
}

void OnboarderWindow::setButton(Button b, bool visible, const std::string& title) {
    QPushButton* button = buttonFor(b);
    button->setText(buttonTitle(title));
    button->setVisible(visible);
}

void OnboarderWindow::setButtonEnabled(Button b, bool enabled) { buttonFor(b)->setEnabled(enabled); }

void OnboarderWindow::progressON(bool on) {
    if (progress_) progress_->setVisible(on);
    if (progressText_) progressText_->setVisible(on);
}

void OnboarderWindow::deviceListPopupButtonEnable(bool enabled) {
    if (popup_) popup_->setEnabled(enabled);
}

void OnboarderWindow::setDeviceRows(const std::vector<DeviceRow>& rows, int selected) {
    if (!table_) return;
    fillingRows_ = true;
    table_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const auto& r = rows[static_cast<std::size_t>(i)];
        table_->setItem(i, 0, new QTableWidgetItem(fromUtf8(r.device)));
        table_->setItem(i, 1, new QTableWidgetItem(fromUtf8(r.interface)));
        table_->setItem(i, 2, new QTableWidgetItem(fromUtf8(r.location)));
    }
    if (selected >= 0) table_->selectRow(selected);
    fillingRows_ = false;
}

void OnboarderWindow::showSheet(const std::string& title, const std::string& message, const std::string& button) {
    auto* box = new QMessageBox(this);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(fromUtf8(title));
    box->setText(fromUtf8(title));
    box->setInformativeText(fromUtf8(message));
    box->addButton(buttonTitle(button), QMessageBox::AcceptRole);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this](int code) {
        if (controller_) controller_->sheetEnded(code);
    });
    sheet_ = box;
    box->open();
}

void OnboarderWindow::moveAppToFront() {
    show();
    raise();
    activateWindow();
}

void OnboarderWindow::setPageButtonEnabled(bool enabled) {
    if (pageButton_) pageButton_->setEnabled(enabled);
}

void OnboarderWindow::setDownloadProgress(bool visible, double percent) {
    if (!download_) return;
    // Progress is measured against an assumed size: a larger file goes past 100.
    download_->setValue(static_cast<int>(std::clamp(percent, 0.0, 100.0)));
    download_->setVisible(visible);
}

void OnboarderWindow::terminate() {
    if (onTerminate) onTerminate();
}

}  // namespace qv::onboarder::qt
