// What a screen reader is told of the focus: the accessibility Focus events
// that Qt sends as a widget gains the focus in an active window, caught
// where the platform's bridge would take them. Qt sends them only while
// its bridge to assistive technology is active (on X11, with a desktop
// accessibility bus that says a screen reader runs).
#pragma once

#include <QAccessible>
#include <QWidget>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"

namespace care::desk::test {

// While it lives, notes the widget each Focus event names, as NameOf names
// it then.
class FocusAnnouncements {
public:
    FocusAnnouncements() {
        seen_ = &named_;
        previous_ = QAccessible::installUpdateHandler(&Note);
    }
    ~FocusAnnouncements() {
        QAccessible::installUpdateHandler(previous_);
        seen_ = nullptr;
    }
    FocusAnnouncements(const FocusAnnouncements&) = delete;
    FocusAnnouncements& operator=(const FocusAnnouncements&) = delete;

    // The widget the last Focus event named.
    std::string Last() const { return named_.empty() ? "no Focus event" : named_.back(); }

private:
    static void Note(QAccessibleEvent* event) {
        if (seen_ && event->type() == QAccessible::Focus)
            seen_->push_back(NameOf(qobject_cast<QWidget*>(event->object())));
    }

    static inline std::vector<std::string>* seen_ = nullptr;
    std::vector<std::string> named_;
    QAccessible::UpdateHandler previous_ = nullptr;
};

}  // namespace care::desk::test
