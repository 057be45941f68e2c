/*
 * Draws the drive's area as one-pixel columns coloured from the map set through SetLayout: used,
 * trimmed, or free for any other value. The whole bar is grey while no layout is set. Colours are
 * read through IniColour at construction. An accessible description states the shares in words,
 * using the legend's percentages when given and otherwise counting the columns drawn. It is
 * recomputed in each setter.
 */
#include "desk/controls/layout_ctrl.h"

#include <QPainter>
#include <QStringList>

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
      grey_(IniColour("LayoutGreyCol")),
      shareNames_{QStringLiteral("Used Area"), QStringLiteral("Free Area"), QStringLiteral("Trimmed Area")} {
    // Gives the widget a description before any layout or names are set.
    DescribeShares();
}

void CLayoutCtrl::SetShareNames(const QString& used, const QString& free, const QString& trimmed) {
    shareNames_ = {used, free, trimmed};
    DescribeShares();
}

void CLayoutCtrl::SetLegendShares(std::optional<std::array<int, 3>> percents) {
    legendShares_ = percents;
    DescribeShares();
}

void CLayoutCtrl::DescribeShares() {
    if (!valid_) {
        setAccessibleDescription(QStringLiteral("No layout"));
        return;
    }
    std::array<int, 3> percents{};
    if (legendShares_) {
        percents = *legendShares_;
    } else {
        // The share of the columns drawn, as the bar shows it.
        const int columns = std::clamp<int>(width(), 1, kLayoutColumns);
        std::array<int, 3> counts{};
        // Index 0 counts used, 2 counts trimmed and 1 counts everything else, so unknown values
        // count as free, just as they are painted.
        for (int x = 0; x < columns; ++x) ++counts[map_[x] == kLayoutUsed ? 0 : map_[x] == kLayoutTrimmed ? 2 : 1];
        // Rounds to the nearest percent: 67 used of 200 columns gives (6700 + 100) / 200 = 34, so
        // the three shares may sum to 99 or 101.
        for (std::size_t i = 0; i < counts.size(); ++i) percents[i] = (counts[i] * 100 + columns / 2) / columns;
    }
    QStringList parts;
    for (std::size_t i = 0; i < percents.size(); ++i)
        parts << QStringLiteral("%1 %2%").arg(shareNames_[i]).arg(percents[i]);
    setAccessibleDescription(parts.join(QStringLiteral(", ")));
}

void CLayoutCtrl::SetLayout(std::span<const uint8_t> map) {
    // A shorter map leaves the remaining columns free; a longer one is cut at map_'s size.
    map_.fill(kLayoutFree);
    std::copy_n(map.begin(), std::min(map.size(), map_.size()), map_.begin());
    valid_ = true;
    DescribeShares();
    // repaint draws at once instead of queueing an update.
    repaint();
}

void CLayoutCtrl::ClearLayout() {
    valid_ = false;
    DescribeShares();
    repaint();
}

void CLayoutCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!valid_) {
        p.fillRect(rect(), grey_);
        return;
    }
    p.fillRect(rect(), free_);
    // Pixels beyond kLayoutColumns keep the free background.
    const int columns = std::min<int>(width(), kLayoutColumns);
    for (int x = 0; x < columns; ++x) {
        if (map_[x] == kLayoutUsed) p.fillRect(x, 0, 1, height(), used_);
        else if (map_[x] == kLayoutTrimmed) p.fillRect(x, 0, 1, height(), trimmed_);
    }
}

}  // namespace care::desk
