// The drive letter half of the guest program (letters_guest.cpp).
#pragma once

namespace care::guest {

// With a fixed disk and one removable stick attached (each with a FAT
// partition): mounts both, then has the host pull the stick while it is
// mounted, put the same stick back (the kernel names it anew, the old name
// still held by the mount) and, once the stale mount is gone, attach a
// different stick (which takes the old name). After each step prints the
// volumes and letters as the service's own volume code lists them, the drive
// numbers, and what the guest's decoders (sysfs, /proc/partitions, blkid)
// say about the disks, as "CARE letters.<phase>.<field>" lines.
void LettersChecks();

}  // namespace care::guest
