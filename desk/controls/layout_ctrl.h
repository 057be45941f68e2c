// A bar that paints a drive's layout column by column: free, used or
// trimmed for each pixel column; grey while no layout is known.
#pragma once

#include <QColor>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace care::desk {

inline constexpr std::size_t kLayoutColumns = 701;
enum LayoutCell : uint8_t { kLayoutFree = 0, kLayoutUsed = 1, kLayoutTrimmed = 2 };

class CLayoutCtrl : public QWidget {
    Q_OBJECT

public:
    // Colours from [App] UsedCol*, FreeCol*, TrimCol*, LayoutGreyCol*.
    explicit CLayoutCtrl(QWidget* parent = nullptr);

    // Copies at most kLayoutColumns cells; the rest are free.
    void SetLayout(std::span<const uint8_t> map);
    void ClearLayout();
    bool Valid() const { return valid_; }
    // The colours of used, free and trimmed cells and of an unknown layout,
    // for the legends beside the bar.
    const QColor& UsedColour() const { return used_; }
    const QColor& FreeColour() const { return free_; }
    const QColor& TrimmedColour() const { return trimmed_; }
    const QColor& GreyColour() const { return grey_; }
    // The cells shown (valid or not).
    std::span<const uint8_t> Cells() const { return map_; }
    // What the page's legend calls used, free and trimmed cells; assistive
    // technology hears each share under that name.
    void SetShareNames(const QString& used, const QString& free, const QString& trimmed);
    // The percentages of used, free and trimmed space that the page's legend
    // shows beside the bar: while set, a valid layout is heard with these
    // (the legend's own arithmetic) rather than with the columns' count.
    void SetLegendShares(std::optional<std::array<int, 3>> percents);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void DescribeShares();

    std::array<uint8_t, kLayoutColumns> map_{};
    bool valid_ = false;
    QColor used_, free_, trimmed_, grey_;
    std::array<QString, 3> shareNames_;   // used, free, trimmed
    std::optional<std::array<int, 3>> legendShares_;
};

}  // namespace care::desk
