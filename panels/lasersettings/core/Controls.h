#pragma once
// What the laser settings panel's logic sees of its view, its window and the
// dialog's alerts: small handles that the Qt adapter or a test fake
// implements. The logic never holds a widget.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::laser {

class Control {
public:
    virtual ~Control() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
    virtual void setHidden(bool hidden) = 0;
    // Moves the control by `points`, up when positive.
    virtual void moveUp(double points) = 0;
};

// A column of radio cells, each carrying a choice keyword.
class MatrixControl : public Control {
public:
    virtual int rowCount() const = 0;
    virtual void addRow() = 0;
    virtual void removeLastRow() = 0;
    virtual void setRow(int row, const std::string& title, const std::string& object) = 0;
    virtual std::optional<std::string> selectedObject() const = 0;
    // False when no cell carries `object`; the selection then stays.
    virtual bool selectObject(const std::string& object) = 0;
};

class PopUpControl : public Control {
public:
    virtual int tag() const = 0;
    virtual void removeAllItems() = 0;
    // Items are always enabled; `image` is shown beside the title.
    virtual void addItem(const std::string& title, const std::string& object,
                         const std::optional<std::filesystem::path>& image) = 0;
    virtual void removeItem(const std::string& object) = 0;
    virtual std::optional<std::string> selectedObject() const = 0;
    virtual bool selectObject(const std::string& object) = 0;
    virtual void setItemEnabled(const std::string& object, bool enabled) = 0;
    virtual bool isSelectedItemEnabled() const = 0;
};

class CheckBoxControl : public Control {
public:
    enum class State { Off, On, Mixed };
    virtual void setTitle(const std::string& title) = 0;
    virtual State state() const = 0;
    virtual void setOn(bool on) = 0;
};

// An editable one-line field (the sleep minutes).
class TextFieldControl : public Control {
public:
    virtual std::string text() const = 0;
    virtual void setText(const std::string& text) = 0;
};

class StepperControl : public Control {
public:
    virtual long long value() const = 0;
    virtual void setValue(long long value) = 0;
    virtual void setRange(long long minimum, long long maximum) = 0;
};

// Its value lives in the panel's effect content, under the key it is bound to.
class SliderControl : public Control {
public:
    virtual void setRange(long long minimum, long long maximum, int tickMarks) = 0;
};

// The advanced list's rows ({"label", "id"}), shown by a table.
class AdvancedList {
public:
    virtual ~AdvancedList() = default;
    virtual void setSelectsInsertedObjects(bool selects) = 0;
    virtual void addObject(const std::string& label, const std::string& id) = 0;
    virtual void setSelectionIndex(int index) = 0;
};

// A scroll view holding a table whose last column shows the rows' labels.
class TableControl : public Control {
public:
    // `text` measured with the font of the last column's cells.
    virtual double textWidth(const std::string& text) const = 0;
    virtual double tableWidth() const = 0;
    virtual void setLastColumnWidth(double width) = 0;
    virtual void setAutohidesScrollers(bool autohides) = 0;
};

// A text field used as a label, or a box whose title labels its contents.
// Texts are shown as plain text; a label whose text is not enabled shows it
// in the disabled control text colour.
class LabelControl : public Control {
public:
    virtual bool isBox() const = 0;
    virtual void setText(const std::string& text) = 0;
    virtual void setTextEnabled(bool enabled) = 0;
};

class ImageControl : public Control {
public:
    virtual std::string imageName() const = 0;
    // No path: the image stays but takes the name.
    virtual void setImage(const std::optional<std::filesystem::path>& path, const std::string& name) = 0;
};

// The panel's view and the window around it.
class PanelWindow {
public:
    virtual ~PanelWindow() = default;
    virtual void setViewSize(double width, double height) = 0;
    virtual double viewWidth() const = 0;
    virtual double viewHeight() const = 0;
    // The dialog's key window; none when there is no key window.
    virtual std::optional<double> keyWindowWidth() const = 0;
    // The key window takes this width and redraws.
    virtual void setKeyWindowWidth(double width) = 0;
    // `handler` once, at the view's next tracking-area update; none stops.
    virtual void onNextTrackingAreaUpdate(std::function<void()> handler) = 0;
    // `handler` when the current key window is about to close; none stops.
    virtual void onKeyWindowWillClose(std::function<void()> handler) = 0;
};

// Modal alerts on the dialog's thread; texts are shown as plain text.
class Alerts {
public:
    virtual ~Alerts() = default;
    // Standard alert: title, message and one button.
    virtual void standardAlert(const std::string& title, const std::string& message, const std::string& button) = 0;

    // An informational alert with an image beside its texts.
    struct Request {
        std::string message, informativeText;
        std::optional<std::filesystem::path> image;  // none: no image shown
        std::string imageName;
        std::vector<std::string> buttons;  // the first is the default
        bool showsSuppressionButton = false;
    };
    struct Answer {
        int button = 0;  // index into the request's buttons
        bool suppressed = false;
    };
    virtual Answer runAlert(const Request& request) = 0;
};

// A window run modally on the dialog's thread (the envelope instructions).
class ModalWindow {
public:
    virtual ~ModalWindow() = default;
    virtual int runModal() = 0;
    virtual void stopModal(int code) = 0;
    virtual void orderOut() = 0;
};

// The panel's outlets; any may be missing, and a missing one is skipped.
struct Controls {
    PopUpControl *mediaTypePopup = nullptr, *resolutionPopup = nullptr, *monoColorPopup = nullptr,
                 *paperFeedPopup = nullptr, *outputTrayPopup = nullptr;
    CheckBoxControl *standardTrayButton = nullptr, *tonerSaveButton = nullptr;
    PopUpControl* halfTonePopup = nullptr;
    MatrixControl* improveMatrix = nullptr;
    CheckBoxControl *reducePaperButton = nullptr, *improveTonerfixButton = nullptr, *reduceGhostButton = nullptr;
    SliderControl* humiditySlider = nullptr;
    LabelControl *humidityField = nullptr, *humidityTitle = nullptr, *humidityLow = nullptr, *humidityMiddle = nullptr,
                 *humidityHigh = nullptr;
    CheckBoxControl* densityCheckBox = nullptr;
    LabelControl* densityField = nullptr;
    SliderControl* densitySlider = nullptr;
    TextFieldControl* sleepTimeField = nullptr;
    StepperControl* sleepTimeStepper = nullptr;
    MatrixControl *sleepTimeMatrix = nullptr, *quietModeMatrix = nullptr;
    CheckBoxControl* skipBlankButton = nullptr;
    LabelControl *mediaTypeLabel = nullptr, *resolutionLabel = nullptr, *monoColorLabel = nullptr,
                 *paperFeedLabel = nullptr, *outputTrayLabel = nullptr, *optionLabel = nullptr;
    LabelControl *halfToneLabel = nullptr, *densityLabel = nullptr, *improveLabel = nullptr,
                 *sleepTimePrefixLabel = nullptr, *sleepTimeSuffixLabel = nullptr;
    CheckBoxControl* optionButton = nullptr;  // the advanced part's disclosure
    Control* advancedTabView = nullptr;
    TableControl* advancedTableView = nullptr;
    AdvancedList* arrayController = nullptr;
    PanelWindow* window = nullptr;
};

}  // namespace qv::laser
