#include "ExtraAccessoryView.h"

#include <QPainter>

namespace qv::laser {

void ExtraAccessoryView::setImage(const QImage& image) {
    alertImage_ = image;
    update();
}

void ExtraAccessoryView::paintEvent(QPaintEvent* event) {
    if (!alertImage_.isNull()) {
        QPainter painter(this);
        // Copied as it is, fully opaque, over the whole view.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.setOpacity(1.0);
        painter.drawImage(QRect(QPoint(0, 0), size()), alertImage_, alertImage_.rect());
    }
    QWidget::paintEvent(event);
}

}  // namespace qv::laser
