#pragma once
// The wizard's Qt application glue: the end of the process as the end of
// the Qt event loop, and the scripted user of test runs, which clicks the
// real widgets and saves a picture of every window shown.
//
// A test run names its script in QV_AIRWIZARD_TEST_SCRIPT: a text file of
// actions, one a line (blank lines and lines starting with "#" skipped).

#include "qv/Value.h"
#include "qv/airwizard/QVWirelessWizController.h"
#include "qv/airwizard/WizardPorts.h"
#include "qv/airwizard/qt/WizardWindow.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::airwizard::qt {

class QtApplicationPort final : public ApplicationPort {
public:
    void terminate(int exitStatus) override;
};

// Exit status of a scripted run whose script could not be followed.
inline constexpr int kScriptFailedStatus = 97;

inline constexpr const char* kTestScriptEnvironment = "QV_AIRWIZARD_TEST_SCRIPT";
// The actions of the script file (an array of texts); none when it cannot
// be read.
std::optional<Value> readTestScript(const std::filesystem::path& path);

// Follows the stand-in script's "Actions", one at a time once the wizard is
// idle: "row:N", "box", "next", "back", "cancel", "finish", "help", "info",
// "ok", "resume", "exit", "close", "stepnext", "stepback" (the stepper's
// buttons), "await:NAME" (until window NAME has been shown since the last
// await, or is the front window: a page of the main window, or the
// progress sheet "WA500"), "wait:SECONDS" (lets the
// wizard run on that long). Every window shown is saved as
// <folder>/<NN>-<NAME>.png when a folder is given, and named on standard
// output.
class ScriptedRun final : public QObject {
public:
    ScriptedRun(Value actions, WizardWindow& view, const QVWirelessWizController& controller,
                std::filesystem::path shotFolder);

private:
    void tick();
    bool perform(const std::string& action);
    void fail(const std::string& why);

    Value actions_;
    std::size_t next_ = 0;
    WizardWindow& view_;
    const QVWirelessWizController& controller_;
    std::filesystem::path shots_;
    int shotCount_ = 0;
    std::deque<std::pair<std::string, QWidget*>> pending_;
    QTimer timer_;
    int waitedTicks_ = 0;
    std::string frontName_;
    QWidget* frontShown_ = nullptr;
    // Windows shown that no await has passed yet: one may come and go
    // while the wizard is busy (the tool's run starts from "UC1").
    std::deque<std::string> announced_;
};

}  // namespace qv::airwizard::qt
