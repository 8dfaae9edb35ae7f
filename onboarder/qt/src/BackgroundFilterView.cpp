#include "qv/onboarder/BackgroundFilterView.h"

#include <QPainter>

namespace qv::onboarder::qt {

BackgroundFilterView::BackgroundFilterView(QWidget* parent) : QWidget(parent) {
    // Clicks go through to the controls in front of it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BackgroundFilterView::setBgImage(const QImage& image) {
    bgImage_ = image;
    update();
}

void BackgroundFilterView::paintEvent(QPaintEvent*) {
    if (bgImage_.isNull()) return;
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setOpacity(1.0);
    painter.drawImage(QPoint(0, 0), bgImage_, QRect(QPoint(0, 0), size()));
}

}  // namespace qv::onboarder::qt
