// What assistive technology hears of the suite's own widgets.
//
// An image button is a push button whatever it shows: its default action
// presses it (a queued click, so the action returns at once even when the
// click opens a modal window), and a button that marks the page shown says
// so through its checked state, never through a toggle action that would
// tick it without opening the page. Widgets with no name of their own are
// named after what a sighted user reads: the label that names them, or the
// button's tooltip.
#pragma once

class QWidget;
class QString;

namespace care::desk {

// Registers the interface of CImageButton with Qt's accessibility; any call
// after the first does nothing. CImageButton calls it when it is made.
void InstallImageButtonAccessibility();

// Names every widget below `root` that a label is the buddy of, when it has
// no accessible name yet, after that label's text ("Select a &Drive :" gives
// "Select a Drive").
void NameWidgetsAfterTheirLabels(QWidget& root);

// A label's text as a name: mnemonic marks gone, a trailing colon dropped.
QString NameFromLabelText(const QString& text);

}  // namespace care::desk
