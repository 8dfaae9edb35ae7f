#pragma once
// The wizard window in Qt: it draws the flow's page models, reports clicks
// and typing to the flow, runs the dialogs modally and the conversations on
// a worker thread behind the progress dialog.

#include "qv/cablewise/KTRVWindow.h"

#include <QDialog>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QLabel;
class QStackedWidget;

namespace qv::cablewise::qt {

class KTRVQtWindow final : public QWidget, public KTRVView {
public:
    KTRVQtWindow(KTRVConfig config, KTRVMachinePort* machine);
    ~KTRVQtWindow() override;

    // Places the window (x from "-x", else centred; y likewise), shows the
    // first page, then the window.
    void start(std::optional<double> x = {}, std::optional<double> y = {});

    KTRVWindow& flow() { return *flow_; }
    QWidget* pageWidget(const std::string& code) const;
    QPushButton* windowButton(const std::string& name) const;  // next, back, cancel, help
    // Draws the models again.
    void sync();

    // What the user does, as the widgets and the test script report it.
    void userTyped(const std::string& field, const std::string& text);
    void userClicked(const std::string& name);

    // Called with every dialog once it is up (tests look at it and close it).
    std::function<void(QDialog&, const KTRVDialog&)> onDialogShown;
    // The status the flow ended with.
    std::optional<int> exitStatus() const { return flow_->exitStatus(); }

    // KTRVView
    void showPage(const std::string& code) override;
    int runDialog(const KTRVDialog& dialog) override;
    void runWithProgress(const KTRVDialog& progress, std::function<void()> work) override;
    void showProgressBriefly(const KTRVDialog& progress) override;
    void later(std::function<void()> task) override;
    void openHelp(const std::filesystem::path& file) override;
    void terminate(int status) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildPages();
    void connectPage(const std::string& code, QWidget* page);
    void syncPage(KTRVSubview& page, QWidget* widget);
    void place(QWidget& dialog);
    void after();

    std::unique_ptr<KTRVWindow> flow_;
    QLabel* title_ = nullptr;
    QStackedWidget* area_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* help_ = nullptr;
    std::map<std::string, QWidget*> pages_;
    bool syncing_ = false;
};

// Drives a window from a script of steps (a test hook): one step a line,
// "page CODE", "click NAME", "type NAME TEXT", "row N", "choose NAME N",
// "radio NAME N", "check NAME 0|1", "dialog N", "shot NAME" (a picture of
// the window in $QV_SCREENSHOT_DIR/NAME.png); each waits until it can be
// done. Started when QV_CABLEWISE_SCRIPT names a readable file.
void startScript(KTRVQtWindow& window, const std::string& path);

// One instance per user: true when this one may run. A second start
// asks the first to come to the front and gets false.
bool acquireSingleInstance();

}  // namespace qv::cablewise::qt
