// What a user would see wrong in a window: controls cut off by the window's
// edge, controls lying over one another, labels and buttons with no text,
// and the picture of the whole top-level window for a person to look at.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

class QWidget;

namespace qvtest {

// $QV_SCREENSHOT_DIR, else `fallback`; created if missing.
std::filesystem::path ScreenshotFolder(const std::filesystem::path& fallback);

// Saves the top-level window that holds `w` (not `w` alone) as
// <folder>/<name>.png, after pending layout and paint events. Returns the
// file, or an empty path when it could not be written.
std::filesystem::path SaveWindowShot(QWidget* w, const std::string& name,
                                     const std::filesystem::path& fallback = "screenshots");

// One line per problem among the visible controls of w's top-level window:
// "clipped: <name>", "overlap: <a> / <b>", "empty: <name>". Empty when the
// window is whole. Controls inside a scroll area's viewport are judged
// against the viewport, which may scroll them.
std::vector<std::string> WindowProblems(QWidget* w);

}  // namespace qvtest
