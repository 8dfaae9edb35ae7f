#include "TestHooks.h"

#include "qv/onboarder/SupportStepPage.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEnterEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qv::onboarder::app {

namespace {

QString shotFolder() {
    const char* dir = std::getenv("QV_SCREENSHOT_DIR");
    return dir && *dir ? QString::fromLocal8Bit(dir) : QString();
}

}  // namespace

PageShots::PageShots(qt::OnboarderWindow& window) : window_(window), folder_(shotFolder()) {
    if (folder_.isEmpty()) return;
    QDir().mkpath(folder_);
    // Written whole under another name first: a reader never sees half an id.
    const std::string pidFile = (folder_ + "/Onboarder.pid").toStdString();
    { std::ofstream(pidFile + ".new") << ::getpid() << "\n"; }
    std::rename((pidFile + ".new").c_str(), pidFile.c_str());
    window_.onPageShown = [this](Page page) {
        // The flow sets the page's buttons after showing it: the picture is
        // taken once that is done, unless another page came in between.
        QWidget* shown = window_.currentPage();
        QTimer::singleShot(0, &window_, [this, page, shown] { shoot(page, shown); });
    };
}

void PageShots::shoot(Page page, QWidget* shown) {
    if (window_.currentPage() != shown) return;
    const QString file = QStringLiteral("%1/onboarder-page-%2-%3.png")
                             .arg(folder_)
                             .arg(++count_, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromUtf8(pageName(page)));
    if (!window_.grab().save(file)) std::cerr << "! could not save " << file.toStdString() << std::endl;
}

ScriptDriver::ScriptDriver(const std::string& file, OnboarderAppDelegate& flow, qt::OnboarderWindow& window)
    : flow_(flow), window_(window) {
    std::ifstream in(file);
    if (!in) return;
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines_.push_back(line);
    ok_ = true;
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, [this] { step(); });
}

void ScriptDriver::start() {
    since_ = std::chrono::steady_clock::now();
    timer_.start();
}

void ScriptDriver::fail(const std::string& why) {
    std::cerr << "! script: " << why << std::endl;
    timer_.stop();
    QCoreApplication::exit(3);
}

void ScriptDriver::step() {
    if (next_ >= lines_.size()) {
        timer_.stop();
        return;
    }
    std::istringstream split(lines_[next_]);
    std::vector<std::string> words;
    for (std::string w; split >> w;) words.push_back(w);
    if (words.empty()) {
        ++next_;
        return;
    }
    if (!waiting_) std::cerr << "script: " << lines_[next_] << std::endl;
    if (run(words)) {
        ++next_;
        waiting_ = false;
        since_ = std::chrono::steady_clock::now();
        return;
    }
    if (!timer_.isActive()) return;  // failed
    waiting_ = true;
    // The limit is the last word of a wait, when it is a number.
    int limit = 30;
    if (words[0] == "wait-sheet" ? words.size() > 1 : words.size() > 2) limit = std::atoi(words.back().c_str());
    if (std::chrono::steady_clock::now() - since_ > std::chrono::seconds(limit)) fail("timed out: " + lines_[next_]);
}

bool ScriptDriver::run(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    QMessageBox* sheet = window_.sheet() && window_.sheet()->isVisible() ? window_.sheet() : nullptr;
    auto* table = window_.currentPage() ? window_.currentPage()->findChild<QTableWidget*>("deviceListView") : nullptr;
    if (cmd == "wait-page" && w.size() > 1)
        return w[1] == pageName(flow_.currentPage()) && !flow_.searching() && !sheet && window_.isVisible();
    if (cmd == "wait-sheet") return sheet != nullptr;
    if (cmd == "wait-rows" && w.size() > 1)
        return table && table->rowCount() >= std::atoi(w[1].c_str()) && !flow_.searching();
    if (cmd == "select-row" && w.size() > 1) {
        const int row = std::atoi(w[1].c_str());
        if (!table || row >= table->rowCount()) {
            fail("no such row: " + w[1]);
            return false;
        }
        table->selectRow(row);
        return true;
    }
    if (cmd == "wait-support-rows" && w.size() > 1) {
        if (!window_.currentPage()) return false;
        return qt::SupportStepPage::rowsOf(window_.currentPage()).size() >=
               static_cast<std::size_t>(std::atoi(w[1].c_str()));
    }
    if (cmd == "click-row" && w.size() > 1) {
        qt::LauncherView* row = nullptr;
        for (auto* r : qt::SupportStepPage::rowsOf(window_.currentPage()))
            if (r->tag() == w[1]) row = r;
        if (!row) {
            fail("no such support row: " + w[1]);
            return false;
        }
        const QPointF at(row->width() / 2.0, row->height() / 2.0);
        const QPointF global = row->mapToGlobal(at);
        QEnterEvent enter(at, at, global);
        QCoreApplication::sendEvent(row, &enter);
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &release);
        return true;
    }
    if (cmd == "click" && w.size() > 1) {
        const Button b = w[1] == "next"     ? Button::RightMost
                         : w[1] == "back"   ? Button::Right
                         : w[1] == "cancel" ? Button::Left
                                            : Button::LeftMost;
        QPushButton* button = window_.button(b);
        if (sheet || !button->isVisible() || !button->isEnabled()) return false;
        button->click();
        return true;
    }
    if (cmd == "click-page" && w.size() > 1) {
        QPushButton* button = window_.currentPage()
                                  ? window_.currentPage()->findChild<QPushButton*>(QString::fromStdString(w[1]))
                                  : nullptr;
        if (!button) {
            fail("no such page button: " + w[1]);
            return false;
        }
        if (sheet || !button->isVisible() || !button->isEnabled()) return false;
        button->click();
        return true;
    }
    if (cmd == "close-sheet") {
        if (!sheet || sheet->buttons().isEmpty()) return false;
        sheet->buttons().front()->click();
        return true;
    }
    if (cmd == "shot" && w.size() > 1) {
        const QString folder = shotFolder().isEmpty() ? QStringLiteral("screenshots") : shotFolder();
        QDir().mkpath(folder);
        const QString file = folder + "/" + QString::fromStdString(w[1]) + ".png";
        if (!window_.grab().save(file)) fail("could not save " + file.toStdString());
        if (sheet) sheet->grab().save(folder + "/" + QString::fromStdString(w[1]) + "-sheet.png");
        return true;
    }
    fail("unknown step: " + lines_[next_]);
    return false;
}

}  // namespace qv::onboarder::app
