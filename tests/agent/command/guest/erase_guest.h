// The erase half of the guest program (erase_guest.cpp).
#pragma once

namespace care::guest {

// The erase job through the service on the AHCI disk, whose FAT volume and
// the NVMe disk's are mounted read-only by the guest's init.
void EraseChecks();

}  // namespace care::guest
