#include "qv/welcomer/ChooseDeviceWidget.h"

#include "qv/welcomer/ChooseDeviceView.h"
#include "ui_ChooseDeviceView.h"

#include <QHeaderView>
#include <QMenu>
#include <QStyle>
#include <QTableWidgetItem>

namespace qv::welcomer {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(q(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

}  // namespace

ChooseDeviceWidget::ChooseDeviceWidget(ChooseDeviceView& page, QWidget* parent)
    : QWidget(parent), page_(page), ui_(std::make_unique<Ui::ChooseDeviceView>()) {
    ui_->setupUi(this);
    auto* header = ui_->deviceListView->horizontalHeader();
    header->setSectionsMovable(false);
    header->setSectionsClickable(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    ui_->deviceListPopupButton->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    ui_->deviceListPopupButton->setMenu(new QMenu(ui_->deviceListPopupButton));
    connect(ui_->deviceListView, &QTableWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    page_.setChangeHandler([this] { refresh(); });
    refresh();
}

ChooseDeviceWidget::~ChooseDeviceWidget() { page_.setChangeHandler({}); }

void ChooseDeviceWidget::refresh() {
    updating_ = true;
    ui_->deviceListTitle->setText(q(page_.titleText()));
    ui_->progressTxtField->setText(q(page_.progressText()));
    ui_->progress->setVisible(page_.progressShown());
    ui_->progressTxtField->setVisible(page_.progressShown());

    QStringList headers;
    for (const auto& t : page_.columnTitles()) headers << q(t);
    while (headers.size() < 3) headers << QString();
    ui_->deviceListView->setHorizontalHeaderLabels(headers);

    const auto& rows = page_.rows();
    ui_->deviceListView->setRowCount(static_cast<int>(rows.size()));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i);
        ui_->deviceListView->setItem(r, 0, cell(rows[i].getString(kRowDevice)));
        ui_->deviceListView->setItem(r, 1, cell(rows[i].getString(kRowInterface)));
        ui_->deviceListView->setItem(r, 2, cell(rows[i].getString(kRowLocation)));
    }
    ui_->deviceListView->clearSelection();
    if (auto s = page_.selectedRow()) ui_->deviceListView->selectRow(static_cast<int>(*s));

    QMenu* menu = ui_->deviceListPopupButton->menu();
    menu->clear();
    for (const auto& item : page_.menuItems()) {
        QAction* a = menu->addAction(q(item.title));
        const auto action = item.action;
        // Queued: the command may replace the rows this menu was built from.
        connect(a, &QAction::triggered, this, [this, action] {
            QMetaObject::invokeMethod(
                this, [this, action] { page_.perform(action); }, Qt::QueuedConnection);
        });
    }
    ui_->deviceListPopupButton->setEnabled(page_.popupEnabled());
    updating_ = false;
}

void ChooseDeviceWidget::selectionChanged() {
    if (updating_) return;
    const auto selected = ui_->deviceListView->selectionModel()->selectedRows();
    page_.selectRow(selected.isEmpty() ? std::nullopt : std::optional<std::size_t>(selected.front().row()));
}

}  // namespace qv::welcomer
