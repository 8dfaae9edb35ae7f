#pragma once
// The launcher's one window: a page area above a row of four buttons. The
// pages are laid out for the page area, whose width takes the connection
// page's 400-point radio column with its pictures beside it.

#include <QRect>
#include <QSize>

namespace qv::welcomer::qt {

inline constexpr QSize kLauncherWindowSize{660, 480};
// Where the page sits in the window; the buttons use the strip below it.
inline constexpr QRect kPageArea{10, 10, 640, 410};

}  // namespace qv::welcomer::qt
