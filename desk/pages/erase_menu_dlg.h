// The Supplementary Tools page (page 7): a row of three latched buttons
// that switch between three child pages, the bootable USB creator, the
// CD/DVD steps and the USB capacity restore. The children come from
// makers, so each tool plugs in without touching this page; a tool that is
// not built yet shows an empty child.
#pragma once

#include <array>
#include <functional>

#include "desk/window/desk_page.h"

class QLabel;

namespace care::desk {

class CImageButton;

enum EraseMenuControlId { kIdToolsTitle = 1083, kIdToolsUsb = 1091, kIdToolsRestore = 1092, kIdToolsIso = 1105 };
enum ToolPage { kToolNone = 0, kToolUsb = 1, kToolIso = 2, kToolRestore = 3 };

using ToolPageMaker = std::function<QWidget*(PageHost& host, QWidget* parent)>;
struct ToolPageMakers {
    ToolPageMaker usb, iso, restore;
};

class CEraseMenuDlg : public DeskPage {
    Q_OBJECT

public:
    CEraseMenuDlg(PageHost& host, QWidget* parent, const ToolPageMakers& makers = {});

    // Shows tool page `n` (1 USB creator, 2 CD/DVD, 3 restore) and latches
    // its button; the page shown already changes nothing. `presser`, the
    // tool's button, takes the focus when the change hides the widget that
    // had it.
    void SelectPage(int n, QWidget* presser = nullptr);
    int CurrentPage() const { return current_; }
    CImageButton* Button(int id) const;
    // The child of tool page n (1-3).
    QWidget* Child(int n) const { return children_.at(n - 1); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QLabel* title_;
    std::array<CImageButton*, 3> buttons_{};   // in tool page order
    std::array<QWidget*, 3> children_{};
    int current_ = kToolNone;
};

}  // namespace care::desk
