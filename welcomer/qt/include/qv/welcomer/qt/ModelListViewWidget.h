#pragma once
// The model list page's widgets (interface file "ModelListView").

#include "qv/welcomer/ModelListView.h"

#include <QWidget>

#include <memory>

namespace Ui {
class ModelListView;
}

namespace qv::welcomer::qt {

class ModelListViewWidget : public QWidget, public ModelListViewPort {
public:
    explicit ModelListViewWidget(QWidget* parent = nullptr);
    ~ModelListViewWidget() override;

    ModelListView& model() { return model_; }

    void setTitle(const std::string& text) override;
    void setDescription(const std::string& text) override;
    void setRows(const std::vector<std::string>& models) override;
    void selectRow(std::optional<std::size_t> row) override;

private:
    std::unique_ptr<Ui::ModelListView> ui_;
    ModelListView model_{*this};
};

}  // namespace qv::welcomer::qt
