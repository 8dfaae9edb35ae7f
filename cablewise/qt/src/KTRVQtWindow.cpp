#include "qv/cablewise/qt/KTRVQtWindow.h"

#include "qv/Process.h"
#include "qv/cablewise/KTRVStrings.h"

#include "ui_KTRV101.h"
#include "ui_KTRV202.h"
#include "ui_KTRV301.h"
#include "ui_KTRV302.h"
#include "ui_KTRV303.h"
#include "ui_KTRV304.h"
#include "ui_KTRV305.h"
#include "ui_KTRV306.h"
#include "ui_KTRV401.h"
#include "ui_KTRV402.h"
#include "ui_KTRV403.h"
#include "ui_KTRVMessageDialog.h"
#include "ui_KTRVProgressDialog.h"
#include "ui_KTRVWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <thread>

namespace qv::cablewise::qt {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// Button titles are shown as they are: no "&" becomes a shortcut.
QString buttonTitle(const std::string& s) { return Q(s).replace("&", "&&"); }
std::string S(const QString& s) { return s.toUtf8().toStdString(); }

// The tool's small pictures, drawn rather than shipped.
QPixmap picture(const std::string& name) {
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    if (name == "accesspoint.gif") {
        p.setPen(QPen(QColor(30, 90, 180), 2));
        p.drawLine(12, 8, 12, 20);
        p.drawRect(6, 18, 12, 4);
        p.drawArc(6, 2, 12, 12, 30 * 16, 120 * 16);
    } else if (name == "adhoc.gif") {
        p.setBrush(QColor(40, 150, 80));
        p.setPen(Qt::NoPen);
        p.drawEllipse(2, 8, 8, 8);
        p.drawEllipse(14, 8, 8, 8);
        p.setPen(QPen(QColor(40, 150, 80), 2, Qt::DashLine));
        p.drawLine(8, 12, 16, 12);
    } else if (name.starts_with("wavepower0")) {
        const int bars = name[10] - '0';
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i < bars ? QColor(40, 120, 40) : QColor(200, 200, 200));
            p.setPen(Qt::NoPen);
            p.drawRect(2 + i * 5, 20 - (i + 1) * 4, 4, (i + 1) * 4);
        }
    }
    return pm;
}
bool isPicture(const std::string& t) { return t.ends_with(".gif"); }

template <class U>
QWidget* makePage(QWidget* parent) {
    auto* w = new QWidget(parent);
    U ui;
    ui.setupUi(w);
    return w;
}

class ProgressDialog final : public QDialog {
public:
    using QDialog::QDialog;
    void finish() { QDialog::done(0); }
    // Neither Escape nor the window's close button dismisses it.
    void reject() override {}
    void closeEvent(QCloseEvent* e) override { e->ignore(); }
};

}  // namespace

KTRVQtWindow::KTRVQtWindow(KTRVConfig config, KTRVMachinePort* machine) {
    Ui::KTRVWindow ui;
    ui.setupUi(this);
    title_ = ui.mMainWindowTitle;
    area_ = ui.mMainWindowView;
    next_ = ui.mMainWindowNextButton;
    back_ = ui.mMainWindowBackButton;
    cancel_ = ui.mMainWindowCancelButton;
    help_ = ui.mMainWindowHelpButton;
    QFont f = title_->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title_->setFont(f);
    setWindowTitle(Q(KTRVText("WS01000010")));
    setFixedSize(size());
    flow_ = std::make_unique<KTRVWindow>(std::move(config), *this);
    flow_->setMachine(machine);
    buildPages();
    connect(next_, &QPushButton::clicked, this, [this] { userClicked("next"); });
    connect(back_, &QPushButton::clicked, this, [this] { userClicked("back"); });
    connect(cancel_, &QPushButton::clicked, this, [this] { userClicked("cancel"); });
    connect(help_, &QPushButton::clicked, this, [this] { userClicked("help"); });
}

KTRVQtWindow::~KTRVQtWindow() = default;

void KTRVQtWindow::buildPages() {
    const std::map<std::string, QWidget* (*)(QWidget*)> makers{
        {"KTRV101", &makePage<Ui::KTRV101>}, {"KTRV202", &makePage<Ui::KTRV202>}, {"KTRV301", &makePage<Ui::KTRV301>},
        {"KTRV302", &makePage<Ui::KTRV302>}, {"KTRV303", &makePage<Ui::KTRV303>}, {"KTRV304", &makePage<Ui::KTRV304>},
        {"KTRV305", &makePage<Ui::KTRV305>}, {"KTRV306", &makePage<Ui::KTRV306>}, {"KTRV401", &makePage<Ui::KTRV401>},
        {"KTRV402", &makePage<Ui::KTRV402>}, {"KTRV403", &makePage<Ui::KTRV403>},
    };
    for (const auto& [code, make] : makers) {
        QWidget* page = make(area_);
        for (auto* l : page->findChildren<QLabel*>()) {
            l->setProperty("originX", l->x());
            if (l->objectName() == "heading") {
                QFont f = l->font();
                f.setBold(true);
                l->setFont(f);
            }
        }
        if (auto* table = page->findChild<QTableWidget*>("table")) {
            table->setColumnCount(5);
            table->verticalHeader()->hide();
            table->setColumnWidth(0, 40);
            table->setColumnWidth(1, 200);
            table->setColumnWidth(2, 70);
            table->setColumnWidth(3, 120);
            table->horizontalHeader()->setStretchLastSection(true);
        }
        area_->addWidget(page);
        pages_[code] = page;
        connectPage(code, page);
        if (KTRVSubview* p = flow_->page(code)) syncPage(*p, page);
    }
}

void KTRVQtWindow::connectPage(const std::string& code, QWidget* page) {
    for (auto* e : page->findChildren<QLineEdit*>()) {
        const std::string name = S(e->objectName());
        connect(e, &QLineEdit::textEdited, this, [this, name](const QString& t) { userTyped(name, S(t)); });
    }
    for (auto* c : page->findChildren<QComboBox*>()) {
        const std::string name = S(c->objectName());
        connect(c, &QComboBox::activated, this, [this, name](int i) {
            flow_->menuChosen(name, i);
            after();
        });
    }
    for (auto* b : page->findChildren<QCheckBox*>()) {
        const std::string name = S(b->objectName());
        connect(b, &QCheckBox::clicked, this, [this, name](bool on) {
            flow_->boxChecked(name, on);
            after();
        });
    }
    for (auto* r : page->findChildren<QRadioButton*>()) {
        const std::string full = S(r->objectName());
        const auto cut = full.rfind('_');
        const std::string name = full.substr(0, cut);
        const int index = std::stoi(full.substr(cut + 1));
        r->setAutoExclusive(false);
        connect(r, &QRadioButton::clicked, this, [this, name, index] {
            flow_->choiceChosen(name, index);
            after();
        });
    }
    for (auto* b : page->findChildren<QPushButton*>()) {
        const std::string name = S(b->objectName());
        connect(b, &QPushButton::clicked, this, [this, name] { userClicked(name); });
    }
    if (auto* table = page->findChild<QTableWidget*>("table")) {
        connect(table, &QTableWidget::itemSelectionChanged, this, [this, table] {
            if (syncing_) return;
            flow_->rowSelected("table", table->currentRow());
            after();
        });
    }
    (void)code;
}

void KTRVQtWindow::userTyped(const std::string& field, const std::string& text) {
    flow_->fieldEdited(field, text);
    after();
}

void KTRVQtWindow::userClicked(const std::string& name) {
    if (name == "next")
        flow_->decorateNextWindow();
    else if (name == "back")
        flow_->decoratePreWindow();
    else if (name == "cancel")
        flow_->cancelSetting();
    else if (name == "help")
        flow_->showHelp();
    else
        flow_->buttonClicked(name);
    after();
}

void KTRVQtWindow::after() {
    if (!flow_->ended()) sync();
}

void KTRVQtWindow::start(std::optional<double> x, std::optional<double> y) {
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    const int px = x ? int(*x) : (screen.width() - width()) / 2;
    const int py = y ? int(*y) : (screen.height() - height()) / 2;
    move(px, py);
    flow_->showFirstPage();
    if (flow_->ended()) return;
    sync();
    show();
}

QWidget* KTRVQtWindow::pageWidget(const std::string& code) const {
    auto it = pages_.find(code);
    return it == pages_.end() ? nullptr : it->second;
}

QPushButton* KTRVQtWindow::windowButton(const std::string& name) const {
    if (name == "next") return next_;
    if (name == "back") return back_;
    if (name == "cancel") return cancel_;
    if (name == "help") return help_;
    return nullptr;
}

void KTRVQtWindow::sync() {
    syncing_ = true;
    KTRVWindow& w = *flow_;
    title_->setText(Q(w.mMainWindowTitle));
    const std::pair<QPushButton*, const KTRVButton*> buttons[] = {
        {next_, &w.next}, {back_, &w.back}, {cancel_, &w.cancel}, {help_, &w.help}};
    for (auto [b, s] : buttons) {
        b->setText(buttonTitle(s->title));
        b->setVisible(s->shown);
        b->setEnabled(s->enabled);
    }
    next_->setDefault(true);
    if (KTRVSubview* p = w.currentPage())
        if (QWidget* page = pageWidget(p->windowCode)) {
            syncPage(*p, page);
            if (w.firstResponder == "next")
                next_->setFocus();
            else if (!w.firstResponder.empty())
                if (auto* f = page->findChild<QWidget*>(Q(w.firstResponder)); f && f->isEnabled()) f->setFocus();
        }
    syncing_ = false;
}

void KTRVQtWindow::syncPage(KTRVSubview& model, QWidget* page) {
    const bool was = syncing_;
    syncing_ = true;
    for (const auto& [name, c] : model.allControls()) {
        if (auto* table = page->findChild<QTableWidget*>(Q(name))) {
            QStringList headers;
            for (const auto& h : c.headers) headers << Q(h);
            table->setHorizontalHeaderLabels(headers);
            table->setRowCount(int(c.rows.size()));
            for (std::size_t r = 0; r < c.rows.size(); ++r)
                for (std::size_t col = 0; col < c.rows[r].size() && col < 5; ++col) {
                    auto* item = new QTableWidgetItem(Q(c.rows[r][col].text));
                    if (!c.rows[r][col].image.empty()) item->setIcon(QIcon(picture(c.rows[r][col].image)));
                    table->setItem(int(r), int(col), item);
                }
            if (c.selected >= 0 && c.selected < table->rowCount())
                table->selectRow(c.selected);
            else
                table->clearSelection();
            table->setEnabled(c.enabled);
            continue;
        }
        if (!c.items.empty() || page->findChild<QRadioButton*>(Q(name + "_0"))) {
            bool radio = false;
            for (std::size_t i = 0; i < c.items.size(); ++i)
                if (auto* r = page->findChild<QRadioButton*>(Q(name + "_" + std::to_string(i)))) {
                    radio = true;
                    r->setText(buttonTitle(c.items[i]));
                    r->setChecked(int(i) == c.selected);
                    r->setEnabled(c.enabled);
                    r->setVisible(c.visible);
                }
            if (radio) continue;
        }
        QWidget* w = page->findChild<QWidget*>(Q(name));
        if (!w) continue;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (isPicture(c.text)) {
                label->setPixmap(picture(c.text));
            } else {
                label->setTextFormat(Qt::PlainText);
                label->setText(Q(c.text));
            }
            // An empty label shows nothing and takes no place.
            w->setVisible(c.visible && !c.text.empty());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (edit->text() != Q(c.text)) edit->setText(Q(c.text));
            w->setVisible(c.visible);
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            QStringList items;
            for (const auto& i : c.items) items << Q(i);
            QStringList shown;
            for (int i = 0; i < combo->count(); ++i) shown << combo->itemText(i);
            if (shown != items) {
                combo->clear();
                combo->addItems(items);
            }
            combo->setCurrentIndex(c.selected);
            w->setVisible(c.visible);
        } else if (auto* box = qobject_cast<QCheckBox*>(w)) {
            box->setText(buttonTitle(c.text));
            box->setChecked(c.checked);
            w->setVisible(c.visible);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            button->setText(buttonTitle(c.text));
            w->setVisible(c.visible);
        }
        w->setEnabled(c.enabled);
        if (c.height >= 0 && c.y >= 0) w->setGeometry(w->x(), page->height() - c.y - c.height, w->width(), c.height);
        if (!c.centreToward.empty())
            if (auto* other = page->findChild<QWidget*>(Q(c.centreToward))) {
                const int own = w->property("originX").toInt();
                const int theirs =
                    other->property("originX").isValid() ? other->property("originX").toInt() : other->x();
                w->move((own + theirs) / 2, w->y());
            }
    }
    syncing_ = was;
}

void KTRVQtWindow::showPage(const std::string& code) {
    if (QWidget* p = pageWidget(code)) area_->setCurrentWidget(p);
}

void KTRVQtWindow::place(QWidget& d) {
    d.adjustSize();
    int x = this->x() + (width() - d.width()) / 2;
    const int y = this->y() + (height() - d.height()) / 2;
    const int screenWidth = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().width() : 0;
    if (x < 0)
        x = 0;
    else if (screenWidth > 0 && x + d.width() > screenWidth)
        x = screenWidth - d.width();
    d.move(x, y);
}

int KTRVQtWindow::runDialog(const KTRVDialog& dialog) {
    sync();
    QDialog d(this);
    Ui::KTRVMessageDialog ui;
    ui.setupUi(&d);
    d.setObjectName(QString("KTRV%1Controller").arg(dialog.code));
    d.setWindowTitle(Q(dialog.title));
    QFont f = ui.heading->font();
    f.setBold(true);
    ui.heading->setFont(f);
    const std::pair<QLabel*, const std::string*> texts[] = {{ui.heading, &dialog.heading},
                                                            {ui.subtitle, &dialog.subtitle},
                                                            {ui.label, &dialog.label},
                                                            {ui.text, &dialog.text}};
    for (auto [label, text] : texts) {
        label->setText(Q(*text));
        label->setVisible(!text->empty());
    }
    ui.buttons->addStretch();
    for (std::size_t i = 0; i < dialog.buttons.size(); ++i) {
        auto* b = new QPushButton(buttonTitle(dialog.buttons[i]), &d);
        b->setObjectName(QString("button%1").arg(i));
        ui.buttons->addWidget(b);
        if (i == 0) b->setDefault(true);
        connect(b, &QPushButton::clicked, &d, [&d, i] { d.done(int(i) + 1); });
    }
    d.setMinimumWidth(420);
    place(d);
    if (onDialogShown) QTimer::singleShot(0, &d, [this, &d, dialog] { onDialogShown(d, dialog); });
    const int r = d.exec();
    return r >= 1 ? r - 1 : kKTRVDialogAborted;
}

void KTRVQtWindow::runWithProgress(const KTRVDialog& progress, std::function<void()> work) {
    sync();
    ProgressDialog d(this);
    Ui::KTRVProgressDialog ui;
    ui.setupUi(&d);
    d.setObjectName("KTRV9905Controller");
    d.setWindowTitle(Q(progress.title));
    d.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    ui.text->setText(Q(progress.text));
    ui.text->setVisible(!progress.text.empty());
    d.setMinimumWidth(380);
    place(d);
    // The result comes back to the main thread, where it closes the dialog.
    std::thread worker([&d, work = std::move(work)] {
        work();
        QMetaObject::invokeMethod(
            &d, [&d] { d.finish(); }, Qt::QueuedConnection);
    });
    if (onDialogShown) QTimer::singleShot(0, &d, [this, &d, progress] { onDialogShown(d, progress); });
    d.exec();
    worker.join();
}

void KTRVQtWindow::showProgressBriefly(const KTRVDialog& progress) {
    auto* d = new ProgressDialog(this);
    Ui::KTRVProgressDialog ui;
    ui.setupUi(d);
    d->setObjectName("KTRV9905Controller");
    d->setWindowTitle(Q(progress.title));
    ui.text->setText(Q(progress.text));
    ui.text->setVisible(!progress.text.empty());
    d->setMinimumWidth(380);
    place(*d);
    d->show();
    QTimer::singleShot(2000, d, [d] {
        d->finish();
        d->deleteLater();
    });
}

void KTRVQtWindow::later(std::function<void()> task) {
    QTimer::singleShot(0, this, [this, task = std::move(task)] {
        task();
        after();
    });
}

void KTRVQtWindow::openHelp(const std::filesystem::path& file) { qv::Process::openURL(file.string()); }

void KTRVQtWindow::terminate(int status) {
    // Outside an event loop (a window under test) an exit would end the
    // next loop that starts instead.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(status);
    hide();
}

void KTRVQtWindow::closeEvent(QCloseEvent* event) {
    flow_->windowClosed();
    event->accept();
}

}  // namespace qv::cablewise::qt
