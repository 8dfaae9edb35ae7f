#pragma once
// A dialog run that nobody watches (--accept, or no display) must not wait
// on an alert nobody can see or answer. Installed on the application, this
// writes the text of every alert or other modal window a panel opens to
// standard error and closes it unanswered; the run then prints nothing.

#include <QObject>

#include <cstdio>

namespace qv::pde {

class UnattendedAlerts : public QObject {
public:
    explicit UnattendedAlerts(std::FILE* out);
    ~UnattendedAlerts() override;

    // The print dialog itself, which is never closed.
    void setDialog(QWidget* dialog) { except_ = dialog; }

    // True once any alert was closed unanswered.
    bool seen() const { return seen_; }

    // No display to show windows on: offscreen or minimal platforms.
    static bool noDisplay();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* except_ = nullptr;
    std::FILE* out_;
    bool seen_ = false;
};

}  // namespace qv::pde
