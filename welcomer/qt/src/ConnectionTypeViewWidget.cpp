#include "qv/welcomer/qt/ConnectionTypeViewWidget.h"

#include "PlainText.h"
#include "ui_ConnectionTypeView.h"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QRadioButton>
#include <QSignalBlocker>

namespace qv::welcomer::qt {

namespace {

// A click anywhere in the row's cell chooses it, not only on its text.
class CellRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

}  // namespace

ConnectionTypeViewWidget::ConnectionTypeViewWidget(QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::ConnectionTypeView>()) {
    ui_->setupUi(this);
    IFTypeRadioButtonMatrix = new QButtonGroup(this);
    IFTypeRadioButtonMatrix->setExclusive(true);
    connect(IFTypeRadioButtonMatrix, &QButtonGroup::idClicked, this,
            [this](int id) { model_.rowChosen(static_cast<std::size_t>(id)); });
    model_.awakeFromNib();
}

ConnectionTypeViewWidget::~ConnectionTypeViewWidget() = default;

void ConnectionTypeViewWidget::setTitle(const std::string& text) { setPlainText(ui_->connectionTypeTitle, text); }

void ConnectionTypeViewWidget::setDescription(const std::string& text) {
    setPlainText(ui_->connectionDescriptionTextField, text);
}

void ConnectionTypeViewWidget::clearRows() {
    for (QRadioButton* radio : radios_) IFTypeRadioButtonMatrix->removeButton(radio);
    for (QWidget* w : rowWidgets_) delete w;
    radios_.clear();
    pictures_.clear();
    rowWidgets_.clear();
}

void ConnectionTypeViewWidget::setRows(const std::vector<ConnectionRow>& rows, const ConnectionLayout& layout) {
    clearRows();
    auto* box = static_cast<QVBoxLayout*>(ui_->connectionTypeBox->layout());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            auto* separator = new QFrame(ui_->connectionTypeBox);
            separator->setObjectName(QStringLiteral("connectionTypeSeparator%1").arg(i));
            separator->setFrameShape(QFrame::HLine);
            separator->setFrameShadow(QFrame::Sunken);
            box->addWidget(separator);
            rowWidgets_.push_back(separator);
        }
        auto* row = new QWidget(ui_->connectionTypeBox);
        row->setObjectName(QStringLiteral("connectionTypeRow%1").arg(i + 1));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);

        QRadioButton* radio = new CellRadioButton(buttonTitle(rows[i].text), row);
        radio->setObjectName(QStringLiteral("connectionTypeRadio%1").arg(i + 1));
        radio->setFixedSize(layout.cellWidth, layout.cellHeight);
        IFTypeRadioButtonMatrix->addButton(radio, static_cast<int>(i));
        line->addWidget(radio);

        // The first two pictures are the page's own, further rows get theirs.
        auto* picture = new QLabel(row);
        picture->setObjectName(QStringLiteral("connectionTypeImage%1").arg(i + 1));
        picture->setFixedSize(layout.pictureWidth, layout.pictureHeight);
        picture->setAlignment(Qt::AlignCenter);
        QPixmap pixmap(fromUtf8(rows[i].picture));
        if (!pixmap.isNull()) {
            picture->setPixmap(pixmap.scaled(picture->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        line->addWidget(picture);
        line->addStretch(1);

        box->addWidget(row);
        rowWidgets_.push_back(row);
        radios_.push_back(radio);
        pictures_.push_back(picture);
    }
}

void ConnectionTypeViewWidget::selectRow(std::size_t row) {
    if (row >= radios_.size()) return;
    QSignalBlocker quiet(IFTypeRadioButtonMatrix);
    radios_[row]->setChecked(true);
}

}  // namespace qv::welcomer::qt
