// Which drives the optimizer may work on, as a table over drive records:
// the page's buttons and legend follow this answer.
#include <gtest/gtest.h>

#include <functional>

#include "desk/pages/optimize_dlg.h"

namespace care::desk {
namespace {

_DRIVE_INFO_EX EligibleSsd() {
    _DRIVE_INFO_EX e{};
    e.reply.info.listIndex = 3;
    e.reply.info.health = 100;
    e.reply.info.flags = kDriveListed | kDriveCanTrim | kDriveCanScan;
    e.reply.info.identify[169 * 2] = 0x01;   // DATA SET MANAGEMENT TRIM supported
    return e;
}

TEST(OptimizeEligibility, OnlyAListedHealthyUnlockedSsdWithTrimQualifies) {
    struct Case {
        const char* what;
        std::function<void(_DRIVE_INFO&)> change;
        bool eligible;
    };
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
        DriveArray drives{EligibleSsd(), EligibleSsd()};
        c.change(drives[1].reply.info);
        EXPECT_EQ(CanOptimize(drives, 1), c.eligible) << c.what;
    }
    const DriveArray one{EligibleSsd()};
    EXPECT_FALSE(CanOptimize(one, -1)) << "no row";
    EXPECT_FALSE(CanOptimize(one, 1)) << "a row past the array";
    EXPECT_TRUE(CanOptimize(one, 0));
}

}  // namespace
}  // namespace care::desk
