// The TRIM half of the guest program (trim_guest.cpp).
#pragma once

namespace care::guest {

// Starts careagent over the guest's disks (an NTFS volume of the first one
// mounted through ntfs-3g beforehand), runs the TRIM job on that disk
// through carelink, an analysis and then a sending run, polling the status
// as the programs do, and prints what it saw as "CARE trim.<field>" lines.
void TrimChecks();

}  // namespace care::guest
