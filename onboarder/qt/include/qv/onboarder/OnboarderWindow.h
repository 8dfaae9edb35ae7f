#pragma once
// The setup wizard's window: a page area holding one page loaded from its
// Designer file, and four buttons along the bottom. It shows what the flow
// says and reports clicks; every text is plain text.

#include "qv/onboarder/OnboarderAppDelegate.h"
#include "qv/onboarder/Ports.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QPushButton;
class QTableWidget;
class QLabel;
class QProgressBar;
class QToolButton;
class QResizeEvent;

namespace Ui {
class OnboarderWindow;
}

namespace qv::onboarder::qt {

class OnboarderWindow final : public QWidget, public OnboarderView {
public:
    explicit OnboarderWindow(QWidget* parent = nullptr);
    ~OnboarderWindow() override;

    // The flow the buttons and pages report to; cleared by its owner.
    void setController(OnboarderAppDelegate* controller) { controller_ = controller; }
    // Called when the flow ends the application.
    std::function<void()> onTerminate;
    // Called once a page has replaced the last one.
    std::function<void(Page)> onPageShown;

    void setWindowTitle(const std::string& title) override;
    void showPage(const PageContent& content) override;
    void setButton(Button button, bool visible, const std::string& title) override;
    void setButtonEnabled(Button button, bool enabled) override;
    void progressON(bool on) override;
    void deviceListPopupButtonEnable(bool enabled) override;
    void setDeviceRows(const std::vector<DeviceRow>& rows, int selected) override;
    void showSheet(const std::string& title, const std::string& message, const std::string& button) override;
    void moveAppToFront() override;
    void setPageButtonEnabled(bool enabled) override;
    void setDownloadProgress(bool visible, double percent) override;
    void terminate() override;

    // For tests: the current page widget and the sheet, if one is up.
    QWidget* currentPage() const { return page_; }
    QMessageBox* sheet() const { return sheet_; }
    QPushButton* button(Button b) const;
    QWidget* backgroundView() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPushButton* buttonFor(Button b) const;

    std::unique_ptr<Ui::OnboarderWindow> ui_;
    OnboarderAppDelegate* controller_ = nullptr;
    QWidget* page_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QTableWidget* table_ = nullptr;
    QToolButton* popup_ = nullptr;
    QPushButton* pageButton_ = nullptr;
    QProgressBar* download_ = nullptr;
    QWidget* mBackgroundView = nullptr;
    QPointer<QMessageBox> sheet_;
    bool fillingRows_ = false;
};

}  // namespace qv::onboarder::qt
