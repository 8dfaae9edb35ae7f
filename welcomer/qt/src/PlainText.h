#pragma once
// Texts from the media's bundle shown exactly as they are: labels in plain
// text, and button titles with "&" doubled so none becomes a shortcut.

#include <QString>

#include <string>

class QLabel;

namespace qv::welcomer::qt {

QString fromUtf8(const std::string& text);
void setPlainText(QLabel* label, const std::string& text);
QString buttonTitle(const std::string& text);

}  // namespace qv::welcomer::qt
