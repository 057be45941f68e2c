#include "desk/controls/layout_ctrl.h"

#include <QPainter>

#include <algorithm>
#include <string>

#include "common/app_settings.h"
#include "desk/controls/skin_image.h"

namespace care::desk {

CLayoutCtrl::CLayoutCtrl(QWidget* parent)
    : QWidget(parent),
      used_(IniColour("UsedCol")),
      free_(IniColour("FreeCol")),
      trimmed_(IniColour("TrimCol")),
      grey_(IniColour("LayoutGreyCol")) {}

void CLayoutCtrl::SetLayout(std::span<const uint8_t> map) {
    map_.fill(kLayoutFree);
    std::copy_n(map.begin(), std::min(map.size(), map_.size()), map_.begin());
    valid_ = true;
    repaint();
}

void CLayoutCtrl::ClearLayout() {
    valid_ = false;
    repaint();
}

void CLayoutCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!valid_) {
        p.fillRect(rect(), grey_);
        return;
    }
    p.fillRect(rect(), free_);
    const int columns = std::min<int>(width(), kLayoutColumns);
    for (int x = 0; x < columns; ++x) {
        if (map_[x] == kLayoutUsed) p.fillRect(x, 0, 1, height(), used_);
        else if (map_[x] == kLayoutTrimmed) p.fillRect(x, 0, 1, height(), trimmed_);
    }
}

}  // namespace care::desk
