#pragma once
// Hooks for driving and watching the wizard from a test; inert unless their
// environment variable is set.
//
// QV_SCREENSHOT_DIR: the folder gets Onboarder.pid (this process's id, so a
// test that did not start the wizard itself can stop it) and a picture of
// every page shown, onboarder-page-NN-<PageName>.png, NN counting from 01.
//
// QV_ONBOARDER_TEST_SCRIPT: a file of steps, one a line, run in timer steps
// on the main thread:
//
//   wait-page NAME [SECONDS]   until NAME is shown, no search runs, no sheet
//   wait-sheet [SECONDS]       until a sheet is up
//   wait-rows N [SECONDS]      until the device list has N rows
//   select-row N               on the device list
//   wait-support-rows N [SECONDS]  until the support page shows N rows
//   click-row TAG              the pointer enters the support page's row,
//                              presses and releases inside it
//   click next|back|cancel|custom
//   click-page NAME            the current page's own button of that name
//   close-sheet                presses the sheet's button
//   shot NAME                  the window (and sheet) in $QV_SCREENSHOT_DIR
//
// A wait that runs out, or a step that cannot be done, exits with status 3.

#include "qv/onboarder/OnboarderAppDelegate.h"
#include "qv/onboarder/OnboarderWindow.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

namespace qv::onboarder::app {

class PageShots {
public:
    // Does nothing when QV_SCREENSHOT_DIR is unset or empty.
    explicit PageShots(qt::OnboarderWindow& window);

private:
    void shoot(Page page, QWidget* shown);

    qt::OnboarderWindow& window_;
    QString folder_;
    int count_ = 0;
};

class ScriptDriver : public QObject {
public:
    ScriptDriver(const std::string& file, OnboarderAppDelegate& flow, qt::OnboarderWindow& window);
    bool ok() const { return ok_; }
    void start();

private:
    void step();
    // True when the step is done; false to try again at the next tick.
    bool run(const std::vector<std::string>& words);
    void fail(const std::string& why);

    OnboarderAppDelegate& flow_;
    qt::OnboarderWindow& window_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point since_;
    bool waiting_ = false;
    bool ok_ = false;
    QTimer timer_;
};

}  // namespace qv::onboarder::app
