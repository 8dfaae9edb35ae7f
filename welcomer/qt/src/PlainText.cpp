#include "PlainText.h"

#include <QLabel>

namespace qv::welcomer::qt {

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void setPlainText(QLabel* label, const std::string& text) {
    label->setTextFormat(Qt::PlainText);
    label->setText(fromUtf8(text));
}

QString buttonTitle(const std::string& text) {
    QString title = fromUtf8(text);
    title.replace(QLatin1Char('&'), QLatin1String("&&"));
    return title;
}

}  // namespace qv::welcomer::qt
