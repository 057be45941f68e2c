// Tab on every page, tool page, view and dialog of caredesk, over a real
// careagent serving the demo drives, in the edition that shows every view:
// the Tab chain runs through the controls in the order a sighted user reads
// them, row by row from the top, left to right within a row.
#include <gtest/gtest.h>

#include <QRect>
#include <QWidget>

#include <string>
#include <vector>

#include "desk/accessible_walk.h"
#include "desk/every_page_fixture.h"

namespace care::desk {
namespace {

struct Control {
    QWidget* widget;
    QRect place;   // in the surface's coordinates
};

// The controls of `surface` Tab reaches now, in the order Tab reaches them
// from the first it meets after the surface.
std::vector<Control> TabChain(QWidget& surface) {
    std::vector<Control> chain;
    for (QWidget* w = surface.nextInFocusChain(); w && w != &surface; w = w->nextInFocusChain()) {
        if (!surface.isAncestorOf(w) || w->window() != surface.window()) continue;
        if (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisible() || !w->isEnabled()) continue;
        chain.push_back({w, QRect(w->mapTo(&surface, QPoint(0, 0)), w->size())});
    }
    return chain;
}

// Whether a sighted user reads `a` before `b`: `a` stands wholly above
// `b`, or beside it (their heights overlap) to its left.
bool ReadBefore(const QRect& a, const QRect& b) {
    if (a.bottom() < b.top()) return true;
    if (b.bottom() < a.top()) return false;
    return a.left() < b.left();
}

std::string Describe(const Control& c) {
    return test::NameOf(c.widget) + " at " + std::to_string(c.place.x()) + "," + std::to_string(c.place.y());
}

class TabOrder : public test::EveryPageFixture {
protected:
    void BeforeTheServiceStarts() override { SetReleaseType(1); }
};

TEST_F(TabOrder, EveryPageAndDialogIsTabbedInTheOrderItIsRead) {
    int surfaces = 0;
    VisitEverySurface(
        [&](const test::Surface& surface) {
            // The window's own chain runs down its column of functions
            // beside the page; each page and dialog is read by itself.
            if (surface.widget == window.get()) return;
            ++surfaces;
            const std::vector<Control> chain = TabChain(*surface.widget);
            for (std::size_t i = 0; i < chain.size(); ++i)
                for (std::size_t j = i + 1; j < chain.size(); ++j)
                    EXPECT_FALSE(ReadBefore(chain[j].place, chain[i].place))
                        << surface.name << ": Tab reaches " << Describe(chain[i]) << " before "
                        << Describe(chain[j]);
        },
        SubPages::Every);
    EXPECT_GT(surfaces, 20);
}

}  // namespace
}  // namespace care::desk
