#pragma once
// The Qt widgets behind the laser panel's control handles. Texts always go
// in as plain text; a matrix is a column of radio buttons made here.

#include "Controls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <vector>

namespace qv::laser {

// Enablement, visibility and position, shared by every handle.
template <class Base>
class QtControl : public Base {
public:
    explicit QtControl(QWidget* widget) : widget_(widget) {}
    void setEnabled(bool enabled) override {
        if (widget_) widget_->setEnabled(enabled);
    }
    bool isEnabled() const override { return widget_ && widget_->isEnabled(); }
    void setHidden(bool hidden) override {
        if (widget_) widget_->setHidden(hidden);
    }
    void moveUp(double points) override {
        if (widget_) widget_->move(widget_->x(), widget_->y() - static_cast<int>(points));
    }

protected:
    QPointer<QWidget> widget_;
};

class QtMatrix : public QtControl<MatrixControl> {
public:
    // `clicked` runs when the user picks a cell.
    QtMatrix(QWidget* container, std::function<void()> clicked);
    int rowCount() const override;
    void addRow() override;
    void removeLastRow() override;
    void setRow(int row, const std::string& title, const std::string& object) override;
    std::optional<std::string> selectedObject() const override;
    bool selectObject(const std::string& object) override;
    void setOnClick(std::function<void()> clicked) { clicked_ = std::move(clicked); }

private:
    QButtonGroup* group_;
    std::vector<QPointer<QRadioButton>> rows_;
    std::function<void()> clicked_;
};

class QtPopUp : public QtControl<PopUpControl> {
public:
    explicit QtPopUp(QComboBox* box) : QtControl(box), box_(box) {}
    int tag() const override;
    void removeAllItems() override;
    void addItem(const std::string& title, const std::string& object,
                 const std::optional<std::filesystem::path>& image) override;
    void removeItem(const std::string& object) override;
    std::optional<std::string> selectedObject() const override;
    bool selectObject(const std::string& object) override;
    void setItemEnabled(const std::string& object, bool enabled) override;
    bool isSelectedItemEnabled() const override;

private:
    QPointer<QComboBox> box_;
};

class QtCheckBox : public QtControl<CheckBoxControl> {
public:
    explicit QtCheckBox(QCheckBox* box) : QtControl(box), box_(box) {}
    void setTitle(const std::string& title) override;
    State state() const override;
    void setOn(bool on) override;

private:
    QPointer<QCheckBox> box_;
};

class QtTextField : public QtControl<TextFieldControl> {
public:
    explicit QtTextField(QLineEdit* edit) : QtControl(edit), edit_(edit) {}
    std::string text() const override;
    void setText(const std::string& text) override;

private:
    QPointer<QLineEdit> edit_;
};

class QtStepper : public QtControl<StepperControl> {
public:
    explicit QtStepper(QSpinBox* box) : QtControl(box), box_(box) {}
    long long value() const override;
    void setValue(long long value) override;
    void setRange(long long minimum, long long maximum) override;

private:
    QPointer<QSpinBox> box_;
};

class QtSlider : public QtControl<SliderControl> {
public:
    explicit QtSlider(QSlider* slider) : QtControl(slider), slider_(slider) {}
    void setRange(long long minimum, long long maximum, int tickMarks) override;

private:
    QPointer<QSlider> slider_;
};

// The advanced list's table: the rows live in the table's items, the id in
// each item's user data.
class QtTable : public QtControl<TableControl> {
public:
    explicit QtTable(QTableWidget* table) : QtControl(table), table_(table) {}
    double textWidth(const std::string& text) const override;
    double tableWidth() const override;
    void setLastColumnWidth(double width) override;
    void setAutohidesScrollers(bool autohides) override;

private:
    QPointer<QTableWidget> table_;
};

class QtArrayController : public AdvancedList {
public:
    explicit QtArrayController(QTableWidget* table) : table_(table) {}
    void setSelectsInsertedObjects(bool selects) override { selects_ = selects; }
    void addObject(const std::string& label, const std::string& id) override;
    void setSelectionIndex(int index) override;
    // The id of the selected row; empty without one.
    std::string selectedId() const;

private:
    QPointer<QTableWidget> table_;
    bool selects_ = true;
};

class QtLabel : public QtControl<LabelControl> {
public:
    explicit QtLabel(QLabel* label);
    explicit QtLabel(QGroupBox* box) : QtControl(box), box_(box) {}
    bool isBox() const override { return box_ != nullptr; }
    void setText(const std::string& text) override;
    void setTextEnabled(bool enabled) override;

private:
    QPointer<QLabel> label_;
    QPointer<QGroupBox> box_;
};

// The panel's view inside the dialog's window.
class QtPanelWindow : public PanelWindow {
public:
    explicit QtPanelWindow(QWidget* view);
    ~QtPanelWindow() override;
    void setViewSize(double width, double height) override;
    double viewWidth() const override;
    double viewHeight() const override;
    std::optional<double> keyWindowWidth() const override;
    void setKeyWindowWidth(double width) override;
    void onNextTrackingAreaUpdate(std::function<void()> handler) override;
    void onKeyWindowWillClose(std::function<void()> handler) override;

    // The view's geometry settled: the pending tracking-area handler runs.
    void trackingAreasUpdated();
    void keyWindowWillClose();

private:
    class Watcher;
    QPointer<QWidget> view_;
    std::function<void()> tracking_, closing_;
    std::unique_ptr<Watcher> watcher_;
};

class ExtraAccessoryView;

class QtAlerts : public Alerts {
public:
    QtAlerts();
    ~QtAlerts() override;
    void setAnchor(QWidget* anchor) { anchor_ = anchor; }
    void standardAlert(const std::string& title, const std::string& message, const std::string& button) override;
    Answer runAlert(const Request& request) override;
    std::unique_ptr<QMessageBox> makeStandardBox(const std::string& title, const std::string& message,
                                                 const std::string& button) const;
    // Kept from one alert to the next; made by the first alert with an image.
    ExtraAccessoryView* accessoryView() const { return accessoryView_.get(); }

private:
    QPointer<QWidget> anchor_;
    std::unique_ptr<ExtraAccessoryView> accessoryView_;
};

}  // namespace qv::laser
