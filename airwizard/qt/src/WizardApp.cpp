#include "qv/airwizard/qt/WizardApp.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCoreApplication>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace qv::airwizard::qt {

namespace {
constexpr int kTickMs = 150;
constexpr int kAwaitTicks = 60 * 1000 / kTickMs;
}  // namespace

void QtApplicationPort::terminate(int exitStatus) { QCoreApplication::exit(exitStatus); }

std::optional<Value> readTestScript(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    Value actions = Value::array();
    std::size_t read = 0;
    for (std::string line; std::getline(in, line);) {
        // A test's script is a few dozen lines; anything far larger is no script.
        if ((read += line.size() + 1) > (1u << 20)) return std::nullopt;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        actions.append(line.substr(start));
    }
    return actions;
}

ScriptedRun::ScriptedRun(Value actions, WizardWindow& view, const QVWirelessWizController& controller,
                         std::filesystem::path shotFolder)
    : actions_(std::move(actions)), view_(view), controller_(controller), shots_(std::move(shotFolder)) {
    view_.setShownHandler([this](const std::string& name, QWidget* window) {
        std::printf("window %s\n", name.c_str());
        std::fflush(stdout);
        pending_.emplace_back(name, window);
        frontName_ = name;
        frontShown_ = window;
        announced_.push_back(name);
    });
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(kTickMs);
}

void ScriptedRun::fail(const std::string& why) {
    std::fprintf(stderr, "scripted run: %s\n", why.c_str());
    timer_.stop();
    QCoreApplication::exit(kScriptFailedStatus);
}

void ScriptedRun::tick() {
    // Pictures first, of the windows as they were announced and still are.
    bool shot = false;
    while (!pending_.empty()) {
        auto [name, window] = pending_.front();
        pending_.pop_front();
        if (shots_.empty() || window == nullptr || !window->isVisible()) continue;
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%02d-", ++shotCount_);
        const auto file = shots_ / (prefix + name + ".png");
        window->grab().save(QString::fromStdString(file.string()), "PNG");
        shot = true;
    }
    if (shot) return;  // one quiet tick between a picture and the next click
    if (next_ >= actions_.size()) return;
    if (controller_.busy() || controller_.toolRunning() || controller_.ended()) return;
    const std::string action = actions_.at(next_).asString();
    if (action.rfind("wait:", 0) == 0) {
        const double seconds = std::atof(action.c_str() + 5);
        if (++waitedTicks_ * kTickMs >= seconds * 1000) {
            ++next_;
            waitedTicks_ = 0;
        }
        return;
    }
    if (action.rfind("await:", 0) == 0) {
        const std::string name = action.substr(6);
        QWidget* front = view_.frontWindow();
        const bool pageInFront = front == view_.mainWindow() && getWindowName(view_.shownCode()) == name;
        const bool auxInFront =
            front != nullptr && front != view_.mainWindow() && front == frontShown_ && frontName_ == name;
        const auto seen = std::find(announced_.begin(), announced_.end(), name);
        if (seen != announced_.end()) announced_.erase(announced_.begin(), seen + 1);
        if (seen != announced_.end() || pageInFront || auxInFront) {
            ++next_;
            waitedTicks_ = 0;
        } else if (++waitedTicks_ > kAwaitTicks) {
            fail("window " + name + " never came");
        }
        return;
    }
    if (!perform(action)) return;
    ++next_;
}

bool ScriptedRun::perform(const std::string& action) {
    auto press = [&](QAbstractButton* b) {
        if (b == nullptr || !b->isVisible() || !b->isEnabled()) {
            fail("cannot press for \"" + action + "\" on " + getWindowName(view_.shownCode()));
            return false;
        }
        b->click();
        return true;
    };
    const int code = view_.shownCode();
    if (action.rfind("row:", 0) == 0) return press(view_.rowButton(code, std::atoi(action.c_str() + 4)));
    if (action == "box") return press(view_.confirmBox(code));
    if (action == "next") return press(view_.button(kNext));
    if (action == "back") return press(view_.button(kBack));
    if (action == "cancel") return press(view_.button(kCancel));
    if (action == "finish") return press(view_.button(kFinish));
    if (action == "help") return press(view_.button(kHelp));
    if (action == "info") return press(view_.button(kInfo));
    if (action == "ok") return press(view_.infoOKButton());
    if (action == "resume") return press(view_.resumeButton());
    if (action == "exit") return press(view_.exitButton());
    if (action == "stepnext") return press(view_.stepperButton(true));
    if (action == "stepback") return press(view_.stepperButton(false));
    if (action == "close") {
        view_.mainWindow()->close();
        return true;
    }
    fail("unknown action \"" + action + "\"");
    return false;
}

}  // namespace qv::airwizard::qt
