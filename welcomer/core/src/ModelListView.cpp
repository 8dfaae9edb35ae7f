#include "qv/welcomer/ModelListView.h"

#include "qv/welcomer/LauncherMedia.h"

#include <algorithm>

namespace qv::welcomer {

void ModelListView::awakeFromNib() {
    view_.setTitle(localized("INST_TXT_MODEL"));
    view_.setDescription(localized("INST_TXT_MODEL_DESC"));
    addModelToList();
    rowSelected(rows_.empty() ? std::nullopt : std::optional<std::size_t>(0));
}

void ModelListView::addModelToList() {
    Value cd = QVWLCCD::initWithCDInfo();
    for (const Value& name : cd.getArray("contained models")) {
        if (name.isString()) rows_.push_back(Value::dict({{"model", name.asString()}}));
    }
    // By "model" ascending, as the table's sort compares texts.
    std::stable_sort(rows_.begin(), rows_.end(),
                     [](const Value& a, const Value& b) { return a.getString("model") < b.getString("model"); });
    selected_.reset();
    showRows();
}

void ModelListView::showRows() {
    std::vector<std::string> models;
    models.reserve(rows_.size());
    for (const Value& row : rows_) models.push_back(row.getString("model"));
    view_.setRows(models);
    view_.selectRow(selected_);
}

std::optional<std::string> ModelListView::choosedModelName() const {
    if (!selected_) return std::nullopt;
    return rows_[*selected_].getString("model");
}

bool ModelListView::setChoosedModel(std::string_view name) {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].getString("model") == name) {
            rowSelected(i);
            return true;
        }
    }
    return false;
}

void ModelListView::rowSelected(std::optional<std::size_t> row) {
    if (row && *row >= rows_.size()) row.reset();
    selected_ = row;
    view_.selectRow(selected_);
}

}  // namespace qv::welcomer
