#pragma once
// The launcher's one window (interface file "WelcomerWindow"): a page area
// over a background picture and four buttons. It shows what the flow says
// and hands clicks back; it decides nothing.

#include "qv/welcomer/WelcomerAppDelegate.h"

#include <QWidget>

#include <array>
#include <memory>

class QMessageBox;
class QPushButton;

namespace Ui {
class WelcomerWindow;
}

namespace qv::welcomer::qt {

class WelcomerWindow : public QWidget, public WelcomerViewPort {
public:
    explicit WelcomerWindow(QWidget* parent = nullptr);
    ~WelcomerWindow() override;

    // Buttons and closing go to `flow`; none before it is set.
    void setFlow(WelcomerAppDelegate* flow) { flow_ = flow; }
    // A kept device page (0 wireless, 1 wired): the window owns it from now on.
    void setDevicePageWidget(std::size_t index, QWidget* page);
    // Deletes the device pages' widgets: call it before their page models
    // (which the flow owns) go.
    void dropDevicePages();

    QWidget* currentPage() const { return current_; }
    QPushButton* button(Button b) const { return buttons_[static_cast<int>(b)]; }
    // The sheet on the window, or null.
    QMessageBox* sheet() const { return sheet_; }
    const std::vector<std::string>& appMenuTitles() const { return menuTitles_; }

    void setWindowTitle(const std::string& title) override;
    void setBackGroundView(const std::filesystem::path& image) override;
    void setAppMenuTitles(const std::vector<std::string>& titles) override { menuTitles_ = titles; }
    LogAgreementView& showLogAgreementView() override;
    ModelListView& showModelListView() override;
    ConnectionTypeView& showConnectionTypeView() override;
    ConnectionDeviceView& showConnectionDeviceView() override;
    void showChooseDeviceView(std::size_t index) override;
    void setButton(Button button, const ButtonState& state) override;
    void setCanWindowClose(bool can) override { canClose_ = can; }
    void showSheet(const AlertText& sheet, std::function<void(int)> done) override;
    int runModalAlert(const AlertText& alert) override;
    void closeWindow() override;
    void hideApplication() override;
    void unhideApplication() override;
    void moveAppToFront() override;
    void quit() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void replaceMainView(QWidget* page);

    std::unique_ptr<Ui::WelcomerWindow> ui_;
    WelcomerAppDelegate* flow_ = nullptr;
    std::array<QPushButton*, 4> buttons_{};
    std::array<QWidget*, 2> devicePages_{};
    QWidget* current_ = nullptr;
    QMessageBox* sheet_ = nullptr;
    std::vector<std::string> menuTitles_;
    bool canClose_ = true;
    bool quitting_ = false;
};

}  // namespace qv::welcomer::qt
