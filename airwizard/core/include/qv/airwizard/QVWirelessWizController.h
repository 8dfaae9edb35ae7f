#pragma once
// The wizard's controller: owns the configuration, the window controller
// and the ports for the whole run, turns the buttons' and the watch's
// notices into steps of the flow, runs the USB tool, opens the help page
// and ends the process with the exit status that tells the caller what
// happened (0 finished, 1 back from the first window, 2 anything else).

#include "qv/NotificationCenter.h"
#include "qv/RunLoop.h"
#include "qv/airwizard/QVWindowController.h"
#include "qv/airwizard/QVWirelessWizInfo.h"
#include "qv/airwizard/WizardPorts.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::airwizard {

// What the controller is built from. The ports outlive it.
struct WizardPorts {
    QVWizardView* view = nullptr;
    USBWatchPort* usbWatch = nullptr;
    WiFiInfoPort* wifiInfo = nullptr;
    WiFiSetterPort* setter = nullptr;
    ProgramRunner* runner = nullptr;
    HelpPort* help = nullptr;
    ApplicationPort* application = nullptr;
};

// Runs programs with platform/core's Process (argument vectors only).
class ProcessProgramRunner final : public ProgramRunner {
public:
    int runAndWait(const std::vector<std::string>& argv) override;
};

class QVWirelessWizController {
public:
    // The start-up sequence. When the configuration or an object is missing
    // the process is asked to end with 2 at once (ended() is then true).
    QVWirelessWizController(std::unique_ptr<QVWirelessWizInfo> info, const WizardPorts& ports,
                            NotificationCenter& center, RunLoop& mainLoop);
    ~QVWirelessWizController();
    QVWirelessWizController(const QVWirelessWizController&) = delete;
    QVWirelessWizController& operator=(const QVWirelessWizController&) = delete;

    // Once the window is loaded: the stepper, or the first window in front.
    void awakeFromNib();

    void nextButtonProcess();
    void finishButtonProcess();
    void backButtonProcess();
    void helpButtonProcess();
    void cancelButtonProcess();
    void resumeButtonProcess();
    // The window's title-bar close: the wizard ends unfinished (2), the way
    // the exit dialog's Exit ends it.
    void windowCloseProcess();
    int checkLaunchToolWindow() const;

    void startLaunchKTRV(const std::optional<std::string>& modelName);
    // The tool's argument vector: path, "-model" joined to the model text,
    // and "-kite" when the media bundles a wireless box; none without a
    // path or a model.
    std::optional<std::vector<std::string>> toolArguments(const std::optional<std::string>& modelName) const;
    // The worker's part: runs the tool and waits for it; its exit status (0
    // without a path or a model).
    int launchKTRV(const std::optional<std::string>& modelName) const;
    void setWindowWithKTRVResult(int status);

    const std::optional<std::string>& detectedModelName() const { return mDetectedModelName; }
    void setDetectedModelName(std::optional<std::string> name) { mDetectedModelName = std::move(name); }
    static std::optional<std::string> escapeSpaceChar(const std::optional<std::string>& text);

    int exitStatus() const { return mQVExitStatus; }
    // True once the flow has ended; the process is ended (ApplicationPort)
    // at once, or after the automatic setup has stopped when it was started.
    bool ended() const { return ended_; }
    // True while the USB tool runs.
    bool toolRunning() const { return toolRunning_; }
    // True while a blocking step runs off the main thread.
    bool busy() const { return busy_; }
    QVWindowController* windowController() const { return window_.get(); }
    const QVWirelessWizInfo* wizInfo() const { return info_.get(); }

private:
    void applicationWillTerminate();
    void quit();
    void observe(const char* name, std::function<void(const Notification&)> handler);
    void onDeviceNotice(std::function<void()> step);
    void continueNext();
    // Runs `work` on a worker thread, then `then` on the main thread.
    void offMain(std::function<void()> work, std::function<void()> then);
    void joinWorker();

    int mQVExitStatus = 2;
    std::optional<std::string> mDetectedModelName;
    std::unique_ptr<QVWirelessWizInfo> info_;
    WizardPorts ports_;
    NotificationCenter& center_;
    RunLoop& mainLoop_;
    std::unique_ptr<QVWindowController> window_;
    std::vector<NotificationCenter::Token> tokens_;
    bool ended_ = false;
    bool toolRunning_ = false;
    bool busy_ = false;
    // The automatic setup's worker was started: it is stopped before the end.
    bool setterStarted_ = false;
    std::thread worker_;
    std::thread helpWorker_;
    std::shared_ptr<QVWirelessWizController*> self_;
};

}  // namespace qv::airwizard
