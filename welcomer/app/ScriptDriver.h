#pragma once
// A script of clicks for driving the launcher from a test without a person:
// named by the environment variable QV_WELCOMER_TEST_SCRIPT, one command a
// line, run in timer steps on the main thread. Unset, nothing of it runs.
//
//   wait-page NAME [SECONDS]   until NAME is shown and no wait runs
//   wait-sheet [SECONDS]       until the device-not-found sheet is up
//   wait-rows N [SECONDS]      until the device page shown lists N machines
//   select-model NAME          on the model list
//   choose-connection wired|wireless|usb|bluetooth
//   select-row N               on the device page shown
//   click next|back|cancel|custom
//   sheet-button N             presses button N of the sheet
//   shot NAME                  the window's picture in $QV_SCREENSHOT_DIR/NAME.png
//
// A wait that runs out exits the launcher with status 3.

#include "qv/welcomer/ChooseDeviceViewPage.h"
#include "qv/welcomer/WelcomerAppDelegate.h"
#include "qv/welcomer/qt/WelcomerWindow.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <chrono>
#include <string>
#include <vector>

namespace qv::welcomer {

class ScriptDriver : public QObject {
public:
    ScriptDriver(const std::string& file, WelcomerAppDelegate& flow, qt::WelcomerWindow& window,
                 std::array<ChooseDeviceViewPage*, 2> pages);
    bool ok() const { return ok_; }
    void start();

private:
    void step();
    // True when the command is done; false to try again at the next step.
    bool run(const std::vector<std::string>& words);
    void fail(const std::string& why);

    WelcomerAppDelegate& flow_;
    qt::WelcomerWindow& window_;
    std::array<ChooseDeviceViewPage*, 2> pages_;
    std::vector<std::string> lines_;
    std::size_t next_ = 0;
    std::chrono::steady_clock::time_point since_;
    bool waiting_ = false;
    bool ok_ = false;
    QTimer timer_;
};

}  // namespace qv::welcomer
