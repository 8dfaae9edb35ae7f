#include "qv/airwizard/qt/WizardWindow.h"

#include "ui_HelpWindow.h"
#include "ui_MainWindow.h"
#include "ui_Stepper.h"
#include "ui_WA310.h"
#include "ui_WA4000.h"
#include "ui_WA4001.h"
#include "ui_WA500.h"
#include "ui_WizardPage.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>

namespace qv::airwizard::qt {

namespace {

QString plain(const std::string& s) { return QString::fromStdString(s); }
// Button titles are not markup either: an "&" from a translation is shown,
// not taken as a shortcut.
QString buttonText(const std::string& s) { return plain(s).replace('&', "&&"); }

void plainLabels(QWidget* w) {
    for (QLabel* l : w->findChildren<QLabel*>()) l->setTextFormat(Qt::PlainText);
}

// A window whose title-bar close is reported instead of closing it.
class MainWidget final : public QWidget {
public:
    std::function<void()> onUserClose;
    bool closing = false;

protected:
    void closeEvent(QCloseEvent* e) override {
        if (closing || !onUserClose) {
            e->accept();
            return;
        }
        e->ignore();
        onUserClose();
    }
};

// Escape and the title bar do what the dialog's own button says, so the
// flow always learns how a dialog ended.
class WizardDialog final : public QDialog {
public:
    std::function<void()> onReject;
    bool blockReject = false;

protected:
    void reject() override {
        if (blockReject) return;
        if (onReject) onReject();
    }
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        reject();
    }
};

struct Page {
    QWidget* widget = nullptr;
    Ui::WizardPage ui;
    QButtonGroup* group = nullptr;
    std::vector<QLabel*> texts;
    std::vector<QRadioButton*> rows;
};

void centreOver(QWidget* top, QWidget* base) {
    QRect b = base->isVisible() ? base->frameGeometry() : QRect();
    if (!b.isValid()) {
        if (QScreen* s = QApplication::primaryScreen()) b = s->availableGeometry();
    }
    top->adjustSize();
    QSize size = top->frameGeometry().size();
    top->move(b.x() + b.width() / 2 - size.width() / 2, b.y() + b.height() / 2 - size.height() / 2);
}

}  // namespace

struct WizardWindow::Private {
    MainWidget main;
    Ui::MainWindow mainUi;
    std::map<int, Page> pages;
    WizardDialog wa310, wa500, wa4000, wa4001, help;
    Ui::WA310 wa310Ui;
    Ui::WA500 wa500Ui;
    Ui::WA4000 wa4000Ui;
    Ui::WA4001 wa4001Ui;
    Ui::HelpWindow helpUi;
    QWidget stepper;
    Ui::Stepper stepperUi;
    bool mainCentred = false;

    QDialog* aux(int code) {
        switch (code) {
        case kWinWA310: return &wa310;
        case kWinWA500: return &wa500;
        case kWinWA4000: return &wa4000;
        case kWinWA4001: return &wa4001;
        default: return nullptr;
        }
    }
};

WizardWindow::WizardWindow() : d_(std::make_unique<Private>()) {
    d_->mainUi.setupUi(&d_->main);
    d_->main.setFixedSize(d_->main.size());
    QFont title = d_->mainUi.mTitle->font();
    title.setBold(true);
    title.setPointSize(17);
    d_->mainUi.mTitle->setFont(title);

    for (int code = kWinBASE; code <= kLastCode; ++code) {
        Page& p = d_->pages[code];
        p.widget = new QWidget;
        p.ui.setupUi(p.widget);
        p.widget->setObjectName(QString::fromStdString("page_" + getWindowName(code)));
        p.texts = {p.ui.text0, p.ui.text1, p.ui.text2, p.ui.text3, p.ui.text4, p.ui.text5};
        p.rows = {p.ui.row0, p.ui.row1, p.ui.row2};
        p.group = new QButtonGroup(p.widget);
        for (int i = 0; i < 3; ++i) p.group->addButton(p.rows[i], i);
        QObject::connect(p.group, &QButtonGroup::idClicked, p.widget, [this, code](int row) {
            if (controller_ != nullptr) controller_->selectRow(code, row);
        });
        QObject::connect(p.ui.box, &QCheckBox::clicked, p.widget, [this, code](bool ticked) {
            if (controller_ != nullptr) controller_->checkconfirm(code, ticked);
        });
        plainLabels(p.widget);
        d_->mainUi.mMainSubView->addWidget(p.widget);
    }

    auto& ui = d_->mainUi;
    auto click = [this](QPushButton* b, std::function<void(QVWindowController&)> action) {
        QObject::connect(b, &QPushButton::clicked, &d_->main, [this, action = std::move(action)] {
            if (controller_ != nullptr) action(*controller_);
        });
    };
    click(ui.mNextbutton, [](QVWindowController& c) { c.nextbutton(); });
    click(ui.mBackbutton, [](QVWindowController& c) { c.backbutton(); });
    click(ui.mCancelbutton, [](QVWindowController& c) { c.cancelButton(); });
    click(ui.mFinishbutton, [](QVWindowController& c) { c.finishbutton(); });
    click(ui.mHelpbutton, [](QVWindowController& c) { c.launchHelp(); });
    click(ui.mInfobutton, [](QVWindowController& c) { c.infoButton(); });

    d_->wa310Ui.setupUi(&d_->wa310);
    d_->wa500Ui.setupUi(&d_->wa500);
    d_->wa4000Ui.setupUi(&d_->wa4000);
    d_->wa4001Ui.setupUi(&d_->wa4001);
    d_->helpUi.setupUi(&d_->help);
    d_->stepperUi.setupUi(&d_->stepper);
    for (QWidget* w : std::initializer_list<QWidget*>{&d_->main, &d_->wa310, &d_->wa500, &d_->wa4000, &d_->wa4001,
                                                      &d_->help, &d_->stepper}) {
        plainLabels(w);
    }
    QFont heading = d_->wa4000Ui.mWA4000Heading->font();
    heading.setBold(true);
    d_->wa4000Ui.mWA4000Heading->setFont(heading);
    d_->wa4001Ui.mWA4001Title->setFont(heading);
    const QIcon caution = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    d_->wa4001Ui.mWA4001Icon->setPixmap(caution.pixmap(48, 48));
    d_->wa4001Ui.wa4001Layout->setColumnStretch(1, 1);

    d_->wa500.blockReject = true;
    d_->wa500.setWindowModality(Qt::WindowModal);
    for (QDialog* dlg :
         {static_cast<QDialog*>(&d_->wa310), static_cast<QDialog*>(&d_->wa4000), static_cast<QDialog*>(&d_->wa4001)}) {
        dlg->setWindowModality(Qt::ApplicationModal);
    }
    d_->wa310.onReject = [this] {
        if (controller_ != nullptr) controller_->infoWinOKButton();
    };
    auto resume = [this] {
        if (controller_ != nullptr) controller_->resumeButton();
    };
    auto exit = [this] {
        if (controller_ != nullptr) controller_->exitButton();
    };
    d_->wa4000.onReject = resume;
    d_->wa4001.onReject = resume;
    d_->help.onReject = [this] { d_->help.hide(); };
    QObject::connect(d_->wa310Ui.mWA310OK, &QPushButton::clicked, &d_->wa310, d_->wa310.onReject);
    QObject::connect(d_->wa4000Ui.mWA4000Resume, &QPushButton::clicked, &d_->wa4000, resume);
    QObject::connect(d_->wa4001Ui.mWA4001Resume, &QPushButton::clicked, &d_->wa4001, resume);
    QObject::connect(d_->wa4000Ui.mWA4000Exit, &QPushButton::clicked, &d_->wa4000, exit);
    QObject::connect(d_->wa4001Ui.mWA4001Exit, &QPushButton::clicked, &d_->wa4001, exit);
    QObject::connect(d_->stepperUi.mDebugNext, &QPushButton::clicked, &d_->stepper, [this] {
        if (controller_ != nullptr) controller_->debugNextButton();
    });
    QObject::connect(d_->stepperUi.mDebugBack, &QPushButton::clicked, &d_->stepper, [this] {
        if (controller_ != nullptr) controller_->debugBackButton();
    });
}

WizardWindow::~WizardWindow() { d_->main.closing = true; }

void WizardWindow::setUserCloseHandler(std::function<void()> handler) { d_->main.onUserClose = std::move(handler); }

void WizardWindow::setLocalizedMessages(const WindowTexts& t) {
    auto& ui = d_->mainUi;
    d_->main.setWindowTitle(plain(t.windowTitle));
    ui.mNextbutton->setText(buttonText(t.buttonTitles[kNext]));
    ui.mBackbutton->setText(buttonText(t.buttonTitles[kBack]));
    ui.mCancelbutton->setText(buttonText(t.buttonTitles[kCancel]));
    ui.mFinishbutton->setText(buttonText(t.buttonTitles[kFinish]));
    ui.mHelpbutton->setText(buttonText(t.buttonTitles[kHelp]));
    for (auto& [code, p] : d_->pages) {
        auto it = t.pages.find(code);
        const PageTexts empty;
        const PageTexts& pt = it == t.pages.end() ? empty : it->second;
        for (std::size_t i = 0; i < p.texts.size(); ++i) {
            const bool used = i < pt.texts.size();
            p.texts[i]->setText(used ? plain(pt.texts[i]) : QString());
            p.texts[i]->setVisible(used);
        }
        p.ui.networkName->setVisible(code == kWinWA300);
        // The network name sits below the third text of its page.
        if (code == kWinWA300) {
            auto* layout = p.ui.pageLayout;
            layout->removeWidget(p.ui.networkName);
            layout->insertWidget(layout->indexOf(p.ui.text2) + 1, p.ui.networkName);
        }
        for (std::size_t i = 0; i < p.rows.size(); ++i) {
            const bool used = i < pt.rows.size();
            p.rows[i]->setText(used ? buttonText(pt.rows[i]) : QString());
            p.rows[i]->setVisible(used);
        }
        p.ui.choice->setVisible(!pt.rows.empty());
        p.ui.box->setVisible(pt.box.has_value());
        if (pt.box) p.ui.box->setText(buttonText(*pt.box));
        QPixmap picture;
        if (!pt.picturePath.empty()) picture.load(QString::fromStdString(pt.picturePath));
        if (!picture.isNull()) {
            p.ui.picture->setPixmap(picture);
        } else if (!pt.pictureName.empty()) {
            // A media without the picture still names what should be there.
            p.ui.picture->setText(plain(pt.pictureName));
        }
        p.ui.picture->setVisible(!pt.pictureName.empty());
    }
    d_->wa310.setWindowTitle(plain(t.wa310Title));
    d_->wa310Ui.mWA310Description->setText(plain(t.wa310Description));
    d_->wa310Ui.mWA310OK->setText(buttonText(t.wa310OK));
    d_->wa500.setWindowTitle(plain(t.wa500Title));
    d_->wa500Ui.mWA500Text->setText(plain(t.wa500Text));
    d_->wa4000.setWindowTitle(plain(t.wa4000Title));
    d_->wa4000Ui.mWA4000Heading->setText(plain(t.wa4000Heading));
    d_->wa4000Ui.mWA4000Text12->setText(plain(t.wa4000Text12));
    d_->wa4000Ui.mWA4000Text34->setText(plain(t.wa4000Text34));
    d_->wa4000Ui.mWA4000Exit->setText(buttonText(t.exitButton));
    d_->wa4000Ui.mWA4000Resume->setText(buttonText(t.resumeButton));
    d_->wa4001.setWindowTitle(plain(t.wa4001Title));
    d_->wa4001Ui.mWA4001Title->setText(plain(t.wa4001Title));
    d_->wa4001Ui.mWA4001Message->setText(plain(t.wa4001Message));
    d_->wa4001Ui.mWA4001Exit->setText(buttonText(t.exitButton));
    d_->wa4001Ui.mWA4001Resume->setText(buttonText(t.resumeButton));
    d_->help.setWindowTitle(plain(t.helpTitle));
    for (QDialog* dlg : {static_cast<QDialog*>(&d_->wa310), static_cast<QDialog*>(&d_->wa500),
                         static_cast<QDialog*>(&d_->wa4000), static_cast<QDialog*>(&d_->wa4001)}) {
        dlg->setMinimumWidth(420);
        dlg->adjustSize();
    }
}

void WizardWindow::showPage(int code) {
    auto it = d_->pages.find(code);
    if (it == d_->pages.end()) return;
    d_->mainUi.mMainSubView->setCurrentWidget(it->second.widget);
    shownCode_ = code;
    if (d_->main.isVisible() && modalCode_ == 0) announce(getWindowName(code), &d_->main);
}

void WizardWindow::setTitle(const std::string& text) {
    d_->mainUi.mTitle->setText(plain(text));
    d_->mainUi.mTitle->setVisible(!text.empty());
}

void WizardWindow::setButtons(const WizardButtons& b) {
    auto& ui = d_->mainUi;
    QPushButton* buttons[6] = {ui.mNextbutton,   ui.mBackbutton, ui.mCancelbutton,
                               ui.mFinishbutton, ui.mHelpbutton, ui.mInfobutton};
    for (int i = 0; i < 6; ++i) {
        buttons[i]->setVisible(b.shown[i]);
        buttons[i]->setEnabled(b.enabled[i]);
    }
    QPushButton* preferred = b.shown[kNext] ? ui.mNextbutton : (b.shown[kFinish] ? ui.mFinishbutton : nullptr);
    for (QPushButton* btn : buttons) btn->setDefault(btn == preferred);
}

void WizardWindow::setPageState(int code, std::optional<int> row, bool boxTicked) {
    auto it = d_->pages.find(code);
    if (it == d_->pages.end()) return;
    Page& p = it->second;
    p.group->setExclusive(false);
    for (int i = 0; i < 3; ++i) p.rows[i]->setChecked(row == i);
    p.group->setExclusive(true);
    p.ui.box->setChecked(boxTicked);
}

void WizardWindow::setNetworkName(const std::string& name) {
    d_->pages[kWinWA300].ui.networkName->setText(plain(name));
}

void WizardWindow::showMainWindow() {
    if (!d_->mainCentred) {
        d_->mainCentred = true;
        centreOver(&d_->main, &d_->main);
    }
    const bool wasHidden = !d_->main.isVisible();
    d_->main.show();
    d_->main.raise();
    d_->main.activateWindow();
    if (wasHidden && shownCode_ != 0 && modalCode_ == 0) announce(getWindowName(shownCode_), &d_->main);
}

void WizardWindow::orderOutMainWindow() { d_->main.hide(); }

void WizardWindow::closeMainWindow() {
    d_->main.closing = true;
    d_->main.close();
    d_->main.closing = false;
}

void WizardWindow::hideAllWindows() {
    d_->wa310.hide();
    d_->wa500.hide();
    d_->wa4000.hide();
    d_->wa4001.hide();
    d_->main.hide();
}

void WizardWindow::showAuxWindow(int code) {
    QDialog* dlg = d_->aux(code);
    if (dlg == nullptr) return;
    const Qt::WindowModality modality = dlg->windowModality();
    dlg->setWindowModality(Qt::NonModal);
    centreOver(dlg, &d_->main);
    dlg->show();
    dlg->raise();
    dlg->setWindowModality(modality);
    announce(getWindowName(code), dlg);
}

void WizardWindow::beginModal(int code) {
    QDialog* dlg = d_->aux(code);
    if (dlg == nullptr) return;
    modalCode_ = code;
    centreOver(dlg, &d_->main);
    dlg->show();
    dlg->raise();
    dlg->activateWindow();
    announce(getWindowName(code), dlg);
}

void WizardWindow::endModal() {
    if (QDialog* dlg = d_->aux(modalCode_)) dlg->hide();
    d_->wa4000.hide();
    d_->wa4001.hide();
    modalCode_ = 0;
    if (d_->main.isVisible()) d_->main.activateWindow();
}

void WizardWindow::beginProgressSheet() {
    closeHelpWindow();
    centreOver(&d_->wa500, &d_->main);
    d_->wa500.show();
    d_->wa500.raise();
    d_->wa500.activateWindow();
    announce(getWindowName(kWinWA500), &d_->wa500);
}

void WizardWindow::endProgressSheet() { d_->wa500.hide(); }

void WizardWindow::closeHelpWindow() { d_->help.hide(); }

void WizardWindow::showStepper(const std::string& label) {
    d_->stepperUi.mNowWinName->setText(plain(label));
    centreOver(&d_->stepper, &d_->main);
    d_->stepper.show();
}

void WizardWindow::setStepperLabel(const std::string& label) { d_->stepperUi.mNowWinName->setText(plain(label)); }

// Finish has a place of its own in the button bar, so it never lies on Next.
void WizardWindow::setFinishBelowNext(bool) {}

void WizardWindow::announce(const std::string& name, QWidget* window) {
    if (shown_) shown_(name, window);
}

QWidget* WizardWindow::mainWindow() const { return &d_->main; }
QWidget* WizardWindow::page(int code) const {
    auto it = d_->pages.find(code);
    return it == d_->pages.end() ? nullptr : it->second.widget;
}
QDialog* WizardWindow::auxWindow(int code) const { return d_->aux(code); }
QWidget* WizardWindow::stepperWindow() const { return &d_->stepper; }
QPushButton* WizardWindow::button(WizardButton which) const {
    auto& ui = d_->mainUi;
    switch (which) {
    case kNext: return ui.mNextbutton;
    case kBack: return ui.mBackbutton;
    case kCancel: return ui.mCancelbutton;
    case kFinish: return ui.mFinishbutton;
    case kHelp: return ui.mHelpbutton;
    case kInfo: return ui.mInfobutton;
    }
    return nullptr;
}
QAbstractButton* WizardWindow::rowButton(int code, int row) const {
    auto it = d_->pages.find(code);
    if (it == d_->pages.end() || row < 0 || row >= 3) return nullptr;
    return it->second.rows[row];
}
QCheckBox* WizardWindow::confirmBox(int code) const {
    auto it = d_->pages.find(code);
    return it == d_->pages.end() ? nullptr : it->second.ui.box;
}
QLabel* WizardWindow::pictureLabel(int code) const {
    auto it = d_->pages.find(code);
    return it == d_->pages.end() ? nullptr : it->second.ui.picture;
}
QLabel* WizardWindow::networkNameLabel() const { return d_->pages.at(kWinWA300).ui.networkName; }
QPushButton* WizardWindow::exitButton() const {
    return modalCode_ == kWinWA4001 ? d_->wa4001Ui.mWA4001Exit : d_->wa4000Ui.mWA4000Exit;
}
QPushButton* WizardWindow::resumeButton() const {
    return modalCode_ == kWinWA4001 ? d_->wa4001Ui.mWA4001Resume : d_->wa4000Ui.mWA4000Resume;
}
QPushButton* WizardWindow::infoOKButton() const { return d_->wa310Ui.mWA310OK; }
QPushButton* WizardWindow::stepperButton(bool next) const {
    return next ? d_->stepperUi.mDebugNext : d_->stepperUi.mDebugBack;
}
QWidget* WizardWindow::frontWindow() const {
    if (modalCode_ != 0) return d_->aux(modalCode_);
    if (d_->wa500.isVisible()) return &d_->wa500;
    if (d_->main.isVisible()) return &d_->main;
    return nullptr;
}

}  // namespace qv::airwizard::qt
