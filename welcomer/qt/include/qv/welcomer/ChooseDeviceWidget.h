#pragma once
// The device list page's widgets (interface file "ChooseDeviceView"): it
// shows what its page model says and hands clicks and selections back.

#include <QWidget>

#include <memory>

namespace Ui {
class ChooseDeviceView;
}

namespace qv::welcomer {

class ChooseDeviceView;

class ChooseDeviceWidget : public QWidget {
public:
    // `page` must outlive the widget; the widget becomes its change handler.
    explicit ChooseDeviceWidget(ChooseDeviceView& page, QWidget* parent = nullptr);
    ~ChooseDeviceWidget() override;

    // Shows the page's current state.
    void refresh();

private:
    void selectionChanged();

    ChooseDeviceView& page_;
    std::unique_ptr<Ui::ChooseDeviceView> ui_;
    bool updating_ = false;
};

}  // namespace qv::welcomer
