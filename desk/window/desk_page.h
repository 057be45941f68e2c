// A page of the main window: a child in the page rectangle, painted with
// the page background, with the host it was made with. Pages that are not
// built yet stay empty pages.
#pragma once

#include <QRect>
#include <QWidget>

#include "desk/window/focus_keeper.h"

class QPainter;

namespace care::desk {

class PageHost;
struct SkinImage;

// The column the function pages' texts keep within, in page coordinates
// (the right edge exclusive): as wide as their headings and drive lists.
inline constexpr int kTextColumnLeft = 44, kTextColumnRight = 532;

class DeskPage : public QWidget {
    Q_OBJECT

public:
    DeskPage(PageHost& host, QWidget* parent);
    // Runs when the user leaves the page with a function button (also when
    // the same button is pressed again).
    virtual void OnLeave() {}
    // The page's own text column, left and right; the full height.
    virtual QRect TextColumn() const;

protected:
    void paintEvent(QPaintEvent*) override;
    // F1 opens the help on every page. Enter and Escape stop here, so they
    // never close the window through a page; other keys go on to it.
    void keyPressEvent(QKeyEvent* event) override;
    // A control of the page that disables or hides itself keeps the focus
    // on the page (focus_keeper.h).
    bool focusNextPrevChild(bool next) override;
    PageHost& Host() const { return host_; }
    // The skin's tab line under a row of sub-page buttons: drawn from the
    // row's top left and never past its ends, whatever the image's size.
    void PaintTabLine(QPainter& p, const QRect& row) const;

private:
    PageHost& host_;
    FocusGuard focus_{*this};
};

}  // namespace care::desk
