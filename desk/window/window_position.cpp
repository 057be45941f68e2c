#include "desk/window/window_position.h"

namespace care::desk {

std::optional<QPoint> SavedWindowPosition(int x, int y, QSize fullScreen) {
    if (x < 0 || y < 0 || x >= fullScreen.width() || y >= fullScreen.height()) return std::nullopt;
    if (x == 0 || y == 0) return std::nullopt;
    return QPoint(x, y);
}

}  // namespace care::desk
