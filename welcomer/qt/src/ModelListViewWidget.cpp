#include "qv/welcomer/qt/ModelListViewWidget.h"

#include "PlainText.h"
#include "ui_ModelListView.h"

#include <QSignalBlocker>

namespace qv::welcomer::qt {

ModelListViewWidget::ModelListViewWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ModelListView>()) {
    ui_->setupUi(this);
    connect(ui_->modelListView, &QListWidget::currentRowChanged, this, [this](int row) {
        model_.rowSelected(row < 0 ? std::nullopt : std::optional<std::size_t>(static_cast<std::size_t>(row)));
    });
    model_.awakeFromNib();
}

ModelListViewWidget::~ModelListViewWidget() = default;

void ModelListViewWidget::setTitle(const std::string& text) { setPlainText(ui_->modelListTitle, text); }

void ModelListViewWidget::setDescription(const std::string& text) {
    setPlainText(ui_->modelListDescriptionTextField, text);
}

void ModelListViewWidget::setRows(const std::vector<std::string>& models) {
    QSignalBlocker quiet(ui_->modelListView);
    ui_->modelListView->clear();
    // Item texts are never read as markup.
    for (const std::string& model : models) ui_->modelListView->addItem(fromUtf8(model));
}

void ModelListViewWidget::selectRow(std::optional<std::size_t> row) {
    QSignalBlocker quiet(ui_->modelListView);
    if (row) {
        ui_->modelListView->setCurrentRow(static_cast<int>(*row));
    } else {
        ui_->modelListView->setCurrentRow(-1);
        ui_->modelListView->clearSelection();
    }
}

}  // namespace qv::welcomer::qt
