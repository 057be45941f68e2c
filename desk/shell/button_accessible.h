// What assistive technology hears of the programs' buttons, the skinned
// ones and Qt's push buttons, radio buttons and check boxes.
//
// A button's default action does what a click does: a push button's press
// is a queued click (so the action returns at once even when the click
// opens a modal window), a radio button or check box toggles. A button that
// marks the page shown says so through its checked state, never through a
// toggle action that would tick it without opening the page. A button with
// no name of its own is named after what a sighted user reads: its text, or
// its tooltip. Tool buttons and buttons with a menu keep Qt's own
// interface. Behind a modal window no action reaches a button, of either
// interface (assistive_gate.h).
#pragma once

namespace care::desk {

// Registers the interface with Qt's accessibility; any call after the
// first does nothing. The programs' application object calls it.
void InstallButtonAccessibility();

}  // namespace care::desk
