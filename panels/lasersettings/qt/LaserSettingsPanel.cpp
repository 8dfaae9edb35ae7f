#include "LaserSettingsPanel.h"

#include "LaserStrings.h"
#include "ui_LaserSettingsPDE.h"

#include "qv/Process.h"

#include <QSignalBlocker>

namespace qv::laser {
namespace {

// A help book is a folder of pages; the anchor names a place on its first.
void OpenHelp(const std::filesystem::path& book, const std::string&, const std::string& anchor) {
    Process::openURL("file://" + (book / "index.html").string() + "#" + anchor);
}

}  // namespace

std::shared_ptr<LaserSettingsPanel> LaserSettingsPanel::create(std::shared_ptr<pde::PDEPluginCallback> host,
                                                               std::shared_ptr<const Bundle> bundle,
                                                               Services services) {
    auto panel = std::make_shared<LaserSettingsPanel>(Private{});
    panel->alerts_ = std::make_unique<QtAlerts>();
    if (services.alerts == nullptr) services.alerts = panel->alerts_.get();
    if (!services.openHelp) services.openHelp = OpenHelp;
    panel->logic_ = QVLaserPrintSettingPDE::initWithCallback(std::move(host), std::move(bundle), std::move(services));
    if (!panel->logic_) return nullptr;
    panel->logic_->onEffectChanged = [p = panel.get()](const std::string& key) { p->effectChanged(key); };
    return panel;
}

LaserSettingsPanel::LaserSettingsPanel(Private) {}

LaserSettingsPanel::~LaserSettingsPanel() {
    viewGone();
    delete view_.data();
}

void LaserSettingsPanel::viewGone() {
    if (logic_) logic_->setControls(nullptr);
    handles_.clear();
    arrayController_.reset();
    window_.reset();
}

QWidget* LaserSettingsPanel::panelView() noexcept {
    if (view_) return view_;
    auto* view = new QWidget;
    ui_ = std::make_unique<Ui::LaserSettingsPDE>();
    ui_->setupUi(view);
    view_ = view;
    alerts_->setAnchor(view);
    window_ = std::make_unique<QtPanelWindow>(view);

    auto keep = [this](auto handle) {
        auto* raw = handle.get();
        handles_.push_back(std::move(handle));
        return raw;
    };
    auto request = [this](Control* c) { logic_->requestNewOutputBin(c); };
    auto popup = [&](QComboBox* box) {
        QtPopUp* h = keep(std::make_unique<QtPopUp>(box));
        QObject::connect(box, &QComboBox::activated, view, [request, h] { request(h); });
        return h;
    };
    auto check = [&](QCheckBox* box) {
        QtCheckBox* h = keep(std::make_unique<QtCheckBox>(box));
        QObject::connect(box, &QCheckBox::clicked, view, [request, h] { request(h); });
        return h;
    };
    auto matrix = [&](QWidget* container) {
        QtMatrix* h = keep(std::make_unique<QtMatrix>(container, nullptr));
        h->setOnClick([request, h] { request(h); });
        return h;
    };
    auto label = [&](QLabel* l) { return keep(std::make_unique<QtLabel>(l)); };

    Controls& c = controls_;
    c.mediaTypePopup = popup(ui_->mediaTypePopup);
    c.resolutionPopup = popup(ui_->resolutionPopup);
    c.monoColorPopup = popup(ui_->monoColorPopup);
    c.paperFeedPopup = popup(ui_->paperFeedPopup);
    c.outputTrayPopup = popup(ui_->outputTrayPopup);
    c.standardTrayButton = check(ui_->standardTrayButton);
    c.tonerSaveButton = check(ui_->tonerSaveButton);
    c.halfTonePopup = popup(ui_->halfTonePopup);
    c.improveMatrix = matrix(ui_->improveMatrix);
    c.reducePaperButton = check(ui_->reducePaperButton);
    c.improveTonerfixButton = check(ui_->improveTonerfixButton);
    c.reduceGhostButton = check(ui_->reduceGhostButton);
    c.humiditySlider = keep(std::make_unique<QtSlider>(ui_->humiditySlider));
    c.humidityField = label(ui_->humidityField);
    c.humidityTitle = label(ui_->humidityTitle);
    c.humidityLow = label(ui_->humidityLow);
    c.humidityMiddle = label(ui_->humidityMiddle);
    c.humidityHigh = label(ui_->humidityHigh);
    c.densityCheckBox = check(ui_->densityCheckBox);
    c.densityField = label(ui_->densityField);
    c.densitySlider = keep(std::make_unique<QtSlider>(ui_->densitySlider));
    c.sleepTimeField = keep(std::make_unique<QtTextField>(ui_->sleepTimeField));
    c.sleepTimeStepper = keep(std::make_unique<QtStepper>(ui_->sleepTimeStepper));
    c.sleepTimeMatrix = matrix(ui_->sleepTimeMatrix);
    c.quietModeMatrix = matrix(ui_->quietModeMatrix);
    c.skipBlankButton = check(ui_->skipBlankButton);
    c.mediaTypeLabel = label(ui_->mediaTypeLabel);
    c.resolutionLabel = label(ui_->resolutionLabel);
    c.monoColorLabel = label(ui_->monoColorLabel);
    c.paperFeedLabel = label(ui_->paperFeedLabel);
    c.outputTrayLabel = label(ui_->outputTrayLabel);
    c.optionLabel = label(ui_->optionLabel);
    c.halfToneLabel = label(ui_->halfToneLabel);
    c.densityLabel = label(ui_->densityLabel);
    c.improveLabel = label(ui_->improveLabel);
    c.sleepTimePrefixLabel = label(ui_->sleepTimePrefixLabel);
    c.sleepTimeSuffixLabel = label(ui_->sleepTimeSuffixLabel);
    c.optionButton = keep(std::make_unique<QtCheckBox>(ui_->optionButton));
    c.advancedTabView = keep(std::make_unique<QtControl<Control>>(ui_->advancedTabView));
    c.advancedTableView = keep(std::make_unique<QtTable>(ui_->advancedTableView));
    arrayController_ = std::make_unique<QtArrayController>(ui_->advancedTableView);
    c.arrayController = arrayController_.get();
    c.window = window_.get();
    // The selected row shows its page of the advanced part.
    QObject::connect(ui_->advancedTableView, &QTableWidget::currentCellChanged, view, [this] {
        std::string id = arrayController_->selectedId();
        if (auto* page = ui_->advancedTabView->findChild<QWidget*>(QString::fromStdString("page_" + id))) {
            ui_->advancedTabView->setCurrentWidget(page);
        }
    });
    logic_->setControls(&c);

    // Sliders are bound to the effect content, then ask like any control.
    auto bindSlider = [&](QSlider* slider, Control* handle, const char* key) {
        QObject::connect(slider, &QSlider::valueChanged, view, [this, handle, key](int value) {
            logic_->setEffect(key, value);
            logic_->requestNewOutputBin(handle);
        });
    };
    bindSlider(ui_->densitySlider, c.densitySlider, densityParamKey());
    bindSlider(ui_->humiditySlider, c.humiditySlider, humidityParamKey());
    QObject::connect(ui_->sleepTimeStepper, &QSpinBox::valueChanged, view,
                     [this] { logic_->requestNewOutputBin(controls_.sleepTimeStepper); });
    QObject::connect(ui_->sleepTimeField, &QLineEdit::textEdited, view, [this] { logic_->controlTextDidChange(); });
    QObject::connect(ui_->sleepTimeField, &QLineEdit::editingFinished, view, [this] {
        if (!logic_->textShouldEndEditing(ui_->sleepTimeField->text().toStdString())) ui_->sleepTimeField->setFocus();
    });
    QObject::connect(ui_->optionButton, &QCheckBox::toggled, view, [this](bool open) {
        logic_->setEffect(logic_->optionName(), open);
        logic_->toggleShowOption(controls_.optionButton);
    });
    ui_->advancedTabView->setVisible(false);
    ui_->advancedTableView->setVisible(false);
    // The dialog may delete the view with its window: the logic lets go of it.
    QObject::connect(view, &QObject::destroyed, [this] { viewGone(); });
    return view;
}

void LaserSettingsPanel::effectChanged(const std::string& key) {
    if (!ui_ || !view_) return;
    const Value* v = logic_->effect(key);
    if (v == nullptr) return;
    auto showNumber = [&](QSlider* slider, QLabel* field) {
        QSignalBlocker block(slider);
        slider->setValue(static_cast<int>(integerValue(*v)));
        field->setText(QString::number(integerValue(*v)));
    };
    if (key == densityParamKey()) showNumber(ui_->densitySlider, ui_->densityField);
    if (key == humidityParamKey()) showNumber(ui_->humiditySlider, ui_->humidityField);
    if (key == logic_->optionName()) {
        QSignalBlocker block(ui_->optionButton);
        ui_->optionButton->setChecked(v->asBool());
        ui_->advancedTabView->setVisible(v->asBool());
        ui_->advancedTableView->setVisible(v->asBool());
    }
}

std::string LaserSettingsPanel::panelName() noexcept { return logic_->panelName(); }
std::string LaserSettingsPanel::panelKind() noexcept { return logic_->panelKind(); }
std::vector<std::string> LaserSettingsPanel::supportedPPDOptionKeys() noexcept {
    return logic_->supportedPPDOptionKeys();
}
void LaserSettingsPanel::PPDOptionKeyValueDidChange(const std::string& key, const std::string& choice) noexcept {
    logic_->PPDOptionKeyValueDidChange(key, choice);
}
void LaserSettingsPanel::willShow() noexcept {
    if (ui_) {
        // The sliders span the ranges the PPD gives.
        QSignalBlocker d(ui_->densitySlider), h(ui_->humiditySlider);
        ui_->densitySlider->setRange(static_cast<int>(logic_->densityMin()), static_cast<int>(logic_->densityMax()));
        ui_->humiditySlider->setRange(static_cast<int>(logic_->humidityMin()), static_cast<int>(logic_->humidityMax()));
    }
    logic_->willShow();
    for (const char* key : {densityParamKey(), humidityParamKey()}) effectChanged(key);
    if (ui_) {
        // The improve-output rows start level with their label, which the
        // panel moves down for the older check-box options.
        QRect column = ui_->improveColumn->geometry();
        int top = ui_->improveLabel->y();
        ui_->improveColumn->setGeometry(column.x(), top, column.width(), column.bottom() + 1 - top);
    }
}
bool LaserSettingsPanel::shouldHide() noexcept { return logic_->shouldHide(); }
bool LaserSettingsPanel::shouldPrint() noexcept { return logic_->shouldPrint(); }
bool LaserSettingsPanel::restoreValuesAndReturnError(std::string*) noexcept {
    return logic_->restoreValuesAndReturnError();
}
bool LaserSettingsPanel::saveValuesAndReturnError(std::string*) noexcept { return logic_->saveValuesAndReturnError(); }
Value LaserSettingsPanel::summaryInfo() noexcept { return logic_->summaryInfo(); }
bool LaserSettingsPanel::shouldShowHelp() noexcept { return logic_->shouldShowHelp(); }
void LaserSettingsPanel::hostDidPostNotification(const std::string& name) noexcept {
    // Only the notices the logic observes are passed on.
    if (name == kPaperDidChangeNotification) NotificationCenter::defaultCenter().post(name);
}

}  // namespace qv::laser
