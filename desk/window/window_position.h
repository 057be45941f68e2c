// Where the main window opens: the saved position when it lies on the
// screen, else the centre of the desktop.
#pragma once

#include <QPoint>
#include <QSize>

#include <optional>

namespace care::desk {

// The position to move to; nothing means centre the window. A coordinate
// that is negative or at or past the full-screen size drops both; so does a
// 0 in either (0 is the "never saved" value).
std::optional<QPoint> SavedWindowPosition(int x, int y, QSize fullScreen);

}  // namespace care::desk
