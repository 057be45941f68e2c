#include "desk/window/focus_keeper.h"

#include <QAbstractEventDispatcher>
#include <QAbstractItemView>
#include <QEvent>

#include "desk/shell/modal_block.h"

namespace care::desk {

namespace {

bool Usable(const QWidget& w) { return w.isVisible() && w.isEnabled(); }

bool TakesFocus(const QWidget& w) { return Usable(w) && (w.focusPolicy() & Qt::TabFocus); }

// The first control under `page` that Tab reaches and `fits`; none when it
// has none.
template <class Fits>
QWidget* FirstTabControl(const QWidget& page, Fits fits) {
    // The window's Tab chain runs through every widget of it.
    for (QWidget* w = page.nextInFocusChain(); w && w != &page; w = w->nextInFocusChain())
        if (page.isAncestorOf(w) && TakesFocus(*w) && fits(*w)) return w;
    return nullptr;
}

QWidget* FirstTabControl(const QWidget& page) {
    return FirstTabControl(page, [](const QWidget&) { return true; });
}

}  // namespace

FocusKeeper::FocusKeeper(const QWidget& inWindow) : had_(inWindow.window()->focusWidget()), noted_(had_) {}

void FocusKeeper::Settle(QWidget* presser, const QWidget* page) const {
    // A window with no focus had nothing to lose; a widget still shown and
    // enabled kept its focus.
    if (!noted_ || (had_ && Usable(*had_))) return;
    QWidget* to = presser && TakesFocus(*presser) ? presser : page ? FirstTabControl(*page) : nullptr;
    if (to) to->setFocus(Qt::OtherFocusReason);
}

FocusGuard::FocusGuard(QWidget& page) : page_(page) {}

bool FocusGuard::Hold() {
    QWidget* lost = page_.window()->focusWidget();
    // Tab from a control held already moves on as Tab does; a page that is
    // itself hidden or disabled leaves the focus to the change of page.
    if (!lost || lost == held_ || !page_.isAncestorOf(lost) || Usable(*lost) || !Usable(page_)) return false;
    Release();
    held_ = lost;
    lost->installEventFilter(this);
    idle_ = connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this,
                    &FocusGuard::OnIdle);
    return true;
}

bool FocusGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (watched == held_ && (t == QEvent::EnabledChange || t == QEvent::Show) && Usable(*held_)) Release();
    return false;
}

void FocusGuard::OnIdle() {
    // A question the page asked on the way is still open: the page goes on
    // once it is answered.
    if (BlockedByModal(page_)) return;
    // The control came back (the work was refused), or the focus moved on
    // (the page gave it to what took the control's place, the user chose).
    if (!held_ || page_.window()->focusWidget() != held_ || Usable(*held_) || !Usable(page_)) return Release();
    QWidget* to = FirstTabControl(page_, [](const QWidget& w) { return qobject_cast<const QAbstractItemView*>(&w); });
    if (!to) to = FirstTabControl(page_);
    if (!to) {
        // With nothing of the page to take it, the focus stays on the
        // control, held, until it comes back (eventFilter).
        disconnect(idle_);
        idle_ = {};
        return;
    }
    Release();
    to->setFocus(Qt::OtherFocusReason);
}

void FocusGuard::Release() {
    if (held_) held_->removeEventFilter(this);
    held_ = nullptr;
    disconnect(idle_);
    idle_ = {};
}

void FocusIfShown(QWidget& w) {
    if (Usable(w) && !BlockedByModal(w)) w.setFocus(Qt::OtherFocusReason);
}

}  // namespace care::desk
