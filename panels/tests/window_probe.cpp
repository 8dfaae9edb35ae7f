// A plug-in that offers no panel. Loaded into the real qv-printdialog beside
// the panels, it uses the dialog window as a user would: shows each panel,
// opens and closes the laser panel's advanced part, resizes the window, and
// after every step saves a picture of the whole window and checks that each
// control of the shown panel lies whole inside it, overlapping no other and
// wide enough for its text. Then it presses Cancel.
//
// QV_PROBE_REPORT names the report (nothing runs without it); pictures go to
// QV_SCREENSHOT_DIR, named after QV_PROBE_CASE. Report lines:
//   shot PATH
//   size STEP WIDTH HEIGHT VIEWWIDTH VIEWHEIGHT
//   fail STEP: WHAT
#include "qv/printdialog/PDE.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace qv::pde;

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

std::string Name(const QWidget* w) {
    std::string n = w->objectName().toStdString();
    if (n.empty()) n = w->metaObject()->className();
    if (auto* b = qobject_cast<const QAbstractButton*>(w); b != nullptr && !b->text().isEmpty()) {
        n += " \"" + b->text().toStdString() + "\"";
    }
    return n;
}

std::string Rect(const QRect& r) {
    std::ostringstream s;
    s << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    return s.str();
}

// What the user sees as one control; its own children are its parts.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QLabel*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QSlider*>(w) ||
           qobject_cast<const QAbstractItemView*>(w);
}

class Probe {
public:
    Probe() : report_(Env("QV_PROBE_REPORT")), folder_(Env("QV_SCREENSHOT_DIR")), case_(Env("QV_PROBE_CASE")) {}

    void start() {
        if (report_.empty()) return;
        after(50, [this] { waitForDialog(0); });
    }

private:
    void after(int ms, std::function<void()> step) { QTimer::singleShot(ms, qApp, std::move(step)); }

    void waitForDialog(int tries) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->findChild<QComboBox*>("panelChooser") != nullptr) {
                dialog_ = qobject_cast<QDialog*>(w);
            }
        }
        if (dialog_ == nullptr) {
            if (tries > 200) return finish("fail dialog: no dialog window showed");
            return after(50, [this, tries] { waitForDialog(tries + 1); });
        }
        chooser_ = dialog_->findChild<QComboBox*>("panelChooser");
        showPanel(0);
    }

    // The shown panel's view: the visible child of the dialog's panel area.
    QWidget* view() const {
        QWidget* area = dialog_->findChild<QWidget*>("panelArea");
        if (area == nullptr) return nullptr;
        for (QObject* o : area->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w != nullptr && w->isVisibleTo(dialog_)) return w;
        }
        return nullptr;
    }

    void showPanel(int index) {
        if (dialog_ == nullptr) return;
        if (index >= chooser_->count()) return finish("");
        chooser_->setCurrentIndex(index);
        emit chooser_->activated(index);
        std::string panel = chooser_->itemText(index).toStdString();
        for (char& c : panel) {
            if (!isalnum(static_cast<unsigned char>(c))) c = '-';
        }
        after(150, [this, index, panel] {
            QSize closed = look(panel);
            auto* option = view() != nullptr ? view()->findChild<QCheckBox*>("optionButton") : nullptr;
            if (option == nullptr || !option->isVisibleTo(dialog_)) return userResize(index, panel);
            option->click();
            after(150, [this, index, panel, closed, option] {
                look(panel + "-advanced");
                visitRows(0, panel, [this, index, panel, closed, option] {
                    option->click();
                    after(150, [this, index, panel, closed] {
                        QSize again = look(panel + "-closed-again", false);
                        if (again != closed) {
                            fail(panel + "-closed-again", "the window is " + std::to_string(again.width()) + "x" +
                                                              std::to_string(again.height()) + ", it was " +
                                                              std::to_string(closed.width()) + "x" +
                                                              std::to_string(closed.height()) + " before");
                        }
                        userResize(index, panel);
                    });
                });
            });
        });
    }

    // Each row of the advanced list shows its page: a picture and the checks
    // of each, the first row's page last again.
    void visitRows(int row, const std::string& panel, std::function<void()> then) {
        auto* table = view() != nullptr ? view()->findChild<QTableWidget*>("advancedTableView") : nullptr;
        if (table == nullptr || row >= table->rowCount()) {
            if (table != nullptr && table->rowCount() > 0) table->setCurrentCell(0, 0);
            return after(100, std::move(then));
        }
        table->setCurrentCell(row, 0);
        std::string id = table->item(row, 0) != nullptr
                             ? table->item(row, 0)->data(Qt::UserRole).toString().toStdString()
                             : std::to_string(row);
        after(100, [this, row, panel, id, then = std::move(then)]() mutable {
            look(panel + "-advanced-" + id);
            visitRows(row + 1, panel, std::move(then));
        });
    }

    // A user's own resize is kept, never snapped back.
    void userResize(int index, const std::string& panel) {
        QSize wanted = dialog_->size() + QSize(90, 70);
        dialog_->resize(wanted);
        after(150, [this, index, panel, wanted] {
            QSize now = look(panel + "-resized", false);
            if (now != wanted) {
                fail(panel + "-resized", "the user made the window " + std::to_string(wanted.width()) + "x" +
                                             std::to_string(wanted.height()) + ", it went back to " +
                                             std::to_string(now.width()) + "x" + std::to_string(now.height()));
            }
            dialog_->resize(wanted - QSize(90, 70));
            after(100, [this, index] { showPanel(index + 1); });
        });
    }

    // Picture and checks of the window as it is now; its size.
    QSize look(const std::string& step, bool picture = true) {
        if (picture) {
            std::string path = folder_ + "/" + case_ + "-" + step + ".png";
            if (dialog_->grab().save(QString::fromStdString(path))) lines_.push_back("shot " + path);
        }
        QWidget* v = view();
        if (v == nullptr) {
            fail(step, "no panel view is shown");
            return dialog_->size();
        }
        std::ostringstream size;
        size << "size " << step << " " << dialog_->width() << " " << dialog_->height() << " " << v->width() << " "
             << v->height();
        lines_.push_back(size.str());
        checkWhole(step, v);
        std::vector<QWidget*> controls;
        collect(v, &controls);
        for (QWidget* c : controls) {
            checkWhole(step, c);
            checkFits(step, c);
        }
        for (size_t i = 0; i < controls.size(); ++i) {
            for (size_t j = i + 1; j < controls.size(); ++j) {
                QRect a = inWindow(controls[i]), b = inWindow(controls[j]);
                if (a.intersects(b)) {
                    fail(step,
                         Name(controls[i]) + " at " + Rect(a) + " overlaps " + Name(controls[j]) + " at " + Rect(b));
                }
            }
        }
        return dialog_->size();
    }

    void collect(QWidget* parent, std::vector<QWidget*>* out) {
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w == nullptr || !w->isVisibleTo(dialog_)) continue;
            if (IsControl(w)) {
                // An empty label shows nothing.
                auto* label = qobject_cast<QLabel*>(w);
                if (label == nullptr || !label->text().isEmpty() || !label->pixmap().isNull()) out->push_back(w);
            } else {
                collect(w, out);
            }
        }
    }

    QRect inWindow(const QWidget* w) const { return QRect(w->mapTo(dialog_, QPoint(0, 0)), w->size()); }

    // Not cut by the window nor by any parent between.
    void checkWhole(const std::string& step, QWidget* w) {
        for (QWidget* p = w->parentWidget(); p != nullptr; p = p->parentWidget()) {
            QRect r(w->mapTo(p, QPoint(0, 0)), w->size());
            if (!p->rect().contains(r)) {
                fail(step, Name(w) + " at " + Rect(r) + " is cut by " + Name(p) + " of " + Rect(p->rect()));
                return;
            }
            if (p == dialog_) return;
        }
    }

    void checkFits(const std::string& step, QWidget* w) {
        auto tooSmall = [&](QSize need, const char* what) {
            if (need.width() > w->width() || need.height() > w->height()) {
                fail(step, Name(w) + " is " + std::to_string(w->width()) + "x" + std::to_string(w->height()) +
                               ", its " + what + " needs " + std::to_string(need.width()) + "x" +
                               std::to_string(need.height()));
            }
        };
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (!label->wordWrap()) {
                QFontMetrics fm(label->font());
                QRect inside = label->contentsRect();
                QSize need(fm.horizontalAdvance(label->text()), fm.height());
                if (need.width() > inside.width() || need.height() > inside.height()) {
                    fail(step, Name(w) + " \"" + label->text().toStdString() + "\" needs " +
                                   std::to_string(need.width()) + "x" + std::to_string(need.height()) + ", has " +
                                   std::to_string(inside.width()) + "x" + std::to_string(inside.height()));
                }
            }
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            if (box->count() == 0) fail(step, Name(w) + " is an empty pop-up");
            tooSmall(box->sizeHint(), "longest item");
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (!button->text().isEmpty() || qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
                tooSmall(button->sizeHint(), "text");
            }
        } else if (auto* table = qobject_cast<QAbstractItemView*>(w)) {
            QAbstractItemModel* model = table->model();
            QRect port = table->viewport()->rect();
            for (int row = 0; model != nullptr && row < model->rowCount(); ++row) {
                QModelIndex at = model->index(row, 0);
                QRect cell = table->visualRect(at);
                std::string text = at.data().toString().toStdString();
                if (!port.contains(cell)) {
                    fail(step,
                         Name(w) + " row \"" + text + "\" at " + Rect(cell) + " is cut by its view of " + Rect(port));
                }
                QFontMetrics fm(table->font());
                if (fm.horizontalAdvance(at.data().toString()) + 6 > cell.width()) {
                    fail(step,
                         Name(w) + " row \"" + text + "\" is wider than its column of " + std::to_string(cell.width()));
                }
            }
        } else {
            tooSmall(w->minimumSizeHint(), "smallest size");
        }
    }

    void fail(const std::string& step, const std::string& what) { lines_.push_back("fail " + step + ": " + what); }

    void finish(const std::string& line) {
        if (!line.empty()) lines_.push_back(line);
        std::ofstream out(report_);
        for (const std::string& l : lines_) out << l << "\n";
        out.close();
        if (dialog_ != nullptr) {
            if (auto* cancel = dialog_->findChild<QPushButton*>("cancelButton")) cancel->click();
        }
    }

    std::string report_, folder_, case_;
    QPointer<QDialog> dialog_;
    QPointer<QComboBox> chooser_;
    std::vector<std::string> lines_;
};

class PlugIn : public PDEPlugIn {
public:
    bool initWithBundle(std::shared_ptr<const qv::Bundle> bundle) noexcept override { return bundle != nullptr; }
    PanelList PDEPanelsForType(const std::string& type, std::shared_ptr<PDEPluginCallback>) noexcept override {
        // Asked once the application runs; the dialog shows when its loop starts.
        if (type == kPrinterModuleType && !probe_) {
            probe_ = std::make_unique<Probe>();
            probe_->start();
        }
        return std::vector<std::shared_ptr<PDEPanel>>{};
    }

private:
    std::unique_ptr<Probe> probe_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) PDEPlugIn* QVPDECreatePlugIn(unsigned hostAbi,
                                                                               const char* principalClass,
                                                                               unsigned* pluginAbi) {
    *pluginAbi = kAbiVersion;
    if (hostAbi != kAbiVersion || std::string(principalClass != nullptr ? principalClass : "") != "WindowProbe") {
        return nullptr;
    }
    return new PlugIn;
}
