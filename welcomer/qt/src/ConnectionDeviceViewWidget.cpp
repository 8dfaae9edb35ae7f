#include "qv/welcomer/qt/ConnectionDeviceViewWidget.h"

#include "PlainText.h"
#include "ui_ConnectionDeviceView.h"

#include <QPixmap>

namespace qv::welcomer::qt {

ConnectionDeviceViewWidget::ConnectionDeviceViewWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ConnectionDeviceView>()) {
    ui_->setupUi(this);
    model_.awakeFromNib();
}

ConnectionDeviceViewWidget::~ConnectionDeviceViewWidget() = default;

void ConnectionDeviceViewWidget::setTitle(const std::string& text) { setPlainText(ui_->connectionTitle, text); }

void ConnectionDeviceViewWidget::setDescription(const std::string& text) {
    setPlainText(ui_->connectionDeviceDescriptionTextField, text);
}

void ConnectionDeviceViewWidget::setPicture(const std::string& path) {
    QPixmap pixmap(fromUtf8(path));
    if (pixmap.isNull()) {
        ui_->connectionDeviceImage->clear();
        return;
    }
    // Shrunk to the picture area, never enlarged past the drawing.
    const QSize area = ui_->connectionDeviceImage->minimumSize();
    if (pixmap.width() > area.width() || pixmap.height() > area.height())
        pixmap = pixmap.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    ui_->connectionDeviceImage->setPixmap(pixmap);
}

bool ConnectionDeviceViewWidget::hasPicture() const { return !ui_->connectionDeviceImage->pixmap().isNull(); }

}  // namespace qv::welcomer::qt
