#pragma once
// The window's background picture: the part of the image of the view's own
// size, from the image's origin, drawn at the view's origin over what lies
// below, fully opaque. The rest stays the window's own colour.

#include <QImage>
#include <QWidget>

namespace qv::onboarder::qt {

class BackgroundFilterView final : public QWidget {
public:
    explicit BackgroundFilterView(QWidget* parent = nullptr);

    const QImage& bgImage() const { return bgImage_; }
    void setBgImage(const QImage& image);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage bgImage_;
};

}  // namespace qv::onboarder::qt
