// The window's eight pages in page order: index, function button, class
// name and the function that makes the page. Behaviour that depends on a
// page goes through this table and the page's own virtuals, never through
// page numbers spread over the window.
//
// The pages, and the few dialogs of theirs that the window itself opens,
// stand above the window: the table and those openers are defined where the
// program is assembled (desk/app/), so the window includes no page.
#pragma once

#include <QDialog>

#include <array>
#include <memory>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/shell/string_table.h"
#include "desk/window/desk_page.h"

class QIcon;

namespace care::desk {

class PageHost;

enum PageIndex {
    kPageHome = 0,
    kPageDriveInfo = 1,
    kPageOptimize = 2,
    kPageScan = 3,
    kPageOverProv = 4,
    kPageSysOpt = 5,
    kPageSecureErase = 6,
    kPageTools = 7,
};
inline constexpr int kPageCount = 8;

using PageFactory = DeskPage* (*)(PageHost& host, QWidget* parent);

struct PageEntry {
    int index;
    int button;              // control id of its function button; 0 for the home page
    const char* className;   // also the page's object name
    PageFactory make;
    const char* title;       // what the page is called: its button's caption, and its accessible name
};

extern const std::array<PageEntry, kPageCount> kPageTable;

// The Secure Erase page's warning before it shows; IDOK lets it show.
int ConfirmSecureErasePage(PageHost& host, QWidget* parent);
// The question for the unit of temperature, not yet shown.
std::unique_ptr<QDialog> MakeTemperatureUnitDialog(const StringTable& strings, MessageSeam& messages,
                                                   AppSettings& settings, QWidget* parent);
// The About box of the Info menu.
void OpenAboutBox(DeskServices& services, const QIcon& icon, const DriveArray& drives, QWidget* parent);

}  // namespace care::desk
