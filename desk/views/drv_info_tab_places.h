// Where the drive information tab puts its pieces, in client coordinates:
// shared by the controls and the painted parts of the Summary.
#pragma once

#include <QPoint>
#include <QRect>

namespace care::desk::drvinfo {

inline constexpr QPoint kTabLineAt(44, 200);
// The gauges' frames: the health frame from its top left, the temperature
// frame ending at the page's text column. A frame without its image counts
// as kFrameWidth wide.
inline constexpr QPoint kHealthFrameAt(44, 240);
inline constexpr int kTempFrameRight = 532, kFrameWidth = 240;
// Inside either frame, from its top left: the gauge, the title, the value
// text and the button. The temperature frame's pieces so keep the room to
// its edges that the health frame's keep to its own.
inline constexpr QPoint kGaugeIn(16, 15), kButtonIn(124, 86);
inline constexpr QRect kTitleIn(130, 24, 110, 20), kValueIn(134, 46, 110, 30);
inline constexpr QRect kDescriptionRect(300, 260, 230, 80);
inline constexpr QPoint kSpeedAt(205, 475);

}  // namespace care::desk::drvinfo
