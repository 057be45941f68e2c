// Tab follows what a sighted user reads: a page or dialog is taken row by
// row from the top, and each row from left to right, whatever order its
// controls were made in.
#pragma once

class QWidget;

namespace care::desk {

// Orders the Tab chain of the controls under `surface` (those of its own
// window that take the focus by Tab, shown or not) by their places in it.
// A control beside a taller one (that overlaps its height) shares its row.
void OrderTabsByPlace(QWidget& surface);

// The programs' application object orders each dialog of theirs as it
// shows. A window whose Tab chain is not one surface (the main window: its
// column of functions, then the page beside it) says so once, and orders
// its parts itself.
void KeepOwnTabOrder(QWidget& window);
bool KeepsOwnTabOrder(const QWidget& window);

}  // namespace care::desk
