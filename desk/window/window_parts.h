// What the program hands its main window: the makers of the eight pages
// and of the few dialogs of theirs that the window itself opens. The pages
// stand above the window, so the window includes none of them; the program
// fills this in where it is assembled (desk/app/).
#pragma once

#include <QDialog>

#include <array>
#include <functional>
#include <memory>

#include "desk/shell/app_settings_record.h"
#include "desk/shell/desk_services.h"
#include "desk/shell/drive_info_ex.h"
#include "desk/shell/string_table.h"
#include "desk/window/desk_page.h"
#include "desk/window/page_table.h"

class QIcon;

namespace care::desk {

class PageHost;

using PageMaker = std::function<DeskPage*(PageHost& host, QWidget* parent)>;

struct WindowParts {
    // In page order (kPageTable).
    std::array<PageMaker, kPageCount> pages;
    // The Secure Erase page's warning before it shows; IDOK lets it show.
    std::function<int(PageHost& host, QWidget* parent)> confirmSecureErasePage;
    // The question for the unit of temperature, not yet shown.
    std::function<std::unique_ptr<QDialog>(const StringTable& strings, MessageSeam& messages, AppSettings& settings,
                                           QWidget* parent)>
        temperatureUnitDialog;
    // The About box of the Info menu.
    std::function<void(DeskServices& services, const QIcon& icon, const DriveArray& drives, QWidget* parent)> aboutBox;
};

}  // namespace care::desk
