/*
 * Builds the tools page: a row of three checkable image buttons over three child pages from the
 * given makers, with an empty widget standing in for a missing maker. The button and child arrays
 * share one index, tool page n at index n-1. SelectPage latches and shows the chosen pair and
 * hides and disables the other two, and painting draws a tab line under the row.
 */
#include "desk/pages/erase_menu_dlg.h"

#include <QLabel>
#include <QPainter>

#include "desk/controls/image_button.h"
#include "desk/controls/skin_image.h"
#include "desk/pages/page_controls.h"
#include "desk/window/focus_keeper.h"
#include "desk/window/page_host.h"

namespace care::desk {

namespace {

constexpr int kRowY = 70, kRowX = 44, kPageWidth = 578, kPageBottom = 510;

QWidget* EmptyToolPage(PageHost&, QWidget* parent) { return new QWidget(parent); }

}  // namespace

CEraseMenuDlg::CEraseMenuDlg(PageHost& host, QWidget* parent, const ToolPageMakers& makers)
    : DeskPage(host, parent),
      title_(AddPageLabel(host, this,
                          QStringLiteral("The Supplementary Tools feature enables various additional functions for the "
                                         "storage."),
                          kIdToolsTitle, {44, 10, 488, 40}, true)) {
    struct Spec {
        int id;
        const char* image;
        const char* caption;
        ToolPageMaker make;
    };
    // Rows are in tool page order (USB, ISO, restore), which the index n-1 in SelectPage relies
    // on; this differs from the control id order.
    const Spec specs[] = {
        {kIdToolsUsb, "ImgBootableBtnFileName", "Bootable USB Creator", makers.usb},
        {kIdToolsIso, "ImgISOFileBtnFileName", "Steps for Bootable CD/DVD", makers.iso},
        {kIdToolsRestore, "ImgRestoreBtnFileName", "USB flash drive Capacity Restore", makers.restore},
    };
    int x = kRowX;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = new CImageButton(this);
        // The id as the object name is what Button(id) searches for.
        b->setObjectName(QString::number(specs[i].id));
        b->setText(QString::fromLatin1(specs[i].caption));
        b->setCheckable(true);   // checked while its tool page shows
        b->SetVertical(true);
        b->LoadImages(SkinPath(specs[i].image));
        b->move(x, kRowY);
        // Each button starts where the previous one ends, so the row has no gaps.
        x += b->width();
        const int n = static_cast<int>(i) + 1;
        connect(b, &QAbstractButton::clicked, this, [this, b, n] { SelectPage(n, b); });
        buttons_[i] = b;
    }
    // The children fill the page below the row of buttons.
    const int top = buttons_[0]->height() + kRowY + 1;
    for (std::size_t i = 0; i < children_.size(); ++i) {
        const ToolPageMaker& make = specs[i].make ? specs[i].make : ToolPageMaker(EmptyToolPage);
        children_[i] = make(host, this);
        children_[i]->setGeometry(0, top, kPageWidth, kPageBottom - top);
        children_[i]->hide();
        children_[i]->setEnabled(false);
    }
    // Children start hidden and disabled; this shows the first one, which works because current_
    // still holds kToolNone.
    SelectPage(kToolUsb);
}

CImageButton* CEraseMenuDlg::Button(int id) const {
    for (CImageButton* b : buttons_)
        if (b->objectName() == QString::number(id)) return b;
    return nullptr;
}

void CEraseMenuDlg::SelectPage(int n, QWidget* presser) {
    if (n == current_) return;
    current_ = n;
    // current_ is stored before this check, so an out-of-range n is remembered while the buttons
    // and pages stay as they were.
    if (n < kToolUsb || n > kToolRestore) return;
    const FocusKeeper focus(*this);
    for (int i = 0; i < 3; ++i) {
        const bool selected = i == n - 1;
        // Repaints only the buttons whose latch changed.
        if (buttons_[i]->Current() != selected) {
            buttons_[i]->SetCurrent(selected);
            buttons_[i]->update();
        }
        children_[i]->setEnabled(selected);
        children_[i]->setVisible(selected);
    }
    // The focus stays where the user chose the page (its button): Tab goes
    // on from there into the row and the page. A control of the page left
    // gives its focus to that button.
    focus.Settle(presser, children_[n - 1]);
}

void CEraseMenuDlg::paintEvent(QPaintEvent* e) {
    DeskPage::paintEvent(e);
    QPainter p(this);
    // The tab line spans the united rectangle of the first and last button, which covers the whole
    // row.
    PaintTabLine(p, buttons_.front()->geometry().united(buttons_.back()->geometry()));
}

}  // namespace care::desk
