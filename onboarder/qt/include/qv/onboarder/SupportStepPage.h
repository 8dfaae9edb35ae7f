#pragma once
// The support page's widgets: the rows one below the other in a scroll
// area, the description of the row under the pointer below them, and a
// spinner while the machine's serial number is asked. They show what the
// page's model says and report the pointer to it; every text is plain text.

#include "qv/onboarder/SupportView.h"

#include <QObject>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace Ui {
class LauncherView;
}

namespace qv::onboarder::qt {

// One row: icon, title, and its looks (an outline always, a light gradient
// while the pointer is over it, a darker one while it is pressed). A click
// is a press and a release of the left button inside the row.
class LauncherView final : public QWidget {
public:
    explicit LauncherView(QWidget* parent = nullptr);
    ~LauncherView() override;

    void setIcon(const std::string& path);
    void setLanucherTitle(const std::string& title);
    const std::string& tag() const { return tag_; }
    void setTag(std::string tag) { tag_ = std::move(tag); }
    void setMouseOverViewHidden(bool hidden);
    void setMouseDownViewHidden(bool hidden);
    bool mouseOverShown() const { return over_; }
    bool mouseDownShown() const { return down_; }

    std::function<void(const std::string&tag)> onEntered, onExited, onClicked;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::unique_ptr<Ui::LauncherView> ui_;
    std::string tag_;
    bool over_ = false;
    bool down_ = false;
    bool mouseDowned_ = false;
};

// Fills a page widget from the support page's Designer file and binds it to
// the page's model; owned by the page widget.
class SupportStepPage final : public QObject {
public:
    SupportStepPage(QWidget* page, const PageContent& content);
    ~SupportStepPage() override;

    const std::vector<LauncherView*>& rows() const { return rows_; }
    // The rows shown inside `page`, top to bottom (these classes carry no
    // meta-object, so QObject's typed search cannot tell them apart).
    static std::vector<LauncherView*> rowsOf(const QWidget* page);
    QLabel* descriptionLabel() const { return description_; }

private:
    void fill();
    void showDescription();
    void waitingShown(bool on);

    std::shared_ptr<SupportStepView> model_;
    QWidget* page_ = nullptr;
    QWidget* document_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    QLabel* description_ = nullptr;
    QLabel* progressText_ = nullptr;
    QProgressBar* progress_ = nullptr;
    std::vector<LauncherView*> rows_;
};

}  // namespace qv::onboarder::qt
