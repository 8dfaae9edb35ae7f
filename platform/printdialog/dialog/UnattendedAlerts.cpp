#include "UnattendedAlerts.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QMessageBox>

namespace qv::pde {

UnattendedAlerts::UnattendedAlerts(std::FILE* out) : out_(out) { qApp->installEventFilter(this); }

UnattendedAlerts::~UnattendedAlerts() { qApp->removeEventFilter(this); }

bool UnattendedAlerts::noDisplay() {
    QString platform = QGuiApplication::platformName();
    return platform == "offscreen" || platform == "minimal";
}

bool UnattendedAlerts::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Show) return false;
    auto* window = qobject_cast<QDialog*>(watched);
    if (window == nullptr || window == except_ || !window->isModal()) return false;
    QString text;
    if (auto* box = qobject_cast<QMessageBox*>(window)) {
        text = box->text();
        if (!box->informativeText().isEmpty()) text += "\n" + box->informativeText();
    } else {
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text().isEmpty()) continue;
            if (!text.isEmpty()) text += "\n";
            text += label->text();
        }
        if (text.isEmpty()) text = window->windowTitle();
    }
    std::fprintf(out_, "qv-printdialog: alert nobody can answer: %s\n", text.toUtf8().constData());
    std::fflush(out_);
    seen_ = true;
    // Closed once its own loop runs: closing it while it is being shown
    // would leave that loop waiting.
    QMetaObject::invokeMethod(
        window, [window] { window->done(QDialog::Rejected); }, Qt::QueuedConnection);
    return false;
}

}  // namespace qv::pde
