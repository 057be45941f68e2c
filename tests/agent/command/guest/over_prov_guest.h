// The over-provisioning half of the guest program (over_prov_guest.cpp).
#pragma once

namespace care::guest {

// Request 8 on the AHCI disk's NTFS volume, mounted by the guest's init at
// /mnt/ntfs: a reservation, its release, and a reservation again that stays.
void OverProvChecks();

}  // namespace care::guest
