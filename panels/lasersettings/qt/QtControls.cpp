#include "QtControls.h"

#include "ExtraAccessoryView.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLayout>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTimer>

#include <algorithm>
#include <climits>

namespace qv::laser {
namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
constexpr char kObject[] = "representedObject";
}  // namespace

QtMatrix::QtMatrix(QWidget* container, std::function<void()> clicked)
    : QtControl(container), group_(new QButtonGroup(container)), clicked_(std::move(clicked)) {
    group_->setExclusive(true);
    QObject::connect(group_, &QButtonGroup::buttonClicked, container, [this](QAbstractButton*) {
        if (clicked_) clicked_();
    });
}

int QtMatrix::rowCount() const { return static_cast<int>(rows_.size()); }

void QtMatrix::addRow() {
    if (!widget_) return;
    auto* button = new QRadioButton(widget_);
    group_->addButton(button);
    if (widget_->layout()) widget_->layout()->addWidget(button);
    rows_.emplace_back(button);
}

void QtMatrix::removeLastRow() {
    if (rows_.empty()) return;
    if (rows_.back()) {
        group_->removeButton(rows_.back());
        delete rows_.back().data();
    }
    rows_.pop_back();
}

void QtMatrix::setRow(int row, const std::string& title, const std::string& object) {
    if (row < 0 || row >= rowCount() || !rows_[row]) return;
    rows_[row]->setText(Q(title));
    rows_[row]->setProperty(kObject, Q(object));
}

std::optional<std::string> QtMatrix::selectedObject() const {
    QAbstractButton* checked = group_->checkedButton();
    if (checked == nullptr) return std::nullopt;
    return checked->property(kObject).toString().toStdString();
}

bool QtMatrix::selectObject(const std::string& object) {
    for (const auto& row : rows_) {
        if (row && row->property(kObject).toString().toStdString() == object) {
            row->setChecked(true);
            return true;
        }
    }
    return false;
}

int QtPopUp::tag() const { return box_ ? box_->property("tag").toInt() : 0; }

void QtPopUp::removeAllItems() {
    if (!box_) return;
    QSignalBlocker block(box_);
    box_->clear();
}

void QtPopUp::addItem(const std::string& title, const std::string& object,
                      const std::optional<std::filesystem::path>& image) {
    if (!box_) return;
    QSignalBlocker block(box_);
    if (image) {
        box_->addItem(QIcon(Q(image->string())), Q(title), Q(object));
    } else {
        box_->addItem(Q(title), Q(object));
    }
}

void QtPopUp::removeItem(const std::string& object) {
    if (!box_) return;
    int at = box_->findData(Q(object));
    if (at >= 0) box_->removeItem(at);
}

std::optional<std::string> QtPopUp::selectedObject() const {
    if (!box_ || box_->currentIndex() < 0) return std::nullopt;
    return box_->currentData().toString().toStdString();
}

bool QtPopUp::selectObject(const std::string& object) {
    if (!box_) return false;
    int at = box_->findData(Q(object));
    if (at < 0) return false;
    QSignalBlocker block(box_);
    box_->setCurrentIndex(at);
    return true;
}

void QtPopUp::setItemEnabled(const std::string& object, bool enabled) {
    auto* model = box_ ? qobject_cast<QStandardItemModel*>(box_->model()) : nullptr;
    int at = box_ ? box_->findData(Q(object)) : -1;
    if (model != nullptr && at >= 0) model->item(at)->setEnabled(enabled);
}

bool QtPopUp::isSelectedItemEnabled() const {
    auto* model = box_ ? qobject_cast<QStandardItemModel*>(box_->model()) : nullptr;
    if (model == nullptr || box_->currentIndex() < 0) return false;
    return model->item(box_->currentIndex())->isEnabled();
}

void QtCheckBox::setTitle(const std::string& title) {
    if (box_) box_->setText(Q(title));
}
CheckBoxControl::State QtCheckBox::state() const {
    if (!box_) return State::Off;
    switch (box_->checkState()) {
    case Qt::Checked: return State::On;
    case Qt::PartiallyChecked: return State::Mixed;
    default: return State::Off;
    }
}
void QtCheckBox::setOn(bool on) {
    if (box_) box_->setChecked(on);
}

std::string QtTextField::text() const { return edit_ ? edit_->text().toStdString() : std::string(); }
void QtTextField::setText(const std::string& text) {
    if (!edit_) return;
    QString q = Q(text);
    // Rewriting an unchanged text would move the cursor to its end.
    if (edit_->text() != q) edit_->setText(q);
}

long long QtStepper::value() const { return box_ ? box_->value() : 0; }
void QtStepper::setValue(long long value) {
    if (!box_) return;
    QSignalBlocker block(box_);
    box_->setValue(static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX)));
}
void QtStepper::setRange(long long minimum, long long maximum) {
    if (!box_) return;
    QSignalBlocker block(box_);
    box_->setRange(static_cast<int>(std::clamp<long long>(minimum, INT_MIN, INT_MAX)),
                   static_cast<int>(std::clamp<long long>(maximum, INT_MIN, INT_MAX)));
}

void QtSlider::setRange(long long minimum, long long maximum, int tickMarks) {
    if (!slider_) return;
    slider_->setRange(static_cast<int>(std::clamp<long long>(minimum, INT_MIN, INT_MAX)),
                      static_cast<int>(std::clamp<long long>(maximum, INT_MIN, INT_MAX)));
    // One tick per whole value.
    slider_->setTickInterval(tickMarks > 1 ? std::max(1, (slider_->maximum() - slider_->minimum()) / (tickMarks - 1))
                                           : 0);
}

double QtTable::textWidth(const std::string& text) const {
    if (!table_) return 0;
    QFont font = table_->font();
    if (table_->rowCount() > 0 && table_->columnCount() > 0) {
        if (QTableWidgetItem* item = table_->item(0, table_->columnCount() - 1)) font = item->font();
    }
    return QFontMetrics(font).horizontalAdvance(Q(text));
}

double QtTable::tableWidth() const { return table_ ? table_->viewport()->width() : 0; }

void QtTable::setLastColumnWidth(double width) {
    if (!table_ || table_->columnCount() == 0) return;
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->setColumnWidth(table_->columnCount() - 1, static_cast<int>(width));
}

void QtTable::setAutohidesScrollers(bool autohides) {
    if (!table_) return;
    Qt::ScrollBarPolicy policy = autohides ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    table_->setHorizontalScrollBarPolicy(policy);
    table_->setVerticalScrollBarPolicy(policy);
    // Without a wider label the one column fills the table.
    if (autohides) table_->horizontalHeader()->setStretchLastSection(true);
}

void QtArrayController::addObject(const std::string& label, const std::string& id) {
    if (!table_) return;
    int row = table_->rowCount();
    table_->insertRow(row);
    // Items show their text as it is, never as markup.
    auto* item = new QTableWidgetItem(Q(label));
    item->setData(Qt::UserRole, Q(id));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    table_->setItem(row, 0, item);
    if (selects_) table_->selectRow(row);
}

void QtArrayController::setSelectionIndex(int index) {
    if (table_ && index >= 0 && index < table_->rowCount()) {
        table_->setCurrentCell(index, 0);
        table_->selectRow(index);
    }
}

std::string QtArrayController::selectedId() const {
    if (!table_ || table_->currentRow() < 0) return {};
    QTableWidgetItem* item = table_->item(table_->currentRow(), 0);
    return item != nullptr ? item->data(Qt::UserRole).toString().toStdString() : std::string();
}

QtLabel::QtLabel(QLabel* label) : QtControl(label), label_(label) {
    if (label_) label_->setTextFormat(Qt::PlainText);
}
void QtLabel::setText(const std::string& text) {
    if (label_) label_->setText(Q(text));
    if (box_) box_->setTitle(Q(text));
}
void QtLabel::setTextEnabled(bool enabled) {
    if (widget_) widget_->setEnabled(enabled);
}

class QtPanelWindow::Watcher : public QObject {
public:
    explicit Watcher(QtPanelWindow* owner) : owner_(owner) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && owner_->view_ && watched == owner_->view_->window()) {
            owner_->keyWindowWillClose();
        }
        return false;
    }

private:
    QtPanelWindow* owner_;
};

QtPanelWindow::QtPanelWindow(QWidget* view) : view_(view), watcher_(std::make_unique<Watcher>(this)) {}

QtPanelWindow::~QtPanelWindow() {
    if (view_ && view_->window()) view_->window()->removeEventFilter(watcher_.get());
}

void QtPanelWindow::setViewSize(double width, double height) {
    if (view_) view_->resize(static_cast<int>(width), static_cast<int>(height));
}

double QtPanelWindow::viewWidth() const { return view_ ? view_->width() : 0; }
double QtPanelWindow::viewHeight() const { return view_ ? view_->height() : 0; }

std::optional<double> QtPanelWindow::keyWindowWidth() const {
    QWidget* key = QApplication::activeWindow();
    if (key == nullptr) return std::nullopt;
    return key->width();
}

void QtPanelWindow::setKeyWindowWidth(double width) {
    QWidget* key = QApplication::activeWindow();
    if (key == nullptr) return;
    key->resize(static_cast<int>(width), key->height());
    key->update();
}

void QtPanelWindow::onNextTrackingAreaUpdate(std::function<void()> handler) {
    tracking_ = std::move(handler);
    if (!tracking_) return;
    // A view's tracking areas are brought up to date once its new geometry
    // has been laid out, on the event loop's next pass; the view's own resize
    // event comes too early, and the user's resizes are none of the panel's.
    QTimer::singleShot(0, watcher_.get(), [this] { trackingAreasUpdated(); });
}

void QtPanelWindow::onKeyWindowWillClose(std::function<void()> handler) {
    closing_ = std::move(handler);
    if (closing_ && view_ && view_->window() != view_) view_->window()->installEventFilter(watcher_.get());
}

void QtPanelWindow::trackingAreasUpdated() {
    auto handler = std::move(tracking_);
    tracking_ = nullptr;
    if (handler) handler();
}

void QtPanelWindow::keyWindowWillClose() {
    auto handler = std::move(closing_);
    closing_ = nullptr;
    if (handler) handler();
}

std::unique_ptr<QMessageBox> QtAlerts::makeStandardBox(const std::string& title, const std::string& message,
                                                       const std::string& button) const {
    auto box = std::make_unique<QMessageBox>(anchor_ ? anchor_->window() : nullptr);
    box->setIcon(QMessageBox::Warning);
    box->setTextFormat(Qt::PlainText);
    box->setText(Q(title));
    box->setInformativeText(Q(message));
    box->addButton(Q(button), QMessageBox::AcceptRole);
    for (QLabel* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    return box;
}

QtAlerts::QtAlerts() = default;
QtAlerts::~QtAlerts() = default;

Alerts::Answer QtAlerts::runAlert(const Request& request) {
    QMessageBox box(anchor_ ? anchor_->window() : nullptr);
    box.setIcon(QMessageBox::Information);
    box.setTextFormat(Qt::PlainText);
    box.setText(Q(request.message));
    box.setInformativeText(Q(request.informativeText));
    std::vector<QAbstractButton*> buttons;
    for (size_t i = 0; i < request.buttons.size(); ++i) {
        buttons.push_back(
            box.addButton(Q(request.buttons[i]), i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    }
    if (!buttons.empty()) box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    if (request.showsSuppressionButton)
        box.setCheckBox(new QCheckBox(QStringLiteral("Do not show this message again")));
    QImage image;
    if (request.image) image.load(QString::fromStdString(request.image->string()));
    if (!image.isNull()) {
        if (!accessoryView_) accessoryView_ = std::make_unique<ExtraAccessoryView>();
        accessoryView_->setObjectName("accessoryView");
        accessoryView_->setFixedSize(image.size());
        accessoryView_->setImage(image);
        // Below the texts, above the buttons, as an accessory view sits.
        if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
            auto* buttonBox = box.findChild<QDialogButtonBox*>();
            int row = grid->rowCount();
            if (buttonBox != nullptr) grid->removeWidget(buttonBox);
            grid->addWidget(accessoryView_.get(), row, 0, 1, grid->columnCount(), Qt::AlignCenter);
            if (buttonBox != nullptr) grid->addWidget(buttonBox, row + 1, 0, 1, grid->columnCount());
        }
    }
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    box.exec();
    Answer answer;
    auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
    // Closed without a button: the alert's default.
    answer.button = it == buttons.end() ? 0 : static_cast<int>(it - buttons.begin());
    answer.suppressed = box.checkBox() != nullptr && box.checkBox()->isChecked();
    // The view outlives the box: take it out before the box goes.
    if (accessoryView_ && accessoryView_->parent() == &box) {
        box.layout()->removeWidget(accessoryView_.get());
        accessoryView_->setParent(nullptr);
    }
    return answer;
}

void QtAlerts::standardAlert(const std::string& title, const std::string& message, const std::string& button) {
    makeStandardBox(title, message, button)->exec();
}

}  // namespace qv::laser
