// Which drives the optimizer may work on, as a table over drive records:
// the rule itself, and the page's buttons and legend over a real service's
// idle status.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTreeWidget>

#include <functional>
#include <vector>

#include "desk/controls/image_button.h"
#include "desk/controls/layout_ctrl.h"
#include "desk/pages/optimize_dlg.h"
#include "desk/pages/scripted_host.h"
#include "desk/window/page_table.h"
#include "platform/settings/locations.h"
#include "support/care_root.h"
#include "support/service_process.h"
#include "support/volume_images.h"

namespace care::desk {
namespace {

// The base record for every case: the eligible row whose fields each case changes one at a time.
_DRIVE_INFO_EX EligibleSsd() {
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = 3;
    e.reply.info.health = 100;
    e.reply.info.flags = kDriveListed | kDriveCanTrim | kDriveCanScan;
    e.reply.info.identify[169 * 2] = 0x01;   // DATA SET MANAGEMENT TRIM supported
    return e;
}

// Checks the rule on its own first, then through the page's three buttons, its legend and the two
// swatches over the same table of cases.
TEST(OptimizeEligibility, OnlyAListedHealthyUnlockedSsdWithTrimQualifiesAndTheButtonsFollow) {
    struct Case {
        const char* what;
        std::function<void(_DRIVE_INFO&)> change;
        bool eligible;
    };
    // Paired rows mark edges, for example health 255 still qualifies while 256 does not, and only
    // the 0x04 security bit refuses, since 0x0B leaves it clear.
    const Case cases[] = {
        {"eligible SSD", [](_DRIVE_INFO&) {}, true},
        {"index 0 (unsupported)", [](_DRIVE_INFO& d) { d.listIndex = 0; }, false},
        {"health 256 (failing)", [](_DRIVE_INFO& d) { d.health = 256; }, false},
        {"health 255 still works", [](_DRIVE_INFO& d) { d.health = 255; }, true},
        {"rotating", [](_DRIVE_INFO& d) { d.flags |= kDriveRotating; }, false},
        {"security locked", [](_DRIVE_INFO& d) { d.identify[128 * 2] |= 0x04; }, false},
        {"other security bits", [](_DRIVE_INFO& d) { d.identify[128 * 2] |= 0x0B; }, true},
        {"no TRIM bit", [](_DRIVE_INFO& d) { d.identify[169 * 2] = 0; }, false},
        {"listed without 0x1000", [](_DRIVE_INFO& d) { d.flags &= ~kDriveCanTrim; }, false},
        {"brand USB without 0x1000",
         [](_DRIVE_INFO& d) { d.flags = kDriveCapsFromBrandUsb | kDriveCanScan; }, false},
        {"brand USB with 0x1000", [](_DRIVE_INFO& d) { d.flags = kDriveCapsFromBrandUsb | kDriveCanTrim; }, true},
        {"neither bridge flag, no 0x1000", [](_DRIVE_INFO& d) { d.flags = kDriveCanScan; }, true},
    };
    for (const Case& c : cases) {
        // Two equal drives with only the second changed, so CanOptimize is shown to judge the row
        // it is given and not the first entry.
        DriveArray drives{EligibleSsd(), EligibleSsd()};
        c.change(drives[1].reply.info);
        EXPECT_EQ(CanOptimize(drives, 1), c.eligible) << c.what;
    }

    // The page over an idle service: buttons and legend follow the rule.
    test::EnsureOffscreenApp();
    care::test::CareRoot root;
    // An empty virtual drive list, so the started service reports an idle status without any drive
    // of its own.
    care::test::WriteVirtualDriveList(platform::VirtualDriveListPath(), {});
    care::test::ServiceProcess service;
    ASSERT_TRUE(service.Start());
    test::ScriptedHost scripted;
    scripted.host.current = kPageOptimize;
    COptimizeDlg page(scripted.host, nullptr);
    // The buttons depend on the idle status, so the loop below waits for the first idle tick
    // before it checks them.
    ASSERT_TRUE(test::ProcessEventsUntil([&] { return page.Tick().LastIdle(); }));
    // Each swatch label is found by its id as its object name, and its window colour is compared
    // with the layout's grey.
    const auto swatch = [&](int id) { return page.findChild<QLabel*>(QString::number(id))->palette().color(QPalette::Window); };
    for (const Case& c : cases) {
        scripted.host.drives = {EligibleSsd()};
        c.change(scripted.host.drives[0].reply.info);
        // The refill empties the selection, so the row is chosen again below before the buttons
        // are read.
        scripted.host.RefreshDrives();
        page.List()->clearSelection();
        page.List()->topLevelItem(0)->setSelected(true);
        for (int id : {kIdOptAnalyze, kIdOptStart, kIdOptScheduler})
            EXPECT_EQ(page.Button(id)->isEnabled(), c.eligible) << c.what << " button " << id;
        EXPECT_EQ(page.LegendEnabled(), c.eligible) << c.what;
        EXPECT_EQ(swatch(kIdOptUsedSwatch) == page.Layout()->GreyColour(), !c.eligible) << c.what;
        EXPECT_EQ(swatch(kIdOptTrimSwatch) == page.Layout()->GreyColour(), !c.eligible) << c.what;
    }
    page.List()->clearSelection();
    EXPECT_FALSE(page.Button(kIdOptAnalyze)->isEnabled()) << "no row";
    EXPECT_FALSE(page.LegendEnabled());
    // The bounds of the row index: negative and past-the-end rows are refused, and only index 0 of
    // a one-drive array qualifies.
    const DriveArray one{EligibleSsd()};
    EXPECT_FALSE(CanOptimize(one, -1)) << "no row";
    EXPECT_FALSE(CanOptimize(one, 1)) << "a row past the array";
    EXPECT_TRUE(CanOptimize(one, 0));
}

}  // namespace
}  // namespace care::desk
