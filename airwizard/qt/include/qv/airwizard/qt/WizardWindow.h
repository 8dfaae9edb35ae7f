#pragma once
// The wizard's windows in Qt: the main window with its title, page area and
// six buttons, one page per window code, the auxiliary windows (details,
// progress sheet, the two exit dialogs), the help window and the stepper.
// Thin: it shows what the window controller says and reports clicks to it.

#include "qv/airwizard/QVWindowController.h"
#include "qv/airwizard/WizardPorts.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QDialog;
class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace qv::airwizard::qt {

class WizardWindow final : public QVWizardView {
public:
    WizardWindow();
    ~WizardWindow() override;
    WizardWindow(const WizardWindow&) = delete;
    WizardWindow& operator=(const WizardWindow&) = delete;

    // Where clicks go; set before the window is shown.
    void setController(QVWindowController* controller) { controller_ = controller; }
    // Closing the main window by its title bar.
    void setUserCloseHandler(std::function<void()> handler);
    // Called after the window a user now looks at changed: its name
    // ("SW_USB", "WA4000", ...) and its top-level window.
    void setShownHandler(std::function<void(const std::string& name, QWidget* window)> handler) {
        shown_ = std::move(handler);
    }

    void setLocalizedMessages(const WindowTexts& texts) override;
    void showPage(int code) override;
    void setTitle(const std::string& text) override;
    void setButtons(const WizardButtons& buttons) override;
    void setPageState(int code, std::optional<int> row, bool boxTicked) override;
    void setNetworkName(const std::string& name) override;
    void showMainWindow() override;
    void orderOutMainWindow() override;
    void closeMainWindow() override;
    void hideAllWindows() override;
    void showAuxWindow(int code) override;
    void beginModal(int code) override;
    void endModal() override;
    void beginProgressSheet() override;
    void endProgressSheet() override;
    void closeHelpWindow() override;
    void showStepper(const std::string& label) override;
    void setStepperLabel(const std::string& label) override;
    void setFinishBelowNext(bool below) override;

    // For the window tests and the scripted runs.
    QWidget* mainWindow() const;
    QWidget* page(int code) const;
    QDialog* auxWindow(int code) const;
    QWidget* stepperWindow() const;
    QPushButton* button(WizardButton which) const;
    QAbstractButton* rowButton(int code, int row) const;
    QCheckBox* confirmBox(int code) const;
    QLabel* pictureLabel(int code) const;
    QLabel* networkNameLabel() const;
    // Exit and Resume of the exit dialog now up, OK of the details window.
    QPushButton* exitButton() const;
    QPushButton* resumeButton() const;
    QPushButton* infoOKButton() const;
    QPushButton* stepperButton(bool next) const;
    int shownCode() const { return shownCode_; }
    // The window a user looks at now: a modal window or the sheet, else the
    // main window (null when none is shown).
    QWidget* frontWindow() const;

private:
    struct Private;
    void announce(const std::string& name, QWidget* window);
    std::unique_ptr<Private> d_;
    QVWindowController* controller_ = nullptr;
    std::function<void(const std::string&, QWidget*)> shown_;
    int shownCode_ = 0;
    int modalCode_ = 0;
};

}  // namespace qv::airwizard::qt
