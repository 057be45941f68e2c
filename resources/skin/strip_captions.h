// The captions the skin letters on its button strips, and how it breaks
// them into lines: the generator draws exactly these lines, and the desk's
// text-fit test checks them against the frames the buttons show.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

namespace care::skin {

// A strip of five frames, stacked top to bottom, each with the caption.
struct CaptionedStrip {
    const char* stem;   // the file is <stem>.png (and <stem>_t.png, <stem>_b.png where joined)
    int width, height;  // of one frame
    const char* caption;
};

// The main window's function buttons (with their joined variants).
inline constexpr CaptionedStrip kFunctionStrips[] = {
    {"btn_drive", 170, 77, "Drive Information"},     {"btn_optimize", 170, 72, "Performance Optimizer"},
    {"btn_scan", 170, 72, "Diagnostic Scan"},        {"btn_overprov", 170, 72, "Over Provisioning"},
    {"btn_sysopt", 170, 72, "System Optimizer"},     {"btn_erase", 170, 72, "Secure Erase"},
    {"btn_tool", 170, 75, "Supplementary Tools"},
};
// The rows of sub-page buttons: the drive information tab's views and the
// Supplementary Tools page's tools.
inline constexpr CaptionedStrip kViewStrips[] = {
    {"btn_summary", 163, 36, "Summary"},
    {"btn_support", 163, 36, "Support Features 1"},
    {"btn_enable", 163, 36, "Support Features 2 & Status"},
};
inline constexpr CaptionedStrip kToolStrips[] = {
    {"btn_bootable", 162, 36, "Bootable USB Creator"},
    {"btn_iso", 162, 36, "Steps for Bootable CD/DVD"},
    {"btn_restore", 162, 36, "USB flash drive Capacity Restore"},
};
// The home page's update button; the drive information tab's SMART and
// temperature log buttons.
inline constexpr CaptionedStrip kHomeStrips[] = {{"btn_update_info", 220, 30, "Update Information"}};
inline constexpr CaptionedStrip kGaugeStrips[] = {{"btn_smart", 110, 26, "SMART"}, {"btn_temp", 110, 26, "Temp Log"}};

// The strip whose file name is `fileName` ("btn_iso.png"); null for none.
const CaptionedStrip* FindCaptionedStrip(std::string_view fileName);

// The caption's font, and its margins inside a frame.
QFont CaptionFont();
inline constexpr int kCaptionLeft = 14, kCaptionRight = 8;

// The lines of `caption` in a frame `frameWidth` pixels wide: words kept
// whole, as few lines as fit, and of those the most even split, so that no
// word is left alone under a full line.
QStringList CaptionLines(const QString& caption, int frameWidth);

}  // namespace care::skin
