#pragma once
// The model list page: one row per model the media serves, sorted by name.

#include "qv/Value.h"
#include "qv/welcomer/LauncherPage.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::welcomer {

class ModelListViewPort {
public:
    virtual ~ModelListViewPort() = default;
    virtual void setTitle(const std::string& text) = 0;
    virtual void setDescription(const std::string& text) = 0;
    virtual void setRows(const std::vector<std::string>& models) = 0;
    virtual void selectRow(std::optional<std::size_t> row) = 0;
};

class ModelListView : public LauncherPage {
public:
    explicit ModelListView(ModelListViewPort& view) : view_(view) {}

    std::string_view pageName() const override { return "ModelListView"; }

    // Texts, the media's models, the first row selected.
    void awakeFromNib();
    // Adds a row {"model": name} for each of the launcher CD summary's
    // "contained models" and sorts the rows.
    void addModelToList();
    // The "model" of the selected row, none without a selection.
    std::optional<std::string> choosedModelName() const;
    // Selects the row of that model; false when no row has it.
    bool setChoosedModel(std::string_view name);
    void sendLog() override {}

    // The user's choice in the view.
    void rowSelected(std::optional<std::size_t> row);

    const std::vector<Value>& rows() const { return rows_; }
    std::optional<std::size_t> selectedRow() const { return selected_; }

private:
    void showRows();

    ModelListViewPort& view_;
    std::vector<Value> rows_;
    std::optional<std::size_t> selected_;
};

}  // namespace qv::welcomer
