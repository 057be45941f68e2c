#include "desk/window/focus_keeper.h"

namespace care::desk {

namespace {

bool TakesFocus(const QWidget& w) { return w.isVisible() && w.isEnabled() && (w.focusPolicy() & Qt::TabFocus); }

// The first control under `page` that Tab reaches; none when it has none.
QWidget* FirstTabControl(const QWidget& page) {
    // The window's Tab chain runs through every widget of it, the page's
    // own children after the page.
    for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain())
        if (page.isAncestorOf(w) && TakesFocus(*w)) return w;
    return nullptr;
}

}  // namespace

FocusKeeper::FocusKeeper(const QWidget& inWindow) : had_(inWindow.window()->focusWidget()), noted_(had_) {}

void FocusKeeper::Settle(QWidget* presser, const QWidget* page) const {
    // A window with no focus had nothing to lose; a widget still shown and
    // enabled kept its focus.
    if (!noted_ || (had_ && had_->isVisible() && had_->isEnabled())) return;
    QWidget* to = presser && TakesFocus(*presser) ? presser : page ? FirstTabControl(*page) : nullptr;
    if (to) to->setFocus(Qt::OtherFocusReason);
}

}  // namespace care::desk
