#include "qv/airwizard/QVWirelessWizController.h"

#include "qv/Process.h"
#include "qv/airwizard/WizardLog.h"

#include <any>

namespace qv::airwizard {

int ProcessProgramRunner::runAndWait(const std::vector<std::string>& argv) {
    RunOptions options;
    options.searchPath = false;
    RunResult r = Process::run(argv, options);
    if (!r.status.exited()) return -1;
    return r.status.exitCode;
}

namespace {
std::optional<std::string> modelText(const std::any& object) {
    if (const auto* s = std::any_cast<std::string>(&object)) return *s;
    if (const auto* o = std::any_cast<std::optional<std::string>>(&object)) return *o;
    return std::nullopt;
}
}  // namespace

QVWirelessWizController::QVWirelessWizController(std::unique_ptr<QVWirelessWizInfo> info, const WizardPorts& ports,
                                                 NotificationCenter& center, RunLoop& mainLoop)
    : info_(std::move(info)),
      ports_(ports),
      center_(center),
      mainLoop_(mainLoop),
      self_(std::make_shared<QVWirelessWizController*>(this)) {
    if (!info_) {
        log("Error : Init mQVWirelessWizInfo class.");
        quit();
        return;
    }
    if (ports_.view != nullptr) {
        window_ = QVWindowController::initWithWizInfo(info_.get(), *ports_.view, center_, mainLoop_);
    }
    if (!window_ || ports_.usbWatch == nullptr || ports_.wifiInfo == nullptr || ports_.application == nullptr) {
        log("Error : Init objects class.");
        quit();
        return;
    }
    window_->setExitHandler([this] { quit(); });

    observe(kPushNextButton, [this](const Notification&) { nextButtonProcess(); });
    observe(kUSBTargetDeviceOffline, [this](const Notification&) { onDeviceNotice([this] { nextButtonProcess(); }); });
    observe(kUSBTargetDeviceOnline, [this](const Notification& n) {
        auto model = modelText(n.object);
        onDeviceNotice([this, model] {
            mDetectedModelName = model;
            if (mDetectedModelName) nextButtonProcess();
        });
    });
    observe(kPushFinishButton, [this](const Notification&) { finishButtonProcess(); });
    observe(kPushBackButton, [this](const Notification&) { backButtonProcess(); });
    observe(kPushHelpButton, [this](const Notification&) { helpButtonProcess(); });
    observe(kPushResumeButton, [this](const Notification&) { resumeButtonProcess(); });
    observe(kPushCancelButton, [this](const Notification&) { cancelButtonProcess(); });
}

QVWirelessWizController::~QVWirelessWizController() {
    for (auto t : tokens_) center_.removeObserver(t);
    *self_ = nullptr;
    joinWorker();
    if (helpWorker_.joinable()) helpWorker_.join();
}

void QVWirelessWizController::observe(const char* name, std::function<void(const Notification&)> handler) {
    tokens_.push_back(center_.addObserver(name, [this, handler = std::move(handler)](const Notification& n) {
        if (ended_) return;
        // The window is hidden while the tool runs: nothing may start a
        // second one, nor move the window it comes back to.
        if (toolRunning_) {
            log("Notice while the USB tool runs, dropped: " + n.name);
            return;
        }
        // A step that waits off the main thread takes no second press.
        if (busy_ && n.name != kPushCancelButton && n.name != kPushResumeButton && n.name != kUSBTargetDeviceOnline &&
            n.name != kUSBTargetDeviceOffline) {
            return;
        }
        handler(n);
    }));
}

void QVWirelessWizController::onDeviceNotice(std::function<void()> step) {
    window_->deliver(QVWindowController::NoticeKind::Device, [this, step = std::move(step)] {
        if (ended_) return;
        if (toolRunning_) {
            log("USB notice held over the USB tool's run, dropped");
            return;
        }
        step();
    });
}

void QVWirelessWizController::awakeFromNib() {
    if (ended_) return;
    if (info_->debugWindowMessage()) {
        window_->startWindowMessageDebug();
        return;
    }
    window_->setDefaultWindow();
    window_->displayWindow();
    window_->showWindow();
}

int QVWirelessWizController::checkLaunchToolWindow() const {
    const int code = window_->windowCode();
    const bool labelPrinter = info_->modelType() == "LPRT";
    if (code == kWinUC1) return 1;
    if (code == kWinSW_USB) {
        auto row = window_->winSW_USBMatrix();
        if (row == 1) return 2;
        if (row == 0) return labelPrinter ? 0 : 3;
        return 0;
    }
    if (code == kWinSW_USBCPAS) {
        auto row = window_->winSW_USBCPASMatrix();
        if (row == 0) return 2;
        if (row == 1 || row == 2) return labelPrinter ? 0 : 3;
        return 0;
    }
    return 0;
}

void QVWirelessWizController::nextButtonProcess() {
    if (ended_ || busy_ || toolRunning_) return;
    switch (checkLaunchToolWindow()) {
    case 1: startLaunchKTRV(mDetectedModelName); return;
    case 2: {
        auto written = std::make_shared<bool>(false);
        auto path = info_->wifiInfoPath();
        WiFiInfoPort* wifi = ports_.wifiInfo;
        offMain([wifi, written, path] { *written = wifi->getWiFiSettingsForKTRV(path); },
                [this, written] {
                    window_->deliver(QVWindowController::NoticeKind::Worker, [this, written] {
                        if (ended_) return;
                        window_->setIsWiFiInfoExist(*written);
                        continueNext();
                    });
                });
        return;
    }
    case 3: {
        auto settings = std::make_shared<Value>();
        WiFiInfoPort* wifi = ports_.wifiInfo;
        offMain([wifi, settings] { *settings = wifi->getWiFiSettingsForNJU(); },
                [this, settings] {
                    window_->deliver(QVWindowController::NoticeKind::Worker, [this, settings] {
                        if (ended_) return;
                        window_->setMacWiFiInfo(*settings);
                        continueNext();
                    });
                });
        return;
    }
    default: continueNext();
    }
}

void QVWirelessWizController::continueNext() {
    window_->displayNextWindow();
    const int code = window_->windowCode();
    if (code == kWinWA410 || code == kWinWA420 || code == kWinWA430) {
        if (ports_.setter != nullptr) {
            ports_.setter->setMacWiFiSetting(ports_.wifiInfo->gotWiFiInfoDict());
            ports_.setter->startSynchronizeMachineWiFiSettingThread(info_->modelNames());
            setterStarted_ = true;
        }
    } else if (code == kWinUC1) {
        ports_.usbWatch->startMonitoringUSBDevice(info_->modelNames());
    } else if (code == kWinEnd) {
        finishButtonProcess();
    }
}

std::optional<std::vector<std::string>> QVWirelessWizController::toolArguments(
    const std::optional<std::string>& modelName) const {
    if (!info_->usbToolPath() || !modelName) return std::nullopt;
    std::vector<std::string> argv{*info_->usbToolPath(), "-model" + *modelName};
    if (info_->haveWirelessBox()) argv.emplace_back("-kite");
    return argv;
}

void QVWirelessWizController::startLaunchKTRV(const std::optional<std::string>& modelName) {
    if (info_->debugNoLanuchKTRV()) {
        setWindowWithKTRVResult(1);
        return;
    }
    window_->orderOutWindow();
    toolRunning_ = true;
    auto status = std::make_shared<int>(0);
    offMain([this, modelName, status] { *status = launchKTRV(modelName); },
            [this, status] {
                toolRunning_ = false;
                setWindowWithKTRVResult(*status);
                if (!ended_) window_->showWindow();
            });
}

int QVWirelessWizController::launchKTRV(const std::optional<std::string>& modelName) const {
    auto argv = toolArguments(modelName);
    if (!argv) return 0;
    return ports_.runner != nullptr ? ports_.runner->runAndWait(*argv) : -1;
}

void QVWirelessWizController::setWindowWithKTRVResult(int status) {
    switch (status) {
    case 0:
    case 2:
        mQVExitStatus = 2;
        quit();
        break;
    case 1: window_->displayNextWindow(); break;
    case 3:
        ports_.usbWatch->QVUSBStopMonitoring();
        backButtonProcess();
        break;
    default: break;
    }
}

void QVWirelessWizController::finishButtonProcess() {
    if (ended_) return;
    window_->closeWindow();
    mQVExitStatus = 0;
    quit();
}

void QVWirelessWizController::backButtonProcess() {
    if (ended_) return;
    if (window_->windowCode() != window_->firstWindowCode()) {
        window_->displayBackWindow();
        return;
    }
    window_->closeWindow();
    mQVExitStatus = 1;
    quit();
}

void QVWirelessWizController::helpButtonProcess() {
    const int code = window_->windowCode();
    const bool automaticSteps = code == kWinAS1_LCD_OneLine || code == kWinAS1_LCD || code == kWinAS1_LCD_TP ||
                                code == kWinAS1_LED || code == kWinAS1_LED_LP;
    if (!automaticSteps || !info_->resourceLangFolderName() || !info_->helpFolderPath() || ports_.help == nullptr) {
        return;
    }
    std::string page = *info_->helpFolderPath() + "/" + *info_->resourceLangFolderName() + "/help_automatic_step.html";
    if (helpWorker_.joinable()) helpWorker_.join();
    HelpPort* help = ports_.help;
    helpWorker_ = std::thread([help, page] { help->openHelpPage(page); });
}

void QVWirelessWizController::cancelButtonProcess() {
    if (ports_.setter != nullptr) ports_.setter->setStopSerchFlg(true);
    window_->displayCancelWindow();
}

void QVWirelessWizController::resumeButtonProcess() {
    if (ports_.setter != nullptr) ports_.setter->setStopSerchFlg(false);
}

void QVWirelessWizController::windowCloseProcess() {
    if (ended_) return;
    mQVExitStatus = 2;
    quit();
}

std::optional<std::string> QVWirelessWizController::escapeSpaceChar(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string out;
    for (char c : *text) {
        if (c == ' ') out += '\\';
        out += c;
    }
    return out;
}

void QVWirelessWizController::quit() {
    if (ended_) return;
    ended_ = true;
    if (!setterStarted_) {
        applicationWillTerminate();
        return;
    }
    // The automatic setup may have the computer on the machine's setup
    // network: it is stopped and the computer joined home first, off the
    // main thread so that the window keeps repainting.
    WiFiSetterPort* setter = ports_.setter;
    offMain([setter] { setter->stopForExit(); }, [this] { applicationWillTerminate(); });
}

void QVWirelessWizController::applicationWillTerminate() {
    if (ports_.application != nullptr) ports_.application->terminate(mQVExitStatus);
}

void QVWirelessWizController::offMain(std::function<void()> work, std::function<void()> then) {
    joinWorker();
    busy_ = true;
    std::weak_ptr<QVWirelessWizController*> weak = self_;
    RunLoop* loop = &mainLoop_;
    worker_ = std::thread([work = std::move(work), then = std::move(then), weak, loop]() mutable {
        work();
        loop->post([weak, then = std::move(then)] {
            auto self = weak.lock();
            if (!self || *self == nullptr) return;
            (*self)->busy_ = false;
            then();
        });
    });
}

void QVWirelessWizController::joinWorker() {
    if (worker_.joinable()) worker_.join();
}

}  // namespace qv::airwizard
