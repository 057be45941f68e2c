#include "desk/shell/tab_order.h"

#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace care::desk {

namespace {

constexpr char kOwnTabOrder[] = "careOwnTabOrder";

struct Placed {
    QWidget* control;
    QRect place;   // in the surface's coordinates
};

}  // namespace

void OrderTabsByPlace(QWidget& surface) {
    std::vector<Placed> controls;
    for (QWidget* w : surface.findChildren<QWidget*>()) {
        // A control with a focus proxy hands Tab to it (a tab widget to its
        // bar); widgets of windows opened from the surface keep their own order.
        if (w->window() != surface.window() || !(w->focusPolicy() & Qt::TabFocus) || w->focusProxy()) continue;
        controls.push_back({w, QRect(w->mapTo(&surface, QPoint(0, 0)), w->size())});
    }
    const auto above = [](const Placed& a, const Placed& b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
    };
    const auto leftOf = [](const Placed& a, const Placed& b) {
        return a.place.left() != b.place.left() ? a.place.left() < b.place.left() : a.place.top() < b.place.top();
    };
    std::stable_sort(controls.begin(), controls.end(), above);
    // Each row: the topmost control left and those that start beside it.
    for (auto row = controls.begin(); row != controls.end();) {
        const int bottom = row->place.top() + row->place.height();
        auto end = std::find_if(row + 1, controls.end(), [&](const Placed& p) { return p.place.top() >= bottom; });
        std::stable_sort(row, end, leftOf);
        row = end;
    }
    for (std::size_t i = 1; i < controls.size(); ++i)
        QWidget::setTabOrder(controls[i - 1].control, controls[i].control);
}

void KeepOwnTabOrder(QWidget& window) { window.setProperty(kOwnTabOrder, true); }

bool KeepsOwnTabOrder(const QWidget& window) { return window.property(kOwnTabOrder).toBool(); }

}  // namespace care::desk
