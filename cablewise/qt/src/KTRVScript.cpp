// The test hook that drives the window from a script of steps, and the
// one-instance rule.
#include "qv/cablewise/qt/KTRVQtWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace qv::cablewise::qt {

namespace {

struct Script {
    std::vector<std::vector<std::string>> steps;
    std::size_t at = 0;
};

// True when the step could be done now.
bool tryStep(KTRVQtWindow& w, const std::vector<std::string>& s) {
    QWidget* modal = QApplication::activeModalWidget();
    const std::string& verb = s[0];
    if (verb == "dialog") {
        if (!modal || s.size() < 2) return false;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const auto buttons = box->buttons();
            const int i = std::stoi(s[1]);
            if (i < 0 || i >= buttons.size()) return false;
            buttons[i]->click();
            return true;
        }
        auto* b = modal->findChild<QPushButton*>(QString("button%1").arg(QString::fromStdString(s[1])));
        if (!b) return false;
        b->click();
        return true;
    }
    if (modal) return false;
    if (verb == "page") return s.size() >= 2 && w.flow().mNowCode() == s[1];
    if (verb == "shot") {
        // The whole window once no dialog is over it, to $QV_SCREENSHOT_DIR.
        const char* dir = std::getenv("QV_SCREENSHOT_DIR");
        if (s.size() < 2 || s[1].find('/') != std::string::npos || s[1].front() == '.' || !dir || !*dir) return true;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        if (!w.window()->grab().save(QDir(QString::fromLocal8Bit(dir)).filePath(QString::fromStdString(s[1]) + ".png")))
            std::fprintf(stderr, "! script: the picture %s could not be saved\n", s[1].c_str());
        return true;
    }
    QWidget* page = w.pageWidget(w.flow().mNowCode());
    if (!page || s.size() < 2) return false;
    const QString name = QString::fromStdString(s[1]);
    if (verb == "click") {
        QPushButton* b = w.windowButton(s[1]);
        if (!b) b = page->findChild<QPushButton*>(name);
        if (!b || !b->isVisible() || !b->isEnabled()) return false;
        b->click();
        return true;
    }
    if (verb == "type") {
        auto* e = page->findChild<QLineEdit*>(name);
        if (!e || !e->isEnabled()) return false;
        std::string text;
        for (std::size_t i = 2; i < s.size(); ++i) text += (i > 2 ? " " : "") + s[i];
        e->setText(QString::fromStdString(text));
        w.userTyped(s[1], text);
        return true;
    }
    if (verb == "row") {
        auto* t = page->findChild<QTableWidget*>("table");
        const int r = std::stoi(s[1]);
        if (!t || r >= t->rowCount()) return false;
        t->selectRow(r);
        return true;
    }
    if ((verb == "choose" || verb == "radio" || verb == "check") && s.size() >= 3) {
        const int i = std::stoi(s[2]);
        if (verb == "choose") {
            auto* c = page->findChild<QComboBox*>(name);
            if (!c || !c->isEnabled() || i >= c->count()) return false;
            c->setCurrentIndex(i);
            emit c->activated(i);
        } else if (verb == "radio") {
            auto* r = page->findChild<QRadioButton*>(name + "_" + QString::number(i));
            if (!r || !r->isEnabled()) return false;
            r->click();
        } else {
            auto* c = page->findChild<QCheckBox*>(name);
            if (!c || !c->isEnabled()) return false;
            if (c->isChecked() != (i != 0)) c->click();
        }
        return true;
    }
    std::fprintf(stderr, "! script: unknown step %s\n", verb.c_str());
    return true;
}

}  // namespace

void startScript(KTRVQtWindow& window, const std::string& path) {
    std::ifstream in(path);
    if (!in) return;
    auto script = std::make_shared<Script>();
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::vector<std::string> step;
        for (std::string word; words >> word;) step.push_back(word);
        if (!step.empty() && step[0][0] != '#') script->steps.push_back(std::move(step));
    }
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, script, timer] {
        if (script->at >= script->steps.size()) {
            timer->stop();
            return;
        }
        if (tryStep(window, script->steps[script->at])) {
            std::fprintf(stderr, "script: %s done\n", script->steps[script->at][0].c_str());
            ++script->at;
        }
    });
    timer->start(50);
}

bool acquireSingleInstance() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty()) dir = QDir::tempPath();
    const QString base = dir + "/qv-cablewise-" + QString::number(::getuid());
    // Held for the whole run; a lock left by a process that died is taken over.
    static QLockFile lock(base + ".lock");
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        auto* server = new QLocalServer(qApp);
        server->setSocketOptions(QLocalServer::UserAccessOption);
        QLocalServer::removeServer(base + ".sock");
        server->listen(base + ".sock");
        QObject::connect(server, &QLocalServer::newConnection, server, [server] {
            while (QLocalSocket* s = server->nextPendingConnection()) {
                s->deleteLater();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (w->isVisible() && dynamic_cast<KTRVQtWindow*>(w)) {
                        w->raise();
                        w->activateWindow();
                    }
            }
        });
        return true;
    }
    QLocalSocket socket;
    socket.connectToServer(base + ".sock");
    if (socket.waitForConnected(1000)) {
        socket.write("raise\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
    }
    return false;
}

}  // namespace qv::cablewise::qt
