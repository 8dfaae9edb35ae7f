#include "ScriptDriver.h"

#include "qv/welcomer/qt/ConnectionTypeViewWidget.h"
#include "qv/welcomer/qt/ModelListViewWidget.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace qv::welcomer {

namespace {

const char* pageName(PageKind kind) {
    switch (kind) {
    case PageKind::LogAgreement: return "LogAgreementView";
    case PageKind::ModelList: return "ModelListView";
    case PageKind::ConnectionType: return "ConnectionTypeView";
    case PageKind::ConnectionDevice: return "ConnectionDeviceView";
    case PageKind::ChooseDevice: return "ChooseDeviceView";
    case PageKind::None: break;
    }
    return "None";
}

int secondsArg(const std::vector<std::string>& words, std::size_t index, int fallback) {
    if (words.size() <= index) return fallback;
    return std::atoi(words[index].c_str());
}

}  // namespace

ScriptDriver::ScriptDriver(const std::string& file, WelcomerAppDelegate& flow, qt::WelcomerWindow& window,
                           std::array<ChooseDeviceViewPage*, 2> pages)
    : flow_(flow), window_(window), pages_(pages) {
    std::ifstream in(file);
    if (!in) return;
    std::string line;
    while (std::getline(in, line))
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
    waiting_ = true;
    const int limit = secondsArg(words, words[0] == "wait-rows" ? 2 : (words[0] == "wait-sheet" ? 1 : 2), 60);
    if (std::chrono::steady_clock::now() - since_ > std::chrono::seconds(limit)) fail("timed out: " + lines_[next_]);
}

bool ScriptDriver::run(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    if (cmd == "wait-page") {
        return w.size() > 1 && w[1] == pageName(flow_.currentPage()) && !flow_.isWaiting() && window_.isVisible();
    }
    if (cmd == "wait-sheet") return window_.sheet() != nullptr && window_.sheet()->isVisible();
    if (cmd == "wait-rows") {
        const std::size_t wanted = w.size() > 1 ? static_cast<std::size_t>(std::atoi(w[1].c_str())) : 1;
        for (ChooseDeviceViewPage* p : pages_)
            if (p && flow_.currentPage() == PageKind::ChooseDevice && p->deviceArrayControllerCnt() >= wanted &&
                !flow_.isWaiting())
                return true;
        return false;
    }
    if (cmd == "choose-connection" && w.size() > 1) {
        auto* page = dynamic_cast<qt::ConnectionTypeViewWidget*>(window_.currentPage());
        if (!page) return false;
        const Connection want = w[1] == "wired"      ? Connection::WiredLAN
                                : w[1] == "wireless" ? Connection::WirelessLAN
                                : w[1] == "usb"      ? Connection::USB
                                                     : Connection::Bluetooth;
        const auto& rows = page->model().rows();
        for (std::size_t i = 0; i < rows.size() && i < page->radioButtons().size(); ++i)
            if (rows[i].connection == want) {
                page->radioButtons()[i]->click();
                return true;
            }
        fail("no such connection row: " + w[1]);
        return false;
    }
    if (cmd == "select-model" && w.size() > 1) {
        auto* page = dynamic_cast<qt::ModelListViewWidget*>(window_.currentPage());
        if (!page) return false;
        std::string name = w[1];
        for (std::size_t i = 2; i < w.size(); ++i) name += " " + w[i];
        if (!page->model().setChoosedModel(name)) fail("no such model: " + name);
        return true;
    }
    if (cmd == "select-row" && w.size() > 1) {
        for (ChooseDeviceViewPage* p : pages_)
            if (p && p->deviceArrayControllerCnt() > 0) p->view().selectRow(std::atoi(w[1].c_str()));
        return true;
    }
    if (cmd == "click" && w.size() > 1) {
        const Button b = w[1] == "next"     ? Button::RightMost
                         : w[1] == "back"   ? Button::Right
                         : w[1] == "cancel" ? Button::Left
                                            : Button::LeftMost;
        QPushButton* button = window_.button(b);
        if (!button->isVisible() || !button->isEnabled()) return false;
        button->click();
        return true;
    }
    if (cmd == "sheet-button" && w.size() > 1) {
        QMessageBox* sheet = window_.sheet();
        if (!sheet) return false;
        const int index = std::atoi(w[1].c_str());
        for (QAbstractButton* b : sheet->buttons())
            if (b->property("qvAlertIndex").toInt() == index) {
                b->click();
                return true;
            }
        fail("no such sheet button");
        return false;
    }
    if (cmd == "shot" && w.size() > 1) {
        const char* dir = std::getenv("QV_SCREENSHOT_DIR");
        const QString folder = dir && *dir ? QString::fromLocal8Bit(dir) : QStringLiteral("screenshots");
        QDir().mkpath(folder);
        QWidget* top = window_.sheet() && window_.sheet()->isVisible() ? static_cast<QWidget*>(window_.sheet())
                                                                       : static_cast<QWidget*>(&window_);
        const QString file = folder + "/" + QString::fromStdString(w[1]) + ".png";
        if (!top->grab().save(file)) fail("could not save " + file.toStdString());
        // The window under the sheet too.
        if (top != &window_) window_.grab().save(folder + "/" + QString::fromStdString(w[1]) + "-window.png");
        return true;
    }
    fail("unknown command: " + cmd);
    return false;
}

}  // namespace qv::welcomer
