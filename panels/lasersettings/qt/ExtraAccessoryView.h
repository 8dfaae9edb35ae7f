#pragma once
// The view beside an alert's texts that shows the alert's image, scaled to
// the view's size.

#include <QImage>
#include <QWidget>

namespace qv::laser {

class ExtraAccessoryView : public QWidget {
public:
    explicit ExtraAccessoryView(QWidget* parent = nullptr) : QWidget(parent) {}
    void setImage(const QImage& image);
    const QImage& alertImage() const { return alertImage_; }
    QSize sizeHint() const override { return alertImage_.isNull() ? QWidget::sizeHint() : alertImage_.size(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage alertImage_;
};

}  // namespace qv::laser
