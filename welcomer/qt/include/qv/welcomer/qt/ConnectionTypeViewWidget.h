#pragma once
// The connection-type page's widgets (interface file "ConnectionTypeView"):
// the radio column and its pictures are built for the rows the model gives.

#include "qv/welcomer/ConnectionTypeView.h"

#include <QWidget>

#include <memory>
#include <vector>

class QButtonGroup;
class QLabel;
class QRadioButton;

namespace Ui {
class ConnectionTypeView;
}

namespace qv::welcomer::qt {

class ConnectionTypeViewWidget : public QWidget, public ConnectionTypeViewPort {
public:
    explicit ConnectionTypeViewWidget(QWidget* parent = nullptr);
    ~ConnectionTypeViewWidget() override;

    ConnectionTypeView& model() { return model_; }

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setRows(const std::vector<ConnectionRow>& rows, const ConnectionLayout& layout) override;
    void selectRow(std::size_t row) override;

    const std::vector<QRadioButton*>& radioButtons() const { return radios_; }
    const std::vector<QLabel*>& pictures() const { return pictures_; }

private:
    void clearRows();

    std::unique_ptr<Ui::ConnectionTypeView> ui_;
    QButtonGroup* IFTypeRadioButtonMatrix = nullptr;
    std::vector<QRadioButton*> radios_;
    std::vector<QLabel*> pictures_;
    std::vector<QWidget*> rowWidgets_;
    ConnectionTypeView model_{*this};
};

}  // namespace qv::welcomer::qt
