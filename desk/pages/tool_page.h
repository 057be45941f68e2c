// A child page of the Supplementary Tools page: filled with the skin's
// background colour, its texts in the skin's text colour, and F1 opens the
// help. Enter and Escape close nothing, as a page is no dialog.
#pragma once

#include <QWidget>

#include <span>

#include "desk/window/desk_page.h"
#include "desk/window/focus_keeper.h"

class QLabel;

namespace care::desk {

class PageHost;

// A text of a page of steps, placed `gap` pixels below the text before it
// and as tall as it takes at its width, so no heading runs into the text
// before it whatever the font.
struct FlowText {
    int id;
    const char* text;
    int x, width;
    bool bold;   // a heading: bold, 12 pixels
    int gap;
};
// The gaps of a page of steps: under a heading, and between two steps.
inline constexpr int kHeadingGap = 2, kStepGap = 5;
// A step's text, set in under its heading, runs to the page's text column.
inline constexpr int kStepX = 50, kStepWidth = kTextColumnRight - kStepX;

class CToolPage : public QWidget {
    Q_OBJECT

public:
    CToolPage(PageHost& host, QWidget* parent);

protected:
    PageHost& Host() const { return host_; }
    // A word-wrapped text at `rect` in the page's font, or bold at 12 pixels.
    QLabel* AddText(int id, const QString& text, const QRect& rect, bool bold);
    // The texts one below the other from `top`; the y below the last.
    int AddTextsDown(std::span<const FlowText> texts, int top);
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;
    // A control of the page that disables or hides itself keeps the focus
    // on this page (focus_keeper.h).
    bool focusNextPrevChild(bool next) override;

private:
    PageHost& host_;
    FocusGuard focus_{*this};
};

}  // namespace care::desk
