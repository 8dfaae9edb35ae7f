#include "qv/onboarder/SupportStepPage.h"

#include "ui_LauncherView.h"
#include "ui_SupportStepView.h"

#include <QEnterEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::onboarder::qt {

namespace {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void setPlain(QLabel* label, const std::string& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(fromUtf8(text));
}

// Hidden controls keep their place, so the rows do not move.
void keepPlace(QWidget* w) {
    QSizePolicy p = w->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    w->setSizePolicy(p);
}

const QColor kStroke(166, 177, 192);

}  // namespace

// ---- one row

LauncherView::LauncherView(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::LauncherView>()) {
    ui_->setupUi(this);
    setAttribute(Qt::WA_Hover, true);
    const int side = style()->pixelMetric(QStyle::PM_SmallIconSize);
    ui_->actionImageView_->setPixmap(style()->standardIcon(QStyle::SP_ArrowRight).pixmap(side, side));
    keepPlace(ui_->actionImageView_);
    ui_->actionImageView_->hide();
    ui_->titleTextField_->clear();
}

LauncherView::~LauncherView() = default;

void LauncherView::setIcon(const std::string& path) {
    QPixmap icon;
    if (!path.empty() && icon.load(fromUtf8(path)))
        ui_->iconImageView_->setPixmap(icon.scaled(40, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        ui_->iconImageView_->clear();
}

void LauncherView::setLanucherTitle(const std::string& title) { setPlain(ui_->titleTextField_, title); }

void LauncherView::setMouseOverViewHidden(bool hidden) {
    over_ = !hidden;
    ui_->actionImageView_->setVisible(over_);
    update();
}

void LauncherView::setMouseDownViewHidden(bool hidden) {
    down_ = !hidden;
    update();
}

void LauncherView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath path;
    // Inset by one so the 1-point line lies inside the row.
    path.addRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    if (over_ || down_) {
        // Light at the top, darker towards the bottom; darker still pressed.
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, down_ ? QColor(125, 125, 125) : QColor(236, 236, 236));
        p.fillPath(path, g);
    }
    p.setPen(QPen(kStroke, 1));
    p.drawPath(path);
}

void LauncherView::enterEvent(QEnterEvent*) {
    setMouseOverViewHidden(false);
    if (onEntered) onEntered(tag_);
}

void LauncherView::leaveEvent(QEvent*) {
    setMouseOverViewHidden(true);
    if (onExited) onExited(tag_);
    // A press that left the row is no click.
    setMouseDownViewHidden(true);
    mouseDowned_ = false;
}

void LauncherView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setMouseDownViewHidden(false);
    mouseDowned_ = true;
}

void LauncherView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    const bool click = mouseDowned_ && rect().contains(event->position().toPoint());
    setMouseDownViewHidden(true);
    mouseDowned_ = false;
    // The click may open a browser; this row stays as it is meanwhile.
    if (click && onClicked) onClicked(tag_);
}

// ---- the page

SupportStepPage::SupportStepPage(QWidget* page, const PageContent& content)
    : QObject(page), model_(content.support), page_(page) {
    Ui::SupportStepView ui;
    ui.setupUi(page);
    setPlain(ui.supportTitleTextField, model_ ? model_->title() : std::string());
    document_ = ui.documentView;
    rowsLayout_ = ui.rowsLayout;
    description_ = ui.descriptionTextField_;
    progressText_ = ui.progressTxtField;
    progress_ = ui.progress;
    // No background and no border of their own: the window's white shows.
    ui.buttonView->viewport()->setAutoFillBackground(false);
    document_->setAutoFillBackground(false);
    keepPlace(description_);
    keepPlace(progress_);
    keepPlace(progressText_);
    setPlain(progressText_, content.progressText);
    if (!model_) {
        waitingShown(false);
        showDescription();
        return;
    }
    model_->onChange = [this] { fill(); };
    if (model_->waiting()) {
        waitingShown(true);
        description_->hide();
    } else {
        fill();
    }
}

std::vector<LauncherView*> SupportStepPage::rowsOf(const QWidget* page) {
    std::vector<LauncherView*> found;
    if (!page) return found;
    for (QWidget* w : page->findChildren<QWidget*>())
        if (auto* row = dynamic_cast<LauncherView*>(w)) found.push_back(row);
    std::sort(found.begin(), found.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
    return found;
}

SupportStepPage::~SupportStepPage() {
    if (model_) model_->onChange = nullptr;
}

void SupportStepPage::waitingShown(bool on) {
    progress_->setVisible(on);
    progressText_->setVisible(on);
}

void SupportStepPage::fill() {
    waitingShown(false);
    for (auto* row : rows_) row->deleteLater();
    rows_.clear();
    SupportView& list = model_->supportView();
    int at = 0;
    for (const auto& r : list.rows()) {
        auto* row = new LauncherView(document_);
        row->setObjectName(fromUtf8("row_" + r.tag));
        row->setIcon(r.iconPath);
        row->setLanucherTitle(r.title);
        row->setTag(r.tag);
        row->onEntered = [this, row](const std::string& tag) {
            // The row highlighted at the start lets go once the pointer is
            // on another.
            for (auto* other : rows_)
                if (other != row) other->setMouseOverViewHidden(true);
            model_->supportView().mouseEndterdInListItem(tag);
            showDescription();
        };
        row->onExited = [this](const std::string& tag) {
            model_->supportView().mouseExitedOutListItem(tag);
            showDescription();
        };
        row->onClicked = [this](const std::string& tag) { model_->supportView().mouseClickedInListItem(tag); };
        rowsLayout_->insertWidget(at++, row);
        rows_.push_back(row);
    }
    if (!rows_.empty()) rows_.front()->setMouseOverViewHidden(false);
    showDescription();
}

void SupportStepPage::showDescription() {
    const std::string text = model_ ? model_->supportView().description() : std::string();
    setPlain(description_, text);
    description_->setVisible(!text.empty());
}

}  // namespace qv::onboarder::qt
