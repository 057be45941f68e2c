#include "resources/skin/strip_captions.h"

#include <QFontMetrics>

#include <algorithm>
#include <string>

namespace care::skin {

const CaptionedStrip* FindCaptionedStrip(std::string_view fileName) {
    using Group = std::span<const CaptionedStrip>;
    for (Group group : {Group(kFunctionStrips), Group(kViewStrips), Group(kToolStrips), Group(kHomeStrips),
                        Group(kGaugeStrips)})
        for (const CaptionedStrip& s : group)
            if (fileName == std::string(s.stem) + ".png") return &s;
    return nullptr;
}

QFont CaptionFont() {
    QFont font;
    font.setPixelSize(14);
    font.setBold(true);
    return font;
}

QStringList CaptionLines(const QString& caption, int frameWidth) {
    const QFontMetrics fm(CaptionFont());
    const int room = frameWidth - kCaptionLeft - kCaptionRight;
    const QStringList words = caption.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2) return words;
    // Every way to break between words (a caption has a few): the fewest
    // lines that fit, and of those the one whose widest line is narrowest.
    // A caption too wide for any split takes one word a line.
    const int gaps = static_cast<int>(words.size()) - 1;
    QStringList best;
    int bestWidest = 0;
    for (unsigned breaks = 0; breaks < (1u << gaps); ++breaks) {
        QStringList lines{words.front()};
        for (int i = 1; i <= gaps; ++i) {
            if (breaks & (1u << (i - 1))) lines << words[i];
            else lines.back() += QLatin1Char(' ') + words[i];
        }
        int widest = 0;
        for (const QString& line : lines) widest = std::max(widest, fm.horizontalAdvance(line));
        if (widest > room && breaks + 1 < (1u << gaps)) continue;
        const bool better = best.isEmpty() || lines.size() < best.size() ||
                            (lines.size() == best.size() && widest < bestWidest);
        if (better) {
            best = lines;
            bestWidest = widest;
        }
    }
    return best;
}

}  // namespace care::skin
