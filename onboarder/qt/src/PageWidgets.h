#pragma once
// What the window shares with its page files: plain-text setters and the
// loaders of the offer and closing pages, one per Designer file. A loader
// fills the fresh page widget from what the flow said and wires its own
// buttons to `clicked` with the button's index.

#include "qv/onboarder/Ports.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>

namespace qv::onboarder::qt {

inline QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline void setPlain(QLabel* label, const std::string& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(fromUtf8(text));
}

// "&" stays a character, never a shortcut marker.
inline QString buttonTitle(const std::string& text) {
    return fromUtf8(text).replace(QLatin1Char('&'), QLatin1String("&&"));
}

using PageClick = std::function<void(int index)>;

struct LoadedPage {
    QPushButton* pageButton = nullptr;  // the one the flow enables and disables
    QProgressBar* download = nullptr;
};

// A page button that reports its index.
inline void wireButton(QPushButton* button, const std::string& title, int index, const PageClick& clicked) {
    button->setText(buttonTitle(title));
    QObject::connect(button, &QPushButton::clicked, button, [clicked, index] { clicked(index); });
}

LoadedPage loadCustomSetupView(QWidget* page, const PageContent& c, const PageClick& clicked);
LoadedPage loadSetupCompleteView(QWidget* page, const PageContent& c);
LoadedPage loadDiscTaggerView(QWidget* page, const PageContent& c, const PageClick& clicked);
LoadedPage loadAppStoreView(QWidget* page, const PageContent& c, const PageClick& clicked);
LoadedPage loadSetupBTView(QWidget* page, const PageContent& c, const PageClick& clicked);
LoadedPage loadFirmUpdateView(QWidget* page, const PageContent& c, const PageClick& clicked);

}  // namespace qv::onboarder::qt
