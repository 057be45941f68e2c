// Where the drive information tab puts its pieces, in client coordinates:
// shared by the controls and the painted parts of the Summary.
#pragma once

#include <QPoint>
#include <QRect>

namespace care::desk::drvinfo {

inline constexpr QPoint kTabLineAt(44, 200);
inline constexpr QPoint kHealthFrameAt(44, 240);
inline constexpr QPoint kHealthGaugeAt(60, 255);
inline constexpr int kTempFrameRight = 532, kTempGaugeRight = 548, kGaugeY = 255;
inline constexpr QRect kStatusTitle(174, 264, 110, 20), kHealthTextRect(178, 286, 110, 30);
inline constexpr QRect kTempTitle(426, 264, 110, 20), kTempTextRect(430, 286, 100, 30);
inline constexpr QRect kDescriptionRect(300, 260, 230, 80);
inline constexpr QPoint kSpeedAt(205, 475);

}  // namespace care::desk::drvinfo
