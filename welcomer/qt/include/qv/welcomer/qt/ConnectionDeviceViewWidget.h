#pragma once
// The connection picture page's widgets (interface file "ConnectionDeviceView").

#include "qv/welcomer/ConnectionDeviceView.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ConnectionDeviceView;
}

namespace qv::welcomer::qt {

class ConnectionDeviceViewWidget : public QWidget, public ConnectionDeviceViewPort {
public:
    explicit ConnectionDeviceViewWidget(QWidget* parent = nullptr);
    ~ConnectionDeviceViewWidget() override;

    ConnectionDeviceView& model() { return model_; }

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setPicture(const std::string& path) override;

    bool hasPicture() const;

private:
    std::unique_ptr<Ui::ConnectionDeviceView> ui_;
    ConnectionDeviceView model_{*this};
};

}  // namespace qv::welcomer::qt
