#include "PrintDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qv::pde {

// Holds the panels' views, each at the size its panel gives it: the window
// never stretches or squeezes a view, and the area asks the window for room
// to show the current one whole.
class PanelArea : public QWidget {
public:
    explicit PanelArea(QWidget* parent) : QWidget(parent) { setObjectName("panelArea"); }

    void add(QWidget* view) {
        view->setParent(this);
        view->move(0, 0);
        // A view its panel never sized takes the size its contents ask for.
        if (!view->testAttribute(Qt::WA_Resized)) view->adjustSize();
        view->hide();
    }
    void setCurrent(QWidget* view) {
        for (QObject* child : children()) {
            if (auto* w = qobject_cast<QWidget*>(child); w != nullptr && w != view) w->hide();
        }
        current_ = view;
        if (view != nullptr) view->show();
        updateGeometry();
    }
    // The current view's own size, as it is now.
    QSize sizeHint() const override { return current_ ? current_->size() : QSize(0, 0); }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QPointer<QWidget> current_;
};

PrintDialog::PrintDialog(std::shared_ptr<DialogHost> host, std::vector<std::shared_ptr<PDEPanel>> panels,
                         const QString& printerName, QWidget* parent)
    : QDialog(parent), host_(std::move(host)), panels_(std::move(panels)) {
    setWindowTitle(QStringLiteral("Print"));
    auto* layout = new QVBoxLayout(this);
    auto* printer = new QLabel(printerName, this);
    printer->setTextFormat(Qt::PlainText);
    printer->setObjectName("printerName");
    layout->addWidget(printer);

    // The paper menu: the PPD's page sizes, by keyword.
    paperChooser_ = new QComboBox(this);
    paperChooser_->setObjectName("paperChooser");
    if (ppd_option_t* sizes = ppdFindOption(host_->ppdFile(), "PageSize")) {
        for (int i = 0; i < sizes->num_choices; ++i) {
            paperChooser_->addItem(QString::fromUtf8(sizes->choices[i].text),
                                   QString::fromUtf8(sizes->choices[i].choice));
        }
    }
    showMarkedPaper();
    paperChooser_->setVisible(paperChooser_->count() > 0);
    layout->addWidget(paperChooser_);
    connect(paperChooser_, &QComboBox::activated, this,
            [this](int index) { choosePaper(paperChooser_->itemData(index).toString().toStdString()); });

    chooser_ = new QComboBox(this);
    chooser_->setObjectName("panelChooser");
    area_ = new PanelArea(this);
    for (const auto& panel : panels_) {
        panel->restoreValuesAndReturnError(nullptr);
        chooser_->addItem(QString::fromStdString(panel->panelName()));
        QWidget* view = panel->panelView();
        panelViews_.emplace_back(view);
        if (view != nullptr) area_->add(view);
    }
    chooser_->setVisible(!panels_.empty());
    layout->addWidget(chooser_);
    // Room the user adds to the window goes below the panel.
    layout->addWidget(area_, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* printButton = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::AcceptRole);
    printButton->setObjectName("printButton");
    printButton->setDefault(true);
    buttons->addButton(QDialogButtonBox::Cancel)->setObjectName("cancelButton");
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (print()) accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(chooser_, &QComboBox::activated, this, [this](int index) {
        if (!choosePanel(index)) chooser_->setCurrentIndex(current_);
    });

    // Panels that list a key hear when another marked it.
    host_->onChoiceMarked = [this](const std::string& key, const std::string& choice) {
        for (size_t i = 0; i < panels_.size(); ++i) {
            if (static_cast<int>(i) == current_) continue;
            auto keys = panels_[i]->supportedPPDOptionKeys();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
                panels_[i]->PPDOptionKeyValueDidChange(key, choice);
            }
        }
    };
    // Only the panel's own resizes size the window; the user's are left alone.
    host_->onResize = [this] { fitPanel(); };
    if (!panels_.empty()) current_ = 0;
}

PrintDialog::~PrintDialog() {
    host_->onChoiceMarked = nullptr;
    host_->onResize = nullptr;
    // The panels own their views: take them out before the area deletes them.
    for (const QPointer<QWidget>& view : panelViews_) {
        if (view.isNull()) continue;
        view->hide();
        view->setParent(nullptr);
    }
    panels_.clear();
}

void PrintDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_ || current_ < 0) return;
    shown_ = true;
    area_->setCurrent(panelViews_[current_]);
    panels_[current_]->willShow();
    fitPanel();
}

void PrintDialog::fitPanel() {
    QWidget* view = current_ >= 0 ? panelViews_[current_].data() : nullptr;
    area_->setCurrent(view);
    layout()->activate();
    QSize need = sizeHint();
    // A wider window stays as wide; its height follows the panel, both ways.
    resize(std::max(width(), need.width()), need.height());
}

bool PrintDialog::choosePanel(int index) {
    if (index < 0 || index >= static_cast<int>(panels_.size())) return false;
    if (index == current_) return true;
    if (current_ >= 0 && !panels_[current_]->shouldHide()) return false;
    current_ = index;
    chooser_->setCurrentIndex(index);
    area_->setCurrent(panelViews_[index]);
    panels_[index]->willShow();
    fitPanel();
    return true;
}

void PrintDialog::showMarkedPaper() {
    int at = paperChooser_->findData(QString::fromStdString(host_->pageFormat()->paperName));
    if (at >= 0) paperChooser_->setCurrentIndex(at);
}

bool PrintDialog::choosePaper(const std::string& paper) {
    bool chosen = host_->choosePaper(paper);
    showMarkedPaper();
    if (chosen) {
        for (const auto& panel : panels_) panel->hostDidPostNotification(kPaperDidChangeNotification);
    }
    return chosen;
}

bool PrintDialog::print() {
    for (const auto& panel : panels_) {
        if (!panel->shouldPrint()) return false;
    }
    for (const auto& panel : panels_) panel->saveValuesAndReturnError(nullptr);
    return true;
}

}  // namespace qv::pde
