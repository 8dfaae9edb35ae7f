#include "qvtest/WindowCheck.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <cstdlib>

namespace fs = std::filesystem;

namespace qvtest {
namespace {

std::string NameOf(const QWidget* w) {
    std::string name = w->objectName().toStdString();
    if (name.empty()) name = w->metaObject()->className();
    if (const auto* label = qobject_cast<const QLabel*>(w); label != nullptr && !label->text().isEmpty()) {
        name += " \"" + label->text().left(30).toStdString() + "\"";
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(w);
               button != nullptr && !button->text().isEmpty()) {
        name += " \"" + button->text().left(30).toStdString() + "\"";
    }
    return name;
}

// The controls a user reads or presses; containers only arrange them.
bool IsControl(const QWidget* w) {
    if (qobject_cast<const QGroupBox*>(w) != nullptr) return false;
    if (qobject_cast<const QAbstractScrollArea*>(w) != nullptr) return true;
    if (w->inherits("QAbstractSpinBox") || w->inherits("QComboBox") || w->inherits("QLineEdit") ||
        w->inherits("QTextEdit") || w->inherits("QPlainTextEdit") || w->inherits("QProgressBar") ||
        w->inherits("QSlider")) {
        return true;
    }
    return qobject_cast<const QLabel*>(w) != nullptr || qobject_cast<const QAbstractButton*>(w) != nullptr;
}

// Whether w sits inside a control (a combo box's own line edit, a spin box's
// buttons), which the control itself already answers for.
bool InsideControl(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget()) {
        if (IsControl(p)) return true;
    }
    return false;
}

// The rectangle w may use: its top-level window, or the viewport of the
// scroll area it lies in.
QRect Bounds(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(p); area != nullptr) {
            const QWidget* vp = area->viewport();
            return QRect(vp->mapTo(top, QPoint(0, 0)), vp->size());
        }
    }
    return top->rect();
}

bool InScrollArea(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w->parentWidget(); p != nullptr && p != top; p = p->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea*>(p) != nullptr) return true;
    }
    return false;
}

}  // namespace

fs::path ScreenshotFolder(const fs::path& fallback) {
    const char* env = std::getenv("QV_SCREENSHOT_DIR");
    fs::path at = env != nullptr && *env != '\0' ? fs::path(env) : fallback;
    std::error_code ec;
    fs::create_directories(at, ec);
    return at;
}

fs::path SaveWindowShot(QWidget* w, const std::string& name, const fs::path& fallback) {
    if (w == nullptr) return {};
    QWidget* top = w->window();
    QApplication::processEvents();
    QApplication::processEvents();
    fs::path file = ScreenshotFolder(fallback) / (name + ".png");
    if (!top->grab().save(QString::fromStdString(file.string()), "PNG")) return {};
    return file;
}

std::vector<std::string> WindowProblems(QWidget* w) {
    std::vector<std::string> problems;
    if (w == nullptr) return problems;
    QWidget* top = w->window();
    QApplication::processEvents();
    std::vector<std::pair<const QWidget*, QRect>> shown;
    for (QWidget* c : top->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(top) || !IsControl(c) || InsideControl(c, top) || c->isWindow()) continue;
        QRect at(c->mapTo(top, QPoint(0, 0)), c->size());
        if (at.isEmpty()) {
            problems.push_back("clipped: " + NameOf(c) + " has no size");
            continue;
        }
        if (!InScrollArea(c, top) && !Bounds(c, top).contains(at)) problems.push_back("clipped: " + NameOf(c));
        if (const auto* label = qobject_cast<const QLabel*>(c); label != nullptr) {
            if (label->text().trimmed().isEmpty() && label->pixmap().isNull() && label->movie() == nullptr) {
                problems.push_back("empty: " + NameOf(c));
            }
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(c); button != nullptr) {
            if (button->text().trimmed().isEmpty() && button->icon().isNull())
                problems.push_back("empty: " + NameOf(c));
        }
        shown.emplace_back(c, at);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        for (size_t j = i + 1; j < shown.size(); ++j) {
            const QWidget* a = shown[i].first;
            const QWidget* b = shown[j].first;
            if (a->isAncestorOf(b) || b->isAncestorOf(a)) continue;
            if (shown[i].second.intersects(shown[j].second))
                problems.push_back("overlap: " + NameOf(a) + " / " + NameOf(b));
        }
    }
    return problems;
}

}  // namespace qvtest
