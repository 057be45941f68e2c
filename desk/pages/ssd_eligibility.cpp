/*
 * Checks whether a drive row may be optimized or over-provisioned. The row must be in range, with
 * a nonzero list index, health other than 256 and no rotating flag. The drive must not be security
 * locked and must report TRIM.
 */
#include "desk/pages/ssd_eligibility.h"

namespace care::desk {

namespace {

// IDENTIFY word 128 bit 2: security locked; word 169 bit 0: TRIM supported.
constexpr std::size_t kSecurityWordByte = 128 * 2, kTrimWordByte = 169 * 2;
constexpr int kFailingHealth = 256;

}  // namespace

bool IsEligibleTrimSsd(const DriveArray& drives, int row, uint32_t allowedFlag) {
    if (row < 0 || row >= static_cast<int>(drives.size())) return false;
    const _DRIVE_INFO& d = drives[row].reply.info;
    if (d.listIndex == 0 || d.health == kFailingHealth || (d.flags & kDriveRotating)) return false;
    if ((d.identify[kSecurityWordByte] & 0x04) || !(d.identify[kTrimWordByte] & 0x01)) return false;
    // A drive with neither list flag passes this check whatever allowedFlag holds.
    if ((d.flags & (kDriveCapsFromBrandUsb | kDriveListed)) && !(d.flags & allowedFlag)) return false;
    return true;
}

}  // namespace care::desk
